// GrColor, the colour of the drawing code: three channels in 16.16 fixed
// point, so shading keeps its fractions; and the program-wide palette of
// twenty colours that the splitter and the viewer graphics draw with.
#pragma once

#include <array>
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
