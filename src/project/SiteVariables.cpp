/*
 * Turns the lines of a text file into a map of names and values, and rewrites texts by looking
 * their references up in it. Loading runs from LoadSiteVariables through AddText, which cuts the
 * bytes into lines, to AddLine, which stores one pair. Substitution repeats one search and one
 * replacement until no reference or no budget is left.
 */
#include "project/SiteVariables.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TextHelpers.h"
#include "base/sTokens.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

/// The first reference in text from its start: [at, end) is "${name}".
bool FindReference(const std::string &text, size_t &at, size_t &end) {
  for (size_t open = text.find("${"); open != std::string::npos; open = text.find("${", open + 1)) {
    const size_t close = text.find('}', open + 2);
    if (close == std::string::npos)
      return false; // no later "${" can close either
    // An empty "${}" is no reference, so the search goes on behind it: in "${} ${RATE}" the second
    // one is found.
    if (close > open + 2) {
      at = open;
      end = close + 1;
      return true;
    }
  }
  return false;
}

} // namespace

const std::string *SiteVariables::Find(std::string_view name) const {
  auto found = variables_.find(name);
  return found == variables_.end() ? nullptr : &found->second;
}

void SiteVariables::AddLine(const char *line) {
  if (!line)
    return;
  std::vector<char> buffer(line, line + std::strlen(line) + 1);
  char *text = TrimText(buffer.data());
  if (IsBlankText(text) || text[0] == '!')
    return;
  csvTokens fields(text, true);
  if (fields.Count() < 2)
    return;
  variables_[fields.Token(0)] = fields.Token(1);
}

void SiteVariables::AddText(std::string_view text) {
  size_t start = 0;
  while (start < text.size()) {
    // A piece ends after a line feed or at kLinePieceSize characters.
    size_t end = start;
    while (end < text.size() && end - start < kLinePieceSize) {
      if (text[end++] == '\n')
        break;
    }
    // A zero byte ends the line's text, as it would in a C string.
    std::string piece(text.substr(start, end - start));
    AddLine(piece.c_str());
    start = end;
  }
}

std::string SiteVariables::Substitute(std::string_view text, bool *replaced) const {
  std::string result(text);
  bool any = false;
  size_t at = 0;
  size_t end = 0;
  // Each pass searches from the start again, so a reference joined together by a replacement
  // counts too: with BRACE = {RATE}, "$${BRACE}" becomes "${RATE}" and then the value of RATE. The
  // budget ends a value that refers to itself.
  for (int budget = kMaxReplacements; budget > 0 && FindReference(result, at, end); --budget) {
    // name points into result, so it must be looked up before the replace below changes that text.
    // The 3 takes off "${" and "}": for "${RATE}" at 0, end is 7 and the length 4.
    const std::string_view name(result.data() + at + 2, end - at - 3);
    const std::string *value = Find(name);
    result.replace(at, end - at, value ? *value : std::string());
    any = true;
  }
  if (replaced)
    *replaced = any;
  return result;
}

bool SiteVariables::SubstituteInPlace(char *buffer, int size) const {
  if (!buffer || size <= 0)
    return false;
  bool replaced = false;
  const std::string result = Substitute(buffer, &replaced);
  if (replaced)
    SafeStrCopy(buffer, result.c_str(), size);
  return replaced;
}

std::string SiteVariablesPath() { return DataFolder() + "Site_Environment_Variables.txt"; }

bool LoadSiteVariables(SiteVariables &vars, const char *path, std::string *error) {
  // Cleared before the file is looked for, so a failed load leaves no values of an earlier one.
  vars.Clear();
  if (!path || !FileExists(path)) {
    if (error)
      *error = std::string("File(") + (path ? path : "") + ") not found";
    return false;
  }
  struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
  };
  std::unique_ptr<std::FILE, Closer> file(OpenFile(path, "rb"));
  if (!file)
    return true;
  int64_t size = 0;
  std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file.get(), size);
  if (bytes)
    vars.AddText(std::string_view(reinterpret_cast<const char *>(bytes.get()), static_cast<size_t>(size)));
  return true;
}
