// MarloEDisplayDef: the display configuration of the MarloE touch
// thermostat (the display options and an ordered list of home pages, each
// with a title, ten icons and ten parameters) and its records (2011 with
// 2012, 2008, 2009 and 2010).
#pragma once

#include "project/DisplayParmList.h"

#include <cstdint>
#include <vector>

/// An icon of a home page: the block whose value picks the icon, and the
/// value-to-icon table.
struct HomePageIcon {
  static constexpr uint32_t kRecordType = 2009;
  static constexpr uint32_t kRecordVersion = 102;

  struct ValueIcon {
    float Value = 0;
    int32_t Icon = 0;
  };
  Name16 Input;
  std::vector<ValueIcon> Values;

  void Write(pStreamW &parent) const;
  void Read(pStreamReader &parent);
};

/// A parameter shown on a home page.
struct HomePageParam {
  static constexpr uint32_t kRecordType = 2010;
  static constexpr uint32_t kRecordVersion = 102;
  static constexpr int kLabelSize = 16;
  static constexpr int kUnitsSize = 8;
  static constexpr float kLimitNotSet = -1e37f;
  enum : int32_t { kAnalog = 0, kDigital = 1, kText = 2 };

  Name16 Input;
  char Label[kLabelSize] = {};
  char Units[kUnitsSize] = {};
  uint8_t UseBlockDefinitions = 1;
  float Minimum = 0.0f;
  float Maximum = 100.0f;
  int32_t Decimals = 1; ///< index of "####", "##.#", "#.##"
  uint32_t Colours[3] = {};
  float LimitLow = kLimitNotSet;
  float LimitHigh = kLimitNotSet;
  uint8_t ReadOnly = 1;
  uint8_t TemperatureUnit = 0;
  int32_t ParamType = kAnalog;
  int32_t DisplayStyle = 0; ///< 0, 1 or 2
  int32_t ValueKind = 0;

  /// Chooses the parameter type; the value kind follows it, and the text type
  /// makes the parameter read-only.
  void SetParamType(int32_t type);
  void Write(pStreamW &parent) const;
  void Read(pStreamReader &parent);
};

/// One home page of the touch display.
struct HomePage {
  static constexpr uint32_t kRecordType = 2012;
  static constexpr uint32_t kRecordVersion = 100;
  static constexpr uint32_t kContentRecordType = 2008;
  static constexpr uint32_t kContentRecordVersion = 102;
  static constexpr int kTitleSize = 32;
  static constexpr int kSlots = 10;

  uint8_t PageFlag1 = 0;
  uint8_t PageFlag2 = 0;
  int32_t Layout = 7;
  char Title[kTitleSize] = {};
  uint8_t TitleHidden = 0;
  HomePageIcon Icons[kSlots];
  HomePageParam Params[kSlots];

  void Write(pStreamW &parent) const;
  /// A content record announcing more than ten icons or parameters fills the
  /// ten slots and skips the rest.
  void Read(pStreamReader &parent);
};

class MarloEDisplayDef : public DisplayList<HomePage> {
public:
  static constexpr uint32_t kRecordType = 2011;
  static constexpr uint32_t kRecordVersion = 100;

  /// Every icon and parameter block name equal to oldName (case ignored)
  /// becomes newName.
  void RenameBlockRefs(const char *oldName, const char *newName);
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record (type not checked), all fields.
  void Read(pStreamReader &parent);
};
