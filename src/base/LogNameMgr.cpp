#include "base/LogNameMgr.h"
#include "base/TextUtils.h"

#include "base/FieldText.h"
#include "base/FileServices.h"
#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/sTokens.h"

#include <strings.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string_view>

namespace {

// Names ordered with ASCII letters folded to lower case.
struct NoCaseLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      auto x = static_cast<unsigned char>(FoldAsciiCase(a[i]));
      auto y = static_cast<unsigned char>(FoldAsciiCase(b[i]));
      if (x != y)
        return x < y;
    }
    return a.size() < b.size();
  }
};

// Calls f with each whole line of the file at path (however long, its line
// end included; the text behind the view is also terminated); nothing when
// there is no such file.
template <class F> void ForEachNameFileLine(const char *path, F f) {
  if (!path)
    return;
  std::FILE *file = std::fopen(path, "re");
  if (!file)
    return;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t n;
  while ((n = ::getline(&line, &capacity, file)) >= 0)
    f(std::string_view(line, static_cast<size_t>(n)));
  std::free(line);
  std::fclose(file);
}

std::string_view View(const char *text) { return text ? std::string_view(text) : std::string_view(); }

// The trimmed copy of text, as TrimText leaves it.
std::string Trimmed(std::string_view text) {
  std::string copy(text);
  TrimText(copy.data());
  copy.resize(std::strlen(copy.c_str()));
  return copy;
}

// The text with each line-feed mark turned back into a line feed. A mark is
// the byte 0xBB where it is no part of a UTF-8 character: inside one ("»" is
// C2 BB, "л" D0 BB) it is the character's own byte.
std::string Unmarked(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t n = Utf8SequenceBytes(text.data() + i, text.size() - i);
    if (n == 0) {
      out += text[i] == LogNameMgr::kLineFeedMark ? '\n' : text[i];
      ++i;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

// The text as a line of the files holds it: line feeds written as marks.
void AppendMarked(std::string &out, std::string_view text) {
  for (char c : text)
    out += c == '\n' ? LogNameMgr::kLineFeedMark : c;
}

void SkipBlanks(const char *&text) {
  while (*text == ' ' || *text == '\t')
    ++text;
}

class LogNameMgrImpl : public LogNameMgr {
public:
  const char *Set(const char *name, const char *text) override;
  void AddFloat(const char *name, float value) override;
  void AddInt(const char *name, int32_t value) override;
  void Add(const char *name, const char *text) override { AddPair(View(name), View(text)); }

  void Load(const char *path) override;
  void LoadText(const char *text) override;
  void LoadDefines(const char *path) override;
  bool Save(const char *path) override;
  bool Write(std::FILE *file) override;

  const char *Get(const char *name, int32_t index) override;
  bool GetInt(const char *name, int32_t &value, int32_t index) override;
  bool GetFloat(const char *name, float &value, int32_t index) override;
  bool GetBool(const char *name, bool &value, int32_t index) override;
  bool GetNew(const char *name, std::string &text) override;
  bool GetText(const char *name, char *buffer, int32_t size, int32_t index) override;
  bool GetList(const char *name, std::vector<std::string> &texts, int32_t count, int32_t index) override;

  int32_t Count() const override { return static_cast<int32_t>(pairs_.size()); }

private:
  using Pairs = std::multimap<std::string, std::string, NoCaseLess>;

  // Inserted after the pairs of an equal name, so their order is kept.
  Pairs::iterator AddPair(std::string_view name, std::string_view value) {
    return pairs_.emplace_hint(pairs_.upper_bound(name), std::string(name), std::string(value));
  }
  void ParseLine(std::string_view line);
  std::string Lines() const;
  // The value at the position, or null.
  const std::string *Find(const char *name, int32_t index) const;
  // The value at the position when it is there and not blank.
  const char *Usable(const char *name, int32_t index) const {
    const std::string *value = Find(name, index);
    return value && !IsBlankText(value->c_str()) ? value->c_str() : nullptr;
  }

  Pairs pairs_;
};

const char *LogNameMgrImpl::Set(const char *name, const char *text) {
  std::string_view key = View(name);
  auto found = pairs_.lower_bound(key);
  if (found == pairs_.end() || NoCaseLess()(key, found->first))
    found = AddPair(key, View(text));
  else
    found->second = std::string(View(text));
  return found->second.c_str();
}

void LogNameMgrImpl::AddFloat(const char *name, float value) {
  char text[64];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value));
  AddPair(View(name), text);
}

void LogNameMgrImpl::AddInt(const char *name, int32_t value) { AddPair(View(name), std::to_string(value)); }

