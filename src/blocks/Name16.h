// Name16: the 16-byte block name buffer used for block names and for every
// reference from one block to another, with its name record (1001).
#pragma once

#include <cstdint>

class pStreamW;
class pStreamReader;

struct Name16 {
  static constexpr int kSize = 16;
  static constexpr uint32_t kRecordType = 1001;
  static constexpr uint32_t kRecordVersion = 126;

  /// At most 15 characters and a terminator; zero bytes after it as made
  /// here, whatever a record brought as read.
  char text[kSize] = {};

  Name16() = default;
  Name16(const char *name) { Assign(name); } // NOLINT: assigned from texts everywhere
  Name16 &operator=(const char *name) {
    Assign(name);
    return *this;
  }

  /// Copies at most 15 characters and zero-fills the rest (null gives "").
  void Assign(const char *name);
  void Clear() { Assign(nullptr); }
  const char *Text() const { return text; }
  /// A set name has a non-zero first byte.
  bool IsSet() const { return text[0] != 0; }
  /// Equal to name without regard to ASCII letter case (null counts as "").
  bool Equals(const char *name) const;

  /// The name record nested in the writer: the whole 16-byte buffer.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record: its first 16 bytes as they are,
  /// cut to end inside the buffer; nothing when fewer than 16 bytes remain.
  /// A watched parent reports a record of another type as damage, as do the
  /// readers of the other block records.
  void Read(pStreamReader &parent);
};
