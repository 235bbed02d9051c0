// The current-transformer calibration curves that device images carry for
// the CT input kinds, and their serialised form.
#pragma once

#include <cstdint>

inline constexpr int kCtVariants = 2; ///< 0 for Marlo6 devices, 1 for the others
inline constexpr int kCtRanges = 3;   ///< 10 A, 20 A, 50 A (input kind - 12)

/// 8 x point count + 1 bytes; 0 for a variant or range outside the table.
int CtTableSize(int variant, int range);
/// Writes the curve at destination (CtTableSize bytes): the point count in
/// one byte, then each point's raw count and amperes as little-endian
/// 32-bit floats. Returns the bytes written, 0 (nothing written) for a
/// variant or range outside the table.
int WriteCtTable(uint8_t *destination, int variant, int range);
