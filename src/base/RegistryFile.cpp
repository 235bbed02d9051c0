/*
 * Turns the settings text into a flat list of keys and back, and answers lookups and edits on that
 * list. Parse feeds sections and values through CreateKey and SetValue, so loaded text and later
 * edits obey the same rules; Text walks the list in order and writes it with the matching escapes.
 * There is no tree: parents and children are told apart by path prefix in Below, which relies on
 * stored paths having passed through Normal.
 */
#include "base/RegistryFile.h"

#include "base/NumberText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Takes an unsigned char because a plain char of 0x80 or more may be negative and would then count
// as below 0x20.
bool IsControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

std::string Hex2(unsigned char c) {
  char out[3];
  std::snprintf(out, sizeof out, "%02X", c);
  return out;
}

// '%' is escaped too, so that text which merely looks like an escape survives: "%41" is written as
// "%2541" and read back as "%41", not "A".
std::string EscapeSection(const std::string &path) {
  std::string out;
  for (char c : path) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '%' || c == ']' || IsControl(u)) {
      out += '%';
      out += Hex2(u);
    } else
      out += c;
  }
  return out;
}

std::string UnescapeSection(const std::string &text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Both digits must be present and valid; otherwise the '%' stands for itself, so a
    // hand-written "50%" is read unchanged.
    if (text[i] == '%' && i + 2 < text.size() && HexDigitOrNone(text[i + 1]) >= 0 && HexDigitOrNone(text[i + 2]) >= 0) {
      out += static_cast<char>(HexDigitOrNone(text[i + 1]) * 16 + HexDigitOrNone(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A name escapes '=' because the first raw one ends it, and '[', ';' and '#' because at the start
// of a line they would make it a section or a comment: "a=b" becomes "a\x3Db". A value runs to the
// end of the line and needs none of these.
std::string Escape(const std::string &text, bool name) {
  std::string out;
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\\')
      out += "\\\\";
    else if (IsControl(u) || (name && std::strchr("=[;#", c))) {
      out += "\\x";
      out += Hex2(u);
    } else
      out += c;
  }
  return out;
}

// Reads an escaped text up to stop (0: the end); at is moved past it.
std::string Unescape(const std::string &line, size_t &at, char stop) {
  std::string out;
  while (at < line.size() && !(stop && line[at] == stop)) {
    // An escape is consumed whole before the stop test runs again, so "\x3D" adds a '=' to a name
    // without ending it. A backslash that starts no complete escape is copied as it stands.
    if (line[at] == '\\' && at + 1 < line.size()) {
      if (line[at + 1] == '\\') {
        out += '\\';
        at += 2;
        continue;
      }
      if (line[at + 1] == 'x' && at + 3 < line.size() && HexDigitOrNone(line[at + 2]) >= 0 &&
          HexDigitOrNone(line[at + 3]) >= 0) {
        out += static_cast<char>(HexDigitOrNone(line[at + 2]) * 16 + HexDigitOrNone(line[at + 3]));
        at += 4;
        continue;
      }
    }
    out += line[at++];
  }
  return out;
}

// The path with runs of separators made one and none at either end.
std::string Normal(const std::string &path) {
  std::string out;
  for (char c : path) {
    // Skips a separator at the start or after another one, so "\A\\B\" becomes "A\B\" here and the
    // loop below takes off the last one.
    if (c == '\\' && (out.empty() || out.back() == '\\'))
      continue;
    out += c;
  }
  while (!out.empty() && out.back() == '\\')
    out.pop_back();
  return out;
}

// True when path lies below parent; rest then holds what follows "parent\".
bool Below(const std::string &path, const std::string &parent, std::string &rest) {
  // The length test demands at least one character after the separator, and the separator test
  // keeps "AB\C" from counting as below "A". Nothing lies below an empty parent, since a stored
  // path never starts with a separator.
  if (path.size() <= parent.size() + 1 || path[parent.size()] != '\\')
    return false;
  if (!SameRegistryName(path.substr(0, parent.size()), parent))
    return false;
  rest = path.substr(parent.size() + 1);
  return true;
}

// A line kept as it was read, with its end. The reader takes one CR off the
// end of every line, so a kept line that still ends in one gets one more
// back: it then reads as the same line again.
void AppendKept(std::string &out, const std::string &line) {
  out += line;
  if (!line.empty() && line.back() == '\r')
    out += '\r';
  out += '\n';
}

} // namespace

bool SameRegistryName(const std::string &a, const std::string &b) {
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Lower(a[i]) != Lower(b[i]))
      return false;
  return true;
}

RegistryFile RegistryFile::Parse(const std::string &text) {
  RegistryFile file;
  Key *current = nullptr;
  // Where a line that gives no value is kept: the last key read, or the
  // lines before any key. Keys are found again by index, since adding one
  // may move the others.
  std::optional<size_t> keepWith;
  auto keep = [&](const std::string &line) {
    (keepWith ? file.keys_[*keepWith].kept : file.kept_).push_back(line);
  };
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos)
      end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r')
      line.pop_back(); // written on Windows; a value's own CR is escaped
    // Blank lines are not kept, as Text writes its own after each section; keeping them would make
    // the file grow with each rewrite.
    if (line.empty())
      continue;
    if (line[0] == ';' || line[0] == '#') {
      keep(line);
      continue;
    }
    if (line[0] == '[') {
      // The last ']' ends the path, so an unescaped one inside a hand-edited path stays part of
      // it.
      size_t close = line.rfind(']');
      // Cleared before the path is checked, so that values under an unusable heading are not given
      // to the previous key. keepWith stays, and the lines are kept there.
      current = nullptr;
      const std::string path =
          close == std::string::npos || close == 1 ? std::string() : Normal(UnescapeSection(line.substr(1, close - 1)));
      if (path.empty()) {
        keep(line); // and the values below it, which belong to no key
        continue;
      }
      file.CreateKey(path);
      // Looked up only after CreateKey, which may have moved the keys by adding to the vector. A
      // section that appears twice leads to the same key, so its values are merged.
      current = file.FindKey(path);
      keepWith = static_cast<size_t>(current - file.keys_.data());
      continue;
    }
    size_t at = 0;
    std::string name = Unescape(line, at, '=');
    if (!current || at >= line.size()) {
      keep(line); // outside a key, or no '=': not a value line
      continue;
    }
    // Unescape stops on the '=' itself, so it has to be stepped over.
    ++at;
    std::string value = Unescape(line, at, 0);
    // The key exists already, so this adds no key and current stays valid for the next line. When
    // a name is repeated, the later value wins.
    file.SetValue(current->path, name, value);
  }
  return file;
}

