// AppSelections: the few per-installation choices of the user, kept apart
// from the project in the settings file "<application name>.ini" of the
// per-user data folder (DataFolder). The store is loaded on first use and
// written back when it goes, only if something was set.
//
// The one key in use is "CloudSaveSetting" (default 1). No locks: the store
// is used on the GUI thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class AppSelections {
public:
  /// Writes the file when a value was set (a failure is not reported).
  virtual ~AppSelections() = default;
  /// Replaces the key's value (keys compare without regard to letter case).
  virtual void Set(const char *key, const char *text) = 0;
  /// A copy of the key's value; false when the key is absent or blank.
  virtual bool Get(const char *key, std::string &text) = 0;
};

/// The process-wide store, built before main and written at program exit.
extern AppSelections *const theAppSelections;

/// A store of its own (tests); the file name is fixed when it is first used.
std::unique_ptr<AppSelections> CreateAppSelections();

/// The path of the settings file: the data folder (made when missing), the
/// application name and ".ini".
std::string AppSelectionsPath();

/// When the key is present: out = 1 when its value's leading decimal number
/// is not 0, else 0, and true. When absent: out = defaultValue and false.
bool GetSettingBool(const char *key, uint8_t &out, uint8_t defaultValue, AppSelections *store = theAppSelections);
/// Stores the value as decimal digits.
void PutSettingByte(const char *key, uint8_t value, AppSelections *store = theAppSelections);
