// GrColor, the colour of the drawing code: three channels in 16.16 fixed
// point, so shading keeps its fractions; the program-wide palette of twenty
// colours that the splitter and the viewer graphics draw with; and the two
// palettes of the trend graphs' curves.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct GrColor {
  /// Each channel is its 0..255 value shifted left by 16.
  int32_t r = 0;
  int32_t g = 0;
  int32_t b = 0;

  /// Black.
  constexpr GrColor() = default;
  /// From three integer channels; values outside 0..255 keep their low
  /// 8 bits when converted.
  constexpr GrColor(int32_t red, int32_t green, int32_t blue)
      : r(static_cast<int32_t>(static_cast<uint32_t>(red) << 16)),
        g(static_cast<int32_t>(static_cast<uint32_t>(green) << 16)),
        b(static_cast<int32_t>(static_cast<uint32_t>(blue) << 16)) {}

  /// The low 8 bits of each channel's integer part as a colour reference
  /// 0x00BBGGRR.
  constexpr uint32_t ToColorRef() const {
    return ((static_cast<uint32_t>(r) >> 16) & 0xFF) | (((static_cast<uint32_t>(g) >> 16) & 0xFF) << 8) |
           (((static_cast<uint32_t>(b) >> 16) & 0xFF) << 16);
  }
  /// Each field multiplied by factor, truncated toward zero.
  constexpr GrColor Scale(double factor) const {
    GrColor c;
    c.r = static_cast<int32_t>(r * factor);
    c.g = static_cast<int32_t>(g * factor);
    c.b = static_cast<int32_t>(b * factor);
    return c;
  }
  /// The channel values 0..255 (integer parts, low 8 bits).
  constexpr int32_t Red() const { return (r >> 16) & 0xFF; }
  constexpr int32_t Green() const { return (g >> 16) & 0xFF; }
  constexpr int32_t Blue() const { return (b >> 16) & 0xFF; }

  friend constexpr bool operator==(const GrColor &, const GrColor &) = default;
};

/// The program-wide palette in index order. The splitter uses entries 2 and
/// 3; the viewer graphics make one pen and one solid brush of each entry.
inline constexpr std::array<GrColor, 20> kProgramPalette = {{
    {0, 0, 0},       {255, 255, 255}, {128, 128, 128}, {224, 224, 224}, {8, 8, 64},
    {8, 8, 128},     {8, 8, 255},     {64, 8, 8},      {128, 8, 8},     {255, 8, 8},
    {48, 96, 48},    {255, 255, 0},   {128, 128, 192}, {192, 128, 128}, {235, 80, 80},
    {210, 40, 40},   {150, 10, 10},   {120, 10, 10},   {180, 100, 100}, {240, 40, 40},
}};

/// The curve colours of the trend graphs: dark ones for the curves, light
/// ones for their backgrounds.
inline constexpr int32_t kTrendColorCount = 32;
inline constexpr std::array<GrColor, kTrendColorCount> kTrendDarkColors = {{
    {1, 1, 1},       {225, 0, 0},    {0, 225, 0},     {0, 0, 225},     {107, 0, 0},   {225, 107, 0},
    {0, 225, 107},   {107, 0, 225},  {0, 107, 0},     {225, 0, 107},   {107, 225, 0}, {0, 107, 225},
    {0, 43, 43},     {225, 43, 43},  {43, 225, 43},   {43, 43, 225},   {11, 0, 0},    {225, 11, 0},
    {0, 225, 11},    {11, 0, 225},   {107, 11, 0},    {225, 107, 31},  {11, 225, 107}, {107, 11, 225},
    {11, 107, 0},    {225, 11, 107}, {107, 225, 11},  {11, 107, 225},  {11, 43, 43},  {225, 11, 43},
    {43, 225, 11},   {11, 43, 225},
}};
inline constexpr std::array<GrColor, kTrendColorCount> kTrendLightColors = {{
    {179, 179, 179}, {246, 179, 179}, {179, 246, 179}, {179, 179, 246}, {211, 179, 179}, {246, 211, 179},
    {179, 246, 211}, {211, 179, 246}, {179, 211, 179}, {246, 179, 211}, {211, 255, 179}, {179, 211, 246},
    {179, 191, 191}, {246, 191, 191}, {191, 246, 191}, {191, 191, 246}, {182, 179, 179}, {246, 182, 179},
    {179, 246, 182}, {211, 182, 246}, {182, 211, 179}, {246, 211, 188}, {182, 246, 211}, {211, 182, 246},
    {182, 211, 179}, {246, 182, 211}, {211, 246, 182}, {182, 211, 246}, {182, 191, 191}, {246, 182, 191},
    {191, 246, 182}, {182, 191, 246},
}};

/// The colour of a history curve: the index taken modulo 32 (a negative one
/// from the end), so curve 33 has the colour of curve 1.
constexpr GrColor TrendCurveColor(int32_t curve, bool dark) {
  const int32_t at = ((curve % kTrendColorCount) + kTrendColorCount) % kTrendColorCount;
  return dark ? kTrendDarkColors[static_cast<size_t>(at)] : kTrendLightColors[static_cast<size_t>(at)];
}
