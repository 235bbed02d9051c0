// vlString: the owned text that names of the project tree use; a Blob of the
// text and its terminator that writes itself as record 100.
#pragma once

#include "base/Blob.h"

#include <cstdint>
#include <string_view>

class pStreamW;
class pStreamReader;

class vlString : public Blob {
public:
  static constexpr uint32_t kRecordType = 100;
  static constexpr uint32_t kRecordVersion = 100;

  /// The empty text.
  vlString();
  /// A copy of text (null counts as "").
  explicit vlString(const char *text);
  /// Reads the parent's next nested record as record 100 (its type is not
  /// checked): a size, then the text and its terminator. A malformed record
  /// (size missing, negative or longer than the body) gives the empty text;
  /// a text without terminator ends where the stored size ends. A watched
  /// parent reports another type, and a size that cannot hold, as damage.
  explicit vlString(pStreamReader &parent);
  vlString(const vlString &other);
  vlString &operator=(const vlString &other);
  ~vlString() override;

  uint8_t *Data() override { return reinterpret_cast<uint8_t *>(text_); }
  /// Length + 1.
  int32_t Size() override { return size_; }

  /// Replaces the text with a copy (nothing when given its own text; null
  /// counts as "").
  virtual void Assign(const char *text);
  /// True when equal ignoring ASCII letter case.
  virtual bool Equals(const char *text) const;
  virtual bool Equals(const vlString &other) const;
  virtual const char *Text() const { return text_; }
  virtual const char *CStr() const { return text_; }
  /// Writes record 100 version 100 nested in the writer's open record.
  virtual void Write(pStreamW &writer) const;
  /// The same record for a text that is not held in a vlString (null
  /// counts as "").
  static void WriteText(pStreamW &writer, const char *text);
  /// Reads the parent's next nested record as the reading constructor does,
  /// without a vlString: the text's bytes in the record and their length
  /// (not terminated there; an empty text for a malformed record).
  static std::string_view ReadText(pStreamReader &parent);

private:
  void Set(const char *text, int32_t length);

  char *text_ = nullptr;
  int32_t size_ = 0;
};

/// A new vlString holding a copy of text, owned by the caller.
vlString *CreatevlString(const char *text);
