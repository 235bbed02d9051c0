// QNPointDef: a point path of up to four names (controller, comm, device,
// point), its raw 196-byte form, its record 3023, and the point groups that
// carry paths into device program images.
#pragma once

#include <cstdint>
#include <vector>

class Blob;

/// Raw form (little-endian): count (0 to 4), then the four names in 48-byte
/// zero-terminated fields. Names beyond the count are empty.
struct QNPointDef {
  static constexpr uint32_t kRecordType = 3023;
  static constexpr uint32_t kRecordVersion = 100;
  static constexpr int kNameSize = 48;
  static constexpr int kNameCount = 4;
  static constexpr int kRawSize = 196;

  int32_t count = 0;
  char names[kNameCount][kNameSize] = {};

  /// Count 0, all names empty.
  void Clear();
  /// Empties the names, then copies them in order while they are not blank
  /// (each cut to 47 characters); the count is the number of leading names
  /// that are not blank, so a blank name ends the copying.
  void Set(const char *controller, const char *comm, const char *device, const char *point);
  /// Splits text at "." (runs of dots count as one, double quotes keep a dot
  /// inside a name, each piece trimmed); no piece clears, otherwise Set with
  /// the first four pieces.
  void Parse(const char *text);
  /// The dotted text of the names in use, cut to fit size. Returns buffer.
  char *ToText(char *buffer, int size) const;

  const char *Controller() const { return names[0]; }
  const char *Comm() const { return names[1]; }
  const char *Device() const { return names[2]; }
  const char *Point() const { return names[3]; }

  /// Same count and the same names in use (case counts).
  bool Equals(const QNPointDef &other) const;
  bool NotEquals(const QNPointDef &other) const { return !Equals(other); }
  /// Sum of the signed character codes of the names in use, each read up to
  /// its terminator or 48 bytes; 0 when the count is 0 or less. The order in
  /// which device images publish points.
  int64_t Weight() const;
  /// The order of ordered containers: the count, then the names in use
  /// byte-wise. Distinct paths never compare equivalent.
  static bool Less(const QNPointDef &a, const QNPointDef &b);
  bool operator<(const QNPointDef &other) const { return Less(*this, other); }

  /// The 196 raw bytes; Load force-terminates every name and clamps the
  /// count to 0 ... 4.
  void Store(uint8_t out[kRawSize]) const;
  void Load(const uint8_t in[kRawSize]);
};

/// A new blob holding one record 3023 version 100: the count, then the four
/// names as counted texts.
Blob *WritePointDef(const QNPointDef &point);
/// Reads record 3023 back (names cut to 47 characters, missing ones empty);
/// false when the blob holds no such record.
bool ReadPointDef(Blob *blob, QNPointDef &out);

/// n x 196 bytes, the paths raw in order.
Blob *PackPointDefs(const std::vector<QNPointDef> &points);
/// size / 196 paths taken raw from the blob; a remainder is ignored.
std::vector<QNPointDef> UnpackPointDefs(Blob *blob);

/// A point group: a 44-byte header whose fields its user defines, and paths.
struct PointGroup {
  static constexpr int kHeaderSize = 44;
  uint8_t header[kHeaderSize] = {};
  std::vector<QNPointDef> points;
};
/// Bytes of a group's stored entry: 44 + 196 x n.
int64_t PointGroupSize(const PointGroup &group);
/// Writes the group's entry (header, then the raw paths) at destination,
/// which holds PointGroupSize(group) bytes; returns the bytes written.
int64_t WritePointGroup(uint8_t *destination, const PointGroup &group);
