// StatusResult: the code and text that run-time operations return by value,
// stored as record 9000 version 100.
#pragma once

#include <cstdarg>
#include <cstdint>

class Blob;
class pStreamW;
class pStreamReader;

class StatusResult {
public:
  static constexpr int kTextSize = 256;
  static constexpr uint32_t kRecordType = 9000;
  static constexpr uint32_t kRecordVersion = 100;

  int32_t code = 0;
  char text[kTextSize] = {};

  StatusResult() = default;
  StatusResult(int32_t c, const char *t) { Set(c, t); }

  /// The run-time convention: 101001 is success.
  bool IsOK() const { return code == 101001; }
  bool IsError() const { return code != 101001; }
  /// The base convention: 0 is success.
  bool IsSuccess() const { return code == 0; }
  bool IsFailed() const { return code != 0; }

  /// Sets the code and copies at most 255 characters of the text (null gives "").
  void Set(int32_t c, const char *t);
  /// Sets the code and formats the text, cut to 255 characters; returns what
  /// the formatter returned.
  int Format(int32_t c, const char *format, ...) __attribute__((format(printf, 3, 4)));
  int FormatV(int32_t c, const char *format, va_list args);

  /// Writes the code and the text into whatever record the writer has open.
  void Write(pStreamW &writer) const;
  /// Reads the code and the text as Write stored them.
  void ReadFrom(pStreamReader &reader);
};

/// Sets the result's code and formatted text; returns the result.
StatusResult &ResultPrintf(StatusResult &result, int32_t code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/// Packs the result as record 9000 version 100 into a new blob owned by the caller.
Blob *StatusResultToBlob(const StatusResult *result);
