// GrColor, a colour of three 0..255 channels, and the program-wide palette
// of twenty colours that the splitter and the viewer graphics draw with.
#pragma once

#include <array>
#include <cstdint>

struct GrColor {
  uint8_t r = 0;
  uint8_t g = 0;
  uint8_t b = 0;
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
