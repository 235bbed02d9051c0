// RegKey: the one way to the programs' settings store, which stands in for
// the registry (a text file per user, see RegistryFile.h; written through a
// temporary file and a rename, and locked while a change is made, so the
// programs may share it). Values are texts.
//
// Every failure other than "not there" throws a RegistryError carrying the
// text "Registry Error:(<system text>) <operation>\n".
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

class RegistryError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
  const char *Text() const { return what(); }
};

class RegKey {
public:
  enum Root : int32_t { kClassesRoot = 0, kCurrentUser = 1, kLocalMachine = 2 };

  /// Opens the key below the root, creating it (and the keys above it) when
  /// missing. When the store cannot be written the key opens read-only,
  /// provided it exists. Other failures throw with "Opening key".
  RegKey(int32_t root, const char *subKey);
  /// The same below an open key; the path becomes "<parent path>\<name>".
  RegKey(const RegKey &parent, const char *name);
  RegKey(const RegKey &) = delete;
  RegKey &operator=(const RegKey &) = delete;

  /// The text value; false when there is no such value. A store that cannot
  /// be read throws with "Getting value for:<name>".
  bool GetString(const char *name, std::string &out) const;
  /// Writes a text value; throws with "Putting value:<text> for:<name>".
  void PutString(const char *name, const char *text);
  /// Removes a value (a missing one is no error); throws with
  /// "Deleting value:<name>".
  void DeleteValue(const char *name);
  /// Removes the sub key with everything below it; nothing happens when it
  /// does not exist; throws with "checking for key:<name>".
  void DeleteKey(const char *name);
  /// The sub key exists.
  bool HasSubKey(const char *name) const;
  /// Counts; throw with "checking length for :<path>".
  int32_t ValueCount() const;
  int32_t SubKeyCount() const;
  /// The name of the value at index (in the order made); none past the last.
  std::optional<std::string> ValueName(int32_t index) const;
  /// The name of the sub key at index (sorted ignoring case); "" past the last.
  std::string SubKeyName(int32_t index) const;

  /// The sub key path the key was opened with.
  const std::string &Path() const { return path_; }
  int32_t RootIndex() const { return root_; }
  bool IsReadOnly() const { return readOnly_; }

  /// The store's file: ConfigFolder() + "registry.ini".
  static std::string StorePath();

private:
  void Open();
  std::string FullPath() const;

  std::string path_;
  int32_t root_;
  bool readOnly_ = false;
};
