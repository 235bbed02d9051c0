// The answer records of the web viewer's data requests. Each answer body is
// one top-level record: a 12-byte header {u32 type, u32 version, u32 body
// length} followed by its little-endian body.
//
//   101 values          i32 n; n float32 values in the request's point order
//   102 set-value done  one text field: i32 3, then "OK" and its NUL
//   103 history         i32 P; per point: i32 S; per segment: i32 R; per
//                       record: u64 time (FILETIME), float32 value, min, max
#pragma once

#include <cstdint>

class bStream;
class VSHistDataReader;

inline constexpr uint32_t kVSValuesRecord = 101;
inline constexpr uint32_t kVSOKRecord = 102;
inline constexpr uint32_t kVSHistRecord = 103;
inline constexpr uint32_t kVSRecordVersion = 100;

// Each writes its record at the stream's position and returns false when
// the stream did not take all of it.

/// Record 101 of the length / 4 float32 values at values (any alignment).
bool WriteValuesResponse(bStream *stream, const void *values, int32_t length);
/// Record 102.
bool WriteOKResponse(bStream *stream);
/// Record 103 of the history answer the reader walks.
bool WriteHistResponse(bStream *stream, VSHistDataReader &reader);