void LogNameMgrImpl::ParseLine(std::string_view raw) {
  std::string line = Trimmed(raw);
  if (line.empty() || line[0] == '!')
    return;
  size_t equals = line.find('=');
  if (equals == std::string::npos)
    return;
  std::string name = Trimmed(std::string_view(line).substr(0, equals));
  if (IsBlankText(name.c_str()))
    return;
  std::string value = Trimmed(std::string_view(line).substr(equals + 1));
  AddPair(Unmarked(name), Unmarked(value));
}

void LogNameMgrImpl::Load(const char *path) {
  // Whole lines, however long: a long value that Save wrote comes back as
  // one value.
  ForEachNameFileLine(path, [this](std::string_view line) { ParseLine(line); });
}

void LogNameMgrImpl::LoadText(const char *text) {
  if (!text)
    return;
  for (const char *end; (end = std::strchr(text, '\n')) != nullptr; text = end + 1)
    ParseLine(std::string_view(text, static_cast<size_t>(end - text)));
}

void LogNameMgrImpl::LoadDefines(const char *path) {
  ForEachNameFileLine(path, [this](std::string_view line) {
    sTokens tokens(line.data(), " ", true);
    if (tokens.Count() >= 3 && std::strcmp(tokens.Token(0), "#define") == 0)
      AddPair(tokens.Token(1), tokens.Token(2));
  });
}

std::string LogNameMgrImpl::Lines() const {
  std::string out;
  for (const auto &[name, value] : pairs_) {
    AppendMarked(out, name);
    out += '=';
    AppendMarked(out, value);
    out += '\n';
  }
  return out;
}

bool LogNameMgrImpl::Save(const char *path) {
  if (IsBlankText(path))
    return false;
  std::string lines = Lines();
  return WriteWholeFile(path, lines.data(), lines.size());
}

bool LogNameMgrImpl::Write(std::FILE *file) {
  if (!file)
    return false;
  std::string lines = Lines();
  return std::fwrite(lines.data(), 1, lines.size(), file) == lines.size();
}

const std::string *LogNameMgrImpl::Find(const char *name, int32_t index) const {
  if (index < 0)
    return nullptr;
  auto [first, last] = pairs_.equal_range(View(name));
  for (; first != last; ++first, --index)
    if (index == 0)
      return &first->second;
  return nullptr;
}

const char *LogNameMgrImpl::Get(const char *name, int32_t index) {
  const std::string *value = Find(name, index);
  return value ? value->c_str() : "";
}

bool LogNameMgrImpl::GetInt(const char *name, int32_t &value, int32_t index) {
  const char *text = Usable(name, index);
  if (!text)
    return false;
  SkipBlanks(text);
  int parsed;
  ParseInt(parsed, text, 0, 10);
  value = parsed;
  return true;
}

bool LogNameMgrImpl::GetFloat(const char *name, float &value, int32_t index) {
  const char *text = Usable(name, index);
  if (!text)
    return false;
  SkipBlanks(text);
  double parsed;
  ParseDouble(parsed, text, 0);
  // A double beyond the float range has no float value: hold it at infinity.
  if (parsed > FLT_MAX)
    value = HUGE_VALF;
  else if (parsed < -FLT_MAX)
    value = -HUGE_VALF;
  else
    value = static_cast<float>(parsed);
  return true;
}

bool LogNameMgrImpl::GetBool(const char *name, bool &value, int32_t index) {
  const char *text = Usable(name, index);
  if (!text)
    return false;
  value = strcasecmp(text, "true") == 0 || strcasecmp(text, "on") == 0;
  return true;
}

bool LogNameMgrImpl::GetNew(const char *name, std::string &text) {
  const char *value = Usable(name, 0);
  if (!value)
    return false;
  text = value;
  return true;
}

bool LogNameMgrImpl::GetText(const char *name, char *buffer, int32_t size, int32_t index) {
  const char *value = Usable(name, index);
  if (!value)
    return false;
  SafeStrCopy(buffer, value, size);
  return true;
}

bool LogNameMgrImpl::GetList(const char *name, std::vector<std::string> &texts, int32_t count, int32_t index) {
  const char *value = Usable(name, index);
  if (!value)
    return false;
  csvTokens fields(value);
  int32_t n = std::min(std::max(count, 0), fields.Count());
  texts.clear();
  for (int32_t i = 0; i < n; ++i)
    texts.emplace_back(fields.Token(i));
  return true;
}

} // namespace

LogNameMgr *CreateLogNameMgr() { return new LogNameMgrImpl; }

LogNameMgr *CreateLogNameMgrFromFile(const char *path) {
  LogNameMgr *store = new LogNameMgrImpl;
  store->Load(path);
  return store;
}

LogNameMgr *CreateLogNameMgrFromText(const char *text) {
  LogNameMgr *store = new LogNameMgrImpl;
  store->LoadText(text);
  return store;
}
