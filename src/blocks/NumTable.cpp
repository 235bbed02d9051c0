/*
 * Converts lookup tables between editable text, sorted entries and a nested binary record. Parse
 * keeps the limited text, splits it into lines and turns the readable ones into entries, which
 * SortUnique orders and thins; ToText goes the other way and replaces the text. Read replaces the
 * entries but leaves Text alone, so matching text needs a ToText call afterwards. The number table
 * accepts tokens that merely start with a number, while the text table wants the whole token to be
 * one.
 */
#include "blocks/NumTable.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"
#include "blocks/FixedText.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

namespace {

// A token converts when it starts with a number that has a digit.
bool ParseNumber(const char *token, float &out) {
  double value = 0;
  // Only the characters ParseDouble consumed are searched for a digit, so a word without one is
  // refused, and what follows the number does not matter.
  int used = ParseDouble(value, token, 0);
  for (int i = 0; i < used; ++i) {
    if (token[i] >= '0' && token[i] <= '9') {
      out = static_cast<float>(value);
      return true;
    }
  }
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The line's value and text as TxtTable::Parse takes them, or false.
bool ReadTxtLine(const char *line, TxtTableEntry &entry) {
  sTokens fields(line, ",", true);
  if (fields.Count() < 2 || !ReadTableNumber(fields.Token(0), entry.Value))
    return false;
  SetFixedText(entry.Text, fields.Token(1));
  return true;
}

std::string Limited(const char *text) {
  std::string s(text ? text : "");
  if (s.size() > kTableTextMax)
    s.resize(kTableTextMax);
  return s;
}

void AppendLimited(std::string &text, const char *line) {
  text += line;
  // The last line that fits may be cut in its middle; lines appended after that are cut away
  // again.
  if (text.size() > kTableTextMax)
    text.resize(kTableTextMax);
}

// Sorted by the first column, keeping the first of equal keys, which is
// then the only one kept.
template <typename T, typename Key> void SortUnique(std::vector<T> &entries, Key key) {
  // The stable sort keeps equal keys in line order, which is what makes the first line win: keys
  // 5, 2, 5 become 2, 5, 5, and unique then drops the later 5.
  std::stable_sort(entries.begin(), entries.end(), [&](const T &a, const T &b) { return key(a) < key(b); });
  entries.erase(std::unique(entries.begin(), entries.end(), [&](const T &a, const T &b) { return key(a) == key(b); }),
                entries.end());
}

// Entries of entrySize bytes after an i32 count, as many as the record holds.
// The table record's count, held to the entries its bytes hold; a watched
// record reports a count they cannot hold.
int32_t StoredCount(pStreamReader &record, int32_t entrySize) {
  record.ExpectType(kTableRecordType);
  int32_t count = 0;
  if (!record.GetInt32(&count))
    return 0;
  // The count's four bytes are already consumed here, so Remaining covers the entries alone and
  // Offset() - 4 points back at the count.
  if (count < 0 || count > record.Remaining() / entrySize)
    record.ReportDamage(RecordDamage::BadCount, record.Offset() - 4);
  // A negative count becomes 0, so the callers can pass the result to resize as a size_t. With 20
  // bytes left and 8-byte points, a count of 5 becomes 2.
  return count < 0 ? 0 : std::min(count, record.Remaining() / entrySize);
}

constexpr int32_t kPointSize = 8;
// 4 + 256 = 260 bytes, which must match what TxtTable::Write puts per entry, or StoredCount would
// work out the wrong limit.
constexpr int32_t kEntrySize = 4 + TxtTableEntry::kTextSize;
// Roomy enough for the longest line: %f prints a float in at most 47 characters, so with a
// 255-character text it takes 47 + 3 + 255 + 2 = 307 and the terminator.
constexpr int kLineSize = 512;

} // namespace

bool ReadTableNumber(const char *token, float &value) {
  std::string_view text(token ? token : "");
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos)
    return false;
  text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
  size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  size_t digits = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i)
    ++digits;
  if (i < text.size() && text[i] == '.')
    for (++i; i < text.size() && IsDigit(text[i]); ++i)
      ++digits;
  // Digits on both sides of the point count together, so "5." and ".5" pass while "." and "+"
  // fail.
  if (digits == 0)
    return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
      ++i;
    const size_t exponentStart = i;
    for (; i < text.size() && IsDigit(text[i]); ++i) {
    }
    if (i == exponentStart)
      return false;
  }
  if (i != text.size())
    return false;
  // The trimmed view has no terminator of its own at its end, so ParseDouble gets a copy that
  // does.
  const std::string number(text);
  double read = 0;
  ParseDouble(read, number.c_str(), 0);
  // The range is tested as a double, before narrowing: 1e39 is finite there but beyond the largest
  // float, about 3.4e38. value stays untouched on every failure.
  if (!std::isfinite(read) || std::fabs(read) > static_cast<double>(std::numeric_limits<float>::max()))
    return false;
  value = static_cast<float>(read);
  return true;
}

