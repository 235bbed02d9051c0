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

  int32_t code = 101001;
  char text[kTextSize] = {};

  /// A run-time success: code 101001, empty text.
  constexpr StatusResult() = default;
  /// The code and at most 255 characters of the text (null gives "").
  constexpr StatusResult(int32_t c, const char *t) : code(c) { CopyText(t); }

  /// Code 0 (the base convention's success), empty text.
  void Clear() {
    code = 0;
    text[0] = 0;
  }

  /// The run-time convention: 101001 is success.
  bool IsOK() const { return code == 101001; }
  bool IsError() const { return code != 101001; }
  /// The base convention: 0 is success.
  bool IsSuccess() const { return code == 0; }
  bool IsFailed() const { return code != 0; }

  /// Sets the code and copies at most 255 characters of the text (null gives "").
  void Set(int32_t c, const char *t);
  /// Copies code and text of other.
  void Copy(const StatusResult &other) {
    if (&other != this)
      Set(other.code, other.text);
  }
  /// Sets the code and formats the text, cut to 255 characters; returns what
  /// the formatter returned.
  int Format(int32_t c, const char *format, ...) __attribute__((format(printf, 3, 4)));
  int FormatV(int32_t c, const char *format, va_list args);
  /// Format under the name the run times use.
  int Printf(int32_t c, const char *format, ...) __attribute__((format(printf, 3, 4)));

  /// Copies the result into out in the base convention: 101001 becomes 0,
  /// every other code and the text stay.
  void ToBaseResult(StatusResult &out) const {
    out.Copy(*this);
    if (code == 101001)
      out.code = 0;
  }

  /// Writes the code and the text into whatever record the writer has open.
  void Write(pStreamW &writer) const;
  /// Reads the code and the text as Write stored them.
  void ReadFrom(pStreamReader &reader);

private:
  constexpr void CopyText(const char *t) {
    int n = 0;
    if (t)
      for (; n < kTextSize - 1 && t[n]; ++n)
        text[n] = t[n];
    text[n] = 0;
  }
};

/// The shared answers: run-time success, base success and the answers of an
/// operation that is not offered.
inline constexpr StatusResult kResultOK{101001, ""};
inline constexpr StatusResult kResultSuccess{0, "Success"};
inline constexpr StatusResult kResultNotImplemented{101007, "Not Implemented Yet"};
inline constexpr StatusResult kResultNotSupported{101007, "Not Supported"};

/// Sets the result's code and formatted text; returns the result.
StatusResult &ResultPrintf(StatusResult &result, int32_t code, const char *format, ...)
    __attribute__((format(printf, 3, 4)));

/// Packs the result as record 9000 version 100 into a new blob owned by the caller.
Blob *StatusResultToBlob(const StatusResult *result);
