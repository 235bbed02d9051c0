// Loads and stores of little-endian values in file and wire bytes. The bytes
// need no alignment; on little-endian hosts these are plain copies.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace byteorder_detail {
template <typename T> T Load(const void *bytes) {
  T v;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&v, bytes, sizeof v);
  } else {
    uint8_t swapped[sizeof v];
    for (size_t i = 0; i < sizeof v; ++i)
      swapped[i] = static_cast<const uint8_t *>(bytes)[sizeof v - 1 - i];
    std::memcpy(&v, swapped, sizeof v);
  }
  return v;
}
template <typename T> void Store(void *bytes, T v) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(bytes, &v, sizeof v);
  } else {
    uint8_t raw[sizeof v];
    std::memcpy(raw, &v, sizeof v);
    for (size_t i = 0; i < sizeof v; ++i)
      static_cast<uint8_t *>(bytes)[i] = raw[sizeof v - 1 - i];
  }
}
} // namespace byteorder_detail

inline int32_t LoadInt32(const void *bytes) { return byteorder_detail::Load<int32_t>(bytes); }
inline uint32_t LoadUInt32(const void *bytes) { return byteorder_detail::Load<uint32_t>(bytes); }
/// Two bytes, zero-extended.
inline uint32_t LoadUInt16(const void *bytes) { return byteorder_detail::Load<uint16_t>(bytes); }
/// Eight bytes, low half first.
inline int64_t LoadInt64(const void *bytes) { return byteorder_detail::Load<int64_t>(bytes); }

inline void StoreInt32(void *bytes, int32_t v) { byteorder_detail::Store(bytes, v); }
inline void StoreInt16(void *bytes, int16_t v) { byteorder_detail::Store(bytes, v); }
/// The float's four bytes.
inline void StoreFloat(void *bytes, float v) { byteorder_detail::Store(bytes, std::bit_cast<uint32_t>(v)); }
/// Low half, then high half.
inline void StoreInt64(void *bytes, int64_t v) { byteorder_detail::Store(bytes, v); }
/// Four bytes, least significant first, whatever the host.
inline void StoreUInt32LE(void *bytes, uint32_t v) {
  auto *out = static_cast<uint8_t *>(bytes);
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<uint8_t>(v >> (8 * i));
}
/// Copies n 32-bit values from source to destination (n <= 0 copies nothing).
inline void CopyInt32s(void *destination, const void *source, int n) {
  if (n > 0)
    std::memmove(destination, source, static_cast<size_t>(n) * 4);
}
