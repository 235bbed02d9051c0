/*
 * Holds a heap copy of a text with its terminator and converts it to and from record 100. The
 * constructors and both kinds of assignment end in Set, the one place that allocates, so the
 * stored size stays the length plus one. Reading goes through ReadText, which returns a view into
 * the record's own bytes; the reading constructor copies that view at once.
 */
#include "base/vlString.h"

#include "base/pStreamRecord.h"

#include <cstring>

namespace {
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
} // namespace

vlString::vlString() { Set("", 0); }

vlString::vlString(const char *text) {
  if (!text)
    text = "";
  Set(text, static_cast<int32_t>(std::strlen(text)));
}

vlString::vlString(pStreamReader &parent) {
  const std::string_view text = ReadText(parent);
  Set(text.data(), static_cast<int32_t>(text.size()));
}

std::string_view vlString::ReadText(pStreamReader &parent) {
  pStreamReader record(&parent);
  record.ExpectType(kRecordType);
  int32_t size = 0;
  if (!record.GetInt32(&size))
    return "";
  // The size is checked before a view is formed: size 9 with 3 bytes remaining is reported as
  // ShortField and reads as empty.
  if (size < 0 || size > record.Remaining()) {
    record.ReportDamage(size < 0 ? RecordDamage::BadCount : RecordDamage::ShortField, 0);
    return "";
  }
  if (size == 0)
    return "";
  const char *bytes = reinterpret_cast<const char *>(record.Next());
  // The first zero byte inside the stored size ends the text: size 5 over 'a', 0, 'c', 'd', 0
  // gives length 1.
  const void *zero = std::memchr(bytes, 0, static_cast<size_t>(size));
  return {bytes, zero ? static_cast<size_t>(static_cast<const char *>(zero) - bytes) : static_cast<size_t>(size)};
}

vlString::vlString(const vlString &other) : Blob() { Set(other.text_, other.size_ - 1); }

vlString &vlString::operator=(const vlString &other) {
  if (this != &other)
    Assign(other.text_);
  return *this;
}

vlString::~vlString() { delete[] text_; }

void vlString::Set(const char *text, int32_t length) {
  // The copy is filled before the old text is freed, because text may point into the old one, as
  // in Assign(Text() + 3).
  char *copy = new char[static_cast<size_t>(length) + 1];
  std::memcpy(copy, text, static_cast<size_t>(length));
  copy[length] = 0;
  delete[] text_;
  text_ = copy;
  size_ = length + 1;
}

void vlString::Assign(const char *text) {
  if (text == text_)
    return;
  if (!text)
    text = "";
  Set(text, static_cast<int32_t>(std::strlen(text)));
}

bool vlString::Equals(const char *text) const {
  if (!text)
    text = "";
  const char *a = text_;
  for (; *a && *text; ++a, ++text)
    if (LowerAscii(*a) != LowerAscii(*text))
      return false;
  // The loop also stops when either text ends, so this holds only if both ended: "Temp" against
  // "Tem" compares 'p' with 0.
  return *a == *text;
}

bool vlString::Equals(const vlString &other) const { return Equals(other.text_); }

void vlString::Write(pStreamW &writer) const { WriteText(writer, text_); }

void vlString::WriteText(pStreamW &writer, const char *text) {
  pStreamWChild record(writer, kRecordType, kRecordVersion);
  record.PutString(text);
}

vlString *CreatevlString(const char *text) { return new vlString(text); }
