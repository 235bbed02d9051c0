// RegistryFile: the text form of the settings store that stands in for the
// registry, one file per user (ConfigFolder() + "registry.ini"):
//
//   [HKEY_CURRENT_USER\SOFTWARE\Talvora]
//   ServerHost=cloud.example
//   =the key's default value
//
// A section per key, named by its full path (root name first, '\' between
// key names; '%', ']' and control characters written as %XX); then one line
// per text value, name and value separated by the first '='. In names '\',
// '=', '[', ';', '#' and control characters, in values '\' and control
// characters, are written as \\ or \xNN, so any bytes survive. Blank lines
// and lines starting with ';' or '#' are comments. Key and value names
// compare without regard to ASCII letter case and keep the case they were
// made with.
//
// Comments and lines the reader does not understand (a hand edit, a damaged
// file) are kept as they stand and written back after the values of the key
// they followed, so a store written back never loses what it held.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

class RegistryFile {
public:
  struct Key {
    std::string path;
    std::vector<std::pair<std::string, std::string>> values; // in the order made
    std::vector<std::string> kept; // comments and lines not understood, as read
  };

  /// Reads the text form, zero bytes and all. Lines it does not understand
  /// give no keys or values but are kept for Text().
  static RegistryFile Parse(const std::string &text);
  /// The text form.
  std::string Text() const;

  bool HasKey(const std::string &path) const;
  /// Adds the key and every missing key above it; false when all existed.
  bool CreateKey(const std::string &path);
  /// Removes the key with everything below it; false when it did not exist.
  bool DeleteKey(const std::string &path);
  /// The names of the keys directly below path, sorted ignoring case.
  std::vector<std::string> SubKeys(const std::string &path) const;

  /// The key, or null (also for a key that exists only as the parent of
  /// deeper keys).
  const Key *Find(const std::string &path) const;
  std::optional<std::string> Value(const std::string &path, const std::string &name) const;
  /// Sets a value, making the key when missing.
  void SetValue(const std::string &path, const std::string &name, const std::string &value);
  /// False when there was no such value.
  bool DeleteValue(const std::string &path, const std::string &name);

  const std::vector<Key> &Keys() const { return keys_; }

private:
  Key *FindKey(const std::string &path);

  std::vector<Key> keys_;
  std::vector<std::string> kept_; // lines before the first key, as read
};

/// True when both texts are equal ignoring ASCII letter case.
bool SameRegistryName(const std::string &a, const std::string &b);