// ---------------------------------------------------------------- NumTable

void NumTable::Parse(const char *text) {
  Text = Limited(text);
  Points.clear();
  sTokens lines(Text.c_str(), "\r\n");
  for (int32_t i = 0; i < lines.Count(); ++i) {
    sTokens fields(lines.Token(i), " ,", true);
    NumTablePoint point;
    // The point belongs to this line alone, so a line whose second token fails leaves nothing half
    // filled in Points.
    if (fields.Count() >= 2 && ParseNumber(fields.Token(0), point.Input) && ParseNumber(fields.Token(1), point.Output))
      Points.push_back(point);
  }
  SortUnique(Points, [](const NumTablePoint &p) { return p.Input; });
}

const std::string &NumTable::ToText() {
  Text.clear();
  char line[kLineSize];
  for (const auto &p : Points) {
    FormatText(line, sizeof line, "%f,  %f\r\n", static_cast<double>(p.Input), static_cast<double>(p.Output));
    AppendLimited(Text, line);
  }
  return Text;
}

void NumTable::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kTableRecordType, kTableRecordVersion);
  record.PutInt32(static_cast<int32_t>(Points.size()));
  for (const auto &p : Points) {
    record.PutFloat(p.Input);
    record.PutFloat(p.Output);
  }
}

void NumTable::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  Points.clear();
  const int32_t count = StoredCount(record, kPointSize);
  Points.resize(static_cast<size_t>(count));
  for (auto &p : Points) {
    record.GetFloat(&p.Input);
    record.GetFloat(&p.Output);
  }
}

// ---------------------------------------------------------------- TxtTable

void TxtTable::Parse(const char *text) {
  Text = Limited(text);
  Entries.clear();
  sTokens lines(Text.c_str(), "\r\n");
  for (int32_t i = 0; i < lines.Count(); ++i) {
    TxtTableEntry entry;
    if (ReadTxtLine(lines.Token(i), entry))
      Entries.push_back(entry);
  }
  SortUnique(Entries, [](const TxtTableEntry &e) { return e.Value; });
}

// Shares the limit, the line split and ReadTxtLine with Parse, so both judge a line alike. The
// line is returned as a string of its own because the tokens end with this call.
std::string TxtTable::UnreadableLine(const char *text) {
  const std::string limited = Limited(text);
  sTokens lines(limited.c_str(), "\r\n");
  for (int32_t i = 0; i < lines.Count(); ++i) {
    TxtTableEntry entry;
    if (!IsBlankText(lines.Token(i)) && !ReadTxtLine(lines.Token(i), entry))
      return lines.Token(i);
  }
  return {};
}

const std::string &TxtTable::ToText() {
  Text.clear();
  char line[kLineSize];
  for (const auto &e : Entries) {
    FormatText(line, sizeof line, "%f,  %s\r\n", static_cast<double>(e.Value), e.Text);
    AppendLimited(Text, line);
  }
  return Text;
}

void TxtTable::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kTableRecordType, kTableRecordVersion);
  record.PutInt32(static_cast<int32_t>(Entries.size()));
  for (const auto &e : Entries) {
    record.PutFloat(e.Value);
    // The full buffer is written however short the text is, which keeps the entries at one size.
    WriteFixedText(record, e.Text, TxtTableEntry::kTextSize);
  }
}

void TxtTable::Read(pStreamReader &parent) {
  pStreamReader record(&parent);
  Entries.clear();
  const int32_t count = StoredCount(record, kEntrySize);
  Entries.resize(static_cast<size_t>(count));
  for (auto &e : Entries) {
    record.GetFloat(&e.Value);
    ReadFixedText(record, e.Text, TxtTableEntry::kTextSize);
  }
}
