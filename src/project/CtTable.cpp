/*
 * Holds fixed curves that pair raw counts with amperes and packs one of them into a byte image.
 * Both public functions pick their curve through Curve, so they agree on which variant and range
 * exist. A caller asks CtTableSize for the room, then hands WriteCtTable a buffer at least that
 * large.
 */
#include "project/CtTable.h"

#include "base/ByteOrder.h"

#include <algorithm>
#include <span>

namespace {

struct CtPoint {
  float raw;
  float amperes;
};

// In each curve both columns rise from point to point, and the first raw count stands for 0 A.
constexpr CtPoint kV0R0[] = {{9, 0}, {42, 0.45f}, {71, 0.72f}, {183, 1.5f}, {301, 2.26f}, {1377, 8.93f}, {1554, 10}};
constexpr CtPoint kV0R1[] = {{9, 0},      {14, 0.3f},   {19, 0.45f},    {31, 0.71f},  {60, 1.2f},
                             {115, 1.98f}, {796, 10},   {1327, 16.14f}, {1669, 20}};
constexpr CtPoint kV0R2[] = {{9, 0}, {10, 0.3f}, {58, 2.73f}, {413, 12.42f}, {1883, 50}};
constexpr CtPoint kV1R0[] = {{13, 0}, {41, 0.45f}, {67, 0.72f}, {171, 1.5f}, {283, 2.26f}, {1471, 10}};
constexpr CtPoint kV1R1[] = {{13, 0},      {17, 0.3f},   {22, 0.45f},    {32, 0.71f}, {59, 1.2f},
                             {112, 1.98f}, {427, 5.87f}, {1299, 16.14f}, {1622, 20}};
constexpr CtPoint kV1R2[] = {{13, 0}, {14, 0.3f}, {15, 0.45f}, {25, 1.21f}, {168, 5.91f}, {1917, 50}};

// An index outside the table gives an empty span, which both callers turn into 0.
std::span<const CtPoint> Curve(int variant, int range) {
  static constexpr std::span<const CtPoint> curves[kCtVariants][kCtRanges] = {{kV0R0, kV0R1, kV0R2},
                                                                              {kV1R0, kV1R1, kV1R2}};
  if (variant < 0 || variant >= kCtVariants || range < 0 || range >= kCtRanges)
    return {};
  return curves[variant][range];
}

} // namespace

int CtTableSize(int variant, int range) {
  const auto curve = Curve(variant, range);
  // Seven points, as in kV0R0, give 8 * 7 + 1 = 57 bytes.
  return curve.empty() ? 0 : static_cast<int>(8 * curve.size() + 1);
}

int WriteCtTable(uint8_t *destination, int variant, int range) {
  const auto curve = Curve(variant, range);
  if (curve.empty() || !destination)
    return 0;
  // The count must fit the single leading byte.
  const size_t count = std::min<size_t>(curve.size(), 255);
  destination[0] = static_cast<uint8_t>(count);
  uint8_t *out = destination + 1;
  for (size_t i = 0; i < count; ++i, out += 8) {
    StoreFloat(out, curve[i].raw);
    StoreFloat(out + 4, curve[i].amperes);
  }
  return static_cast<int>(1 + 8 * count);
}
