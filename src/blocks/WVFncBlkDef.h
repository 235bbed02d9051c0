// The weather blocks: WVFncBlkDef (a current condition) and WFVFncBlkDef (a
// forecast for a day) for a place.
#pragma once

#include "blocks/FncBlkDef.h"

inline constexpr int kWeatherLocationSize = 64;
/// The class record version from which the weather blocks store Option.
inline constexpr int32_t kWeatherOptionVersion = 112;

class WVFncBlkDef : public FncBlkDef {
public:
  /// Units "oC", format index 1, range -20 to 30.
  explicit WVFncBlkDef(const char *name);
  explicit WVFncBlkDef(pStreamReader &outer);

  int32_t Parameter = 0;                    ///< "Conditions Paremeter"
  char Location[kWeatherLocationSize] = {}; ///< "(Country,City) or (Postal code):"
  uint8_t Option = 0;

  int32_t GetType() const override { return kBlkWV; }
  void Write(pStreamW &outer) const override;
};

class WFVFncBlkDef : public FncBlkDef {
public:
  /// The format of WVFncBlkDef.
  explicit WFVFncBlkDef(const char *name);
  explicit WFVFncBlkDef(pStreamReader &outer);

  int32_t Parameter = 0;
  int32_t Day = 0; ///< "Day of the week:"
  char Location[kWeatherLocationSize] = {};
  uint8_t Option = 0;

  int32_t GetType() const override { return kBlkWFV; }
  void Write(pStreamW &outer) const override;
};
