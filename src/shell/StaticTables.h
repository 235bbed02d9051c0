// The program's constant tables that no lower library holds: the named
// colours of the colour pickers, the history curve palettes of the trend
// graphs and the thermostat display's icon sets. Each exists once, here;
// the editors above the shell read them.
#pragma once

#include "forms/GrColor.h"

#include <array>
#include <cstdint>

/// One entry of the colour pickers; -1 in every channel is "none".
struct NamedColor {
  const char *name;
  int16_t r, g, b;
};

/// The colour pickers' colours (the web-site dialogs, the thermostat display
/// editor and the page-size dialog share this one table).
inline constexpr std::array<NamedColor, 14> kNamedColors = {{
    {"none", -1, -1, -1},
    {"black", 0, 0, 0},
    {"grey", 128, 128, 128},
    {"white", 255, 255, 255},
    {"red", 255, 0, 0},
    {"yellow", 255, 255, 0},
    {"green", 20, 255, 20},
    {"teal", 0, 128, 128},
    {"blue", 20, 20, 255},
    {"navy", 0, 0, 128},
    {"orange", 255, 165, 0},
    {"purple", 128, 0, 128},
    {"cyan", 0, 255, 255},
    {"brown", 165, 42, 42},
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

/// One icon set of the thermostat display: the first count values, each
/// with its icon number.
struct ThermostatIconSet {
  int32_t count;
  char name[64];
  float values[64];
  int32_t icons[64];
};

inline constexpr std::array<ThermostatIconSet, 3> kThermostatIconSets = {{
    {9, "Weather Icons", {0, 1, 2, 3, 4, 5, 6, 7, 8}, {26, 27, 28, 29, 30, 31, 32, 33, 34}},
    {5, "High Low Icons", {10, 20, 40, 60, 80}, {9, 10, 11, 12, 13}},
    {2, "ON/OFF Icons", {0, 1}, {7, 8}},
}};
