/*
 * Fills, formats and stores a code with its text. Both variadic members and ResultPrintf go
 * through FormatV.
 */
#include "base/StatusResult.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstdio>

void StatusResult::Set(int32_t c, const char *t) {
  code = c;
  SafeStrCopy(text, t, kTextSize);
}

int StatusResult::FormatV(int32_t c, const char *format, va_list args) {
  code = c;
  if (!format) {
    text[0] = 0;
    return 0;
  }
  // Returns the length of the uncut text: 300 characters give 300 although 255 are stored, so a
  // result of kTextSize or more means the text was cut.
  return std::vsnprintf(text, kTextSize, format, args);
}

int StatusResult::Format(int32_t c, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(c, format, args);
  va_end(args);
  return n;
}

void StatusResult::Write(pStreamW &writer) const {
  writer.PutInt32(code);
  writer.PutString(text);
}

void StatusResult::ReadFrom(pStreamReader &reader) {
  reader.GetInt32(&code);
  reader.GetString(text, kTextSize);
}

int StatusResult::Printf(int32_t c, const char *format, ...) {
  va_list args;
  va_start(args, format);
  int n = FormatV(c, format, args);
  va_end(args);
  return n;
}

StatusResult &ResultPrintf(StatusResult &result, int32_t code, const char *format, ...) {
  va_list args;
  va_start(args, format);
  result.FormatV(code, format, args);
  va_end(args);
  return result;
}

Blob *StatusResultToBlob(const StatusResult *result) {
  bStreamPlus *stream = CreatebStreamPlus(4096);
  {
    // The inner block ends the writer's life before AsBlob takes the stream's content. A null
    // result still gives a record, one without code and text.
    pStreamWriter writer(stream, StatusResult::kRecordType, StatusResult::kRecordVersion);
    if (result)
      result->Write(writer);
  }
  return stream->AsBlob();
}
