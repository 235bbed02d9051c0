// The history blob: the one binary form of a HistData, written in version
// 102 and read in versions 102 and 100, in place over the blob's bytes.
//
// Layout (32-bit little-endian integers and floats; offsets from the blob
// start; P points, S segments):
//   0    magic 0xE3C2FA93, 4 magic 0x1CE92682
//   8    flags: 1 the blob holds data, 0 empty
//   12   version (102; 100 read only)
//   16   HistDeviceCord (144 bytes)
//   160  P, 164 S, 168 offset of the point list
//   172  S segment offsets
// Point list: the point-list layout of QNPointDefList.h (version 100: a bare
// packed name block). Segment: dt, R, P, a point map of P/32 + 1 words
// (version 100: none), then R records of an 8-byte time and P {value, min,
// max} triples. An empty blob is the 176-byte header with flags 0.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "history/HistData.h"

#include <climits>
#include <cstdint>
#include <string>

inline constexpr uint32_t kHistBlobMagicLow = 0xE3C2FA93;
inline constexpr uint32_t kHistBlobMagicHigh = 0x1CE92682;
inline constexpr int32_t kHistBlobVersion = 102;
inline constexpr int32_t kHistBlobVersionV100 = 100;
inline constexpr int32_t kHistBlobHeaderSize = 172;
inline constexpr int32_t kHistBlobEmptySize = 176;

/// The largest blob: its offsets and sizes are 32-bit.
inline constexpr int64_t kHistBlobMaxSize = INT32_MAX;

/// Bytes of the blob of data (the empty blob's 176 when data is empty).
int64_t HistDataBlobSize(const HistData &data);
/// A new blob (owned by the caller) holding data: the empty blob when data is
/// empty; null when the blob would be larger than largest bytes (at most
/// kHistBlobMaxSize, 2 GiB less one byte, is ever written).
Blob *WriteHistDataBlob(const HistData &data, int64_t largest = kHistBlobMaxSize);
/// True when the blob holds a history that can be read whole: header, magic,
/// version 100 or 102, flags 1, the point list and its names, and every
/// segment with all its records lying inside the blob.
bool IsValidHistDataBlob(Blob *blob);
/// A new history reading the blob in place (the caller keeps the blob alive
/// until the history is deleted); an EmptyHistData when the blob is not valid.
HistData *ReadHistDataBlob(Blob *blob);
/// The same, the history sharing ownership of the blob.
HistData *ReadHistDataBlob(RefHolder<Blob> blob);

/// Writes the blob of data to path through a temporary file renamed over it,
/// so the file holds either its old or its new history. False with the
/// reason in error when given.
bool WriteHistDataFile(const char *path, const HistData &data, std::string *error = nullptr);
/// The history of a file written by WriteHistDataFile; an EmptyHistData when
/// the file is missing or is not a valid history blob.
RefHolder<HistData> ReadHistDataFile(const char *path);