std::string RegistryFile::Text() const {
  std::string out;
  for (const std::string &line : kept_)
    AppendKept(out, line);
  if (!kept_.empty())
    out += '\n';
  // List order puts a parent ahead of its children, because CreateKey adds the shorter paths
  // first.
  for (const Key &key : keys_) {
    out += '[';
    out += EscapeSection(key.path);
    out += "]\n";
    for (const auto &[name, value] : key.values) {
      out += Escape(name, true);
      out += '=';
      out += Escape(value, false);
      out += '\n';
    }
    for (const std::string &line : key.kept)
      AppendKept(out, line);
    out += '\n';
  }
  return out;
}

// The pointer holds only until a key is added or removed. An empty path finds nothing, since no
// key is stored under one.
RegistryFile::Key *RegistryFile::FindKey(const std::string &path) {
  const std::string wanted = Normal(path);
  for (Key &key : keys_)
    if (SameRegistryName(key.path, wanted))
      return &key;
  return nullptr;
}

const RegistryFile::Key *RegistryFile::Find(const std::string &path) const {
  // The cast lets both forms share one search; FindKey changes nothing.
  return const_cast<RegistryFile *>(this)->FindKey(path);
}

bool RegistryFile::HasKey(const std::string &path) const {
  const std::string wanted = Normal(path);
  std::string rest;
  for (const Key &key : keys_)
    if (SameRegistryName(key.path, wanted) || Below(key.path, wanted, rest))
      return true;
  return false;
}

// Works from the root down: "A\B\C" tries "A", then "A\B", then "A\B\C". Every stored key
// therefore has its ancestors stored as well, and DeleteKey preserves this by removing whole
// subtrees.
bool RegistryFile::CreateKey(const std::string &path) {
  const std::string wanted = Normal(path);
  if (wanted.empty())
    return false;
  bool made = false;
  size_t at = 0;
  while (true) {
    size_t end = wanted.find('\\', at);
    // At the last name end is npos, and substr then takes the whole path.
    const std::string prefix = wanted.substr(0, end);
    if (!FindKey(prefix)) {
      keys_.push_back(Key{prefix, {}, {}});
      made = true;
    }
    if (end == std::string::npos)
      break;
    at = end + 1;
  }
  return made;
}

bool RegistryFile::DeleteKey(const std::string &path) {
  const std::string wanted = Normal(path);
  std::string rest;
  const size_t before = keys_.size();
  keys_.erase(std::remove_if(keys_.begin(), keys_.end(),
                             [&](const Key &key) {
                               return SameRegistryName(key.path, wanted) || Below(key.path, wanted, rest);
                             }),
              keys_.end());
  return keys_.size() != before;
}

std::vector<std::string> RegistryFile::SubKeys(const std::string &path) const {
  const std::string parent = Normal(path);
  std::vector<std::string> names;
  std::string rest;
  for (const Key &key : keys_) {
    if (!Below(key.path, parent, rest))
      continue;
    // Below "A", the path "A\B\C" leaves "B\C" and gives "B". The key "A\B" gives the same name,
    // hence the duplicate test; the first spelling met is the one returned.
    const std::string name = rest.substr(0, rest.find('\\'));
    if (std::none_of(names.begin(), names.end(), [&](const std::string &n) { return SameRegistryName(n, name); }))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), [](const std::string &a, const std::string &b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Lower(x) < Lower(y); });
  });
  return names;
}

// A missing key and a missing value both give nullopt, while an empty value is returned as an
// empty string.
std::optional<std::string> RegistryFile::Value(const std::string &path, const std::string &name) const {
  if (const Key *key = Find(path))
    for (const auto &[n, v] : key->values)
      if (SameRegistryName(n, name))
        return v;
  return std::nullopt;
}

void RegistryFile::SetValue(const std::string &path, const std::string &name, const std::string &value) {
  CreateKey(path);
  Key *key = FindKey(path);
  // Null only when the path is empty after Normal, as CreateKey then makes nothing; the value is
  // dropped.
  if (!key)
    return;
  for (auto &[n, v] : key->values)
    if (SameRegistryName(n, name)) {
      // The existing name keeps its place and its spelling; only the value changes.
      v = value;
      return;
    }
  key->values.emplace_back(name, value);
}

// The key stays in the list even when its last value is removed.
bool RegistryFile::DeleteValue(const std::string &path, const std::string &name) {
  Key *key = FindKey(path);
  if (!key)
    return false;
  auto &values = key->values;
  auto it = std::find_if(values.begin(), values.end(), [&](const auto &pair) { return SameRegistryName(pair.first, name); });
  if (it == values.end())
    return false;
  values.erase(it);
  return true;
}
