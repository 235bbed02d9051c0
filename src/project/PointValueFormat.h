// PointValueFormat: how one point's value is shown (analog with units and
// range, digital with two state texts, or text), in its stored 72-byte form.
#pragma once

#include <cstdint>
#include <cstring>

struct PointValueFormat {
  /// Kinds.
  enum : int32_t { kNone = 0, kAnalog = 1, kDigital = 2, kText = 3 };
  static constexpr int kFormatSize = 64;

  struct Analog {
    char units[52];
    int32_t decimals;
    float minimum;
    float maximum;
  };
  struct Digital {
    char firstState[32];
    char secondState[32];
  };

  int32_t kind = kNone;
  /// The entry's index in the list it came from.
  int32_t pointIndex = 0;
  union {
    uint8_t format[kFormatSize];
    Analog analog;
    Digital digital;
    char text[kFormatSize];
  };

  /// Kind 0 and every other byte 0.
  PointValueFormat() { std::memset(format, 0, sizeof format); }
  void Clear() { *this = PointValueFormat(); }
};
static_assert(sizeof(PointValueFormat) == 72);
static_assert(sizeof(PointValueFormat::Analog) == 64 && sizeof(PointValueFormat::Digital) == 64);
