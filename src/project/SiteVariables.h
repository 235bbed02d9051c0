// SiteVariables: the variables of the site environment variable file, which
// keep values that differ from site to site (addresses, names, numbers) out
// of device programs, and the substitution of "${NAME}" references by them.
//
// The file is a text of lines, each handled on its own (a line longer than
// 1023 characters is taken in pieces of 1023, each piece as a line): the line
// is trimmed of spaces, commas, tabs, CR and LF at both ends; a blank line and
// a line starting with "!" are skipped; otherwise the line is split as CSV
// with trimmed fields, and with at least two fields the first is a name and
// the second its value (later fields are ignored; a name given again takes
// the later value).
//
// A reference is "$", "{", one or more characters other than "}" (the name,
// spaces included) and "}". A call replaces at most 10 references, counting
// those that values bring in; a reference to a name without a variable is
// replaced by nothing. Values are inserted as they stand: no "$" sequence in
// a value (a password or a host may hold "$$", "$&" or "$`") has any meaning.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

class SiteVariables {
public:
  static constexpr int kMaxReplacements = 10;
  static constexpr size_t kLinePieceSize = 1023;

  void Clear() { variables_.clear(); }
  size_t Count() const { return variables_.size(); }
  /// The value of name (compared byte for byte), null when there is none.
  const std::string *Find(std::string_view name) const;
  void Set(std::string_view name, std::string_view value) { variables_[std::string(name)] = value; }

  /// Handles one line of the file.
  void AddLine(const char *line);
  /// Handles the lines of a whole file's bytes.
  void AddText(std::string_view text);

  /// The text with its references replaced (at most kMaxReplacements);
  /// replaced, when given, tells whether any was.
  std::string Substitute(std::string_view text, bool *replaced = nullptr) const;
  /// Substitutes the text of buffer in place, cut to size - 1 characters;
  /// true when any reference was replaced (the buffer is untouched otherwise).
  bool SubstituteInPlace(char *buffer, int size) const;

private:
  std::map<std::string, std::string, std::less<>> variables_;
};

/// The site environment variable file: "Site_Environment_Variables.txt" in
/// the data folder.
std::string SiteVariablesPath();

/// Empties vars, then reads the file at path. A missing file gives false with
/// error "File(<path>) not found"; a file that exists but cannot be read gives
/// true and no variables.
bool LoadSiteVariables(SiteVariables &vars, const char *path, std::string *error = nullptr);
