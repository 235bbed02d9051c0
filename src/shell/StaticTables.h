// The program's constant tables that no lower library holds: the named
// colours of the colour pickers and the thermostat display's icon sets. Each
// exists once, here; the editors above the shell read them. The history
// curve palettes of the trend graphs are the forms' (forms/GrColor.h, seen
// through this header), where the viewer graphics read them too.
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
