// ValueFormat: the units, display format, scale range and named states of a
// block's value, its record (1002), the format tables and the program-wide
// unit formats.
#pragma once

#include <cstdint>
#include <vector>

class pStreamW;
class pStreamReader;

/// A value with a name ("Off" for 0); the name holds at most 19 characters.
struct NamedState {
  static constexpr int kNameSize = 20;
  char name[kNameSize] = {};
  float value = 0;
};

class ValueFormat {
public:
  static constexpr uint32_t kRecordType = 1002;
  static constexpr uint32_t kRecordVersion = 126;
  static constexpr int kUnitsSize = 16;
  static constexpr int kFormatCount = 16;
  static constexpr int kTextSize = 64;

  /// No states, no units, format index 0, range 0 to 100.
  ValueFormat() = default;
  ValueFormat(const char *units, int32_t formatIndex, float lo, float hi) { Set(units, formatIndex, lo, hi); }

  /// Replaces units (cut to 15 characters), format index and range; the
  /// states stay.
  void Set(const char *units, int32_t formatIndex, float lo, float hi);
  void SetUnits(const char *units);
  void SetFormatIndex(int32_t index) { formatIndex_ = index; }
  void SetRange(float lo, float hi) {
    lo_ = lo;
    hi_ = hi;
  }

  const char *GetUnits() const { return units_; }
  int32_t GetFormatIndex() const { return formatIndex_; }
  /// The decimals index: the image builders' name for the format index.
  int32_t GetDecimals() const { return formatIndex_; }
  float GetMin() const { return lo_; }
  float GetMax() const { return hi_; }
  const std::vector<NamedState> &GetStates() const { return states_; }

  /// Record 1002 version 126 nested in the writer: the 16-byte units buffer,
  /// the format index, the low and high ends. The states are not stored.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record; fields whose bytes are missing
  /// keep their values. The units end inside their 16 bytes.
  void Read(pStreamReader &parent);

  /// Replaces the states from lines "value, name": lines without a number
  /// first (ReadTableNumber) or without a name are skipped, the states are sorted by value
  /// (stably), exact repeats dropped, and when any remain the range becomes
  /// the first to the last value.
  void SetStatesFromText(const char *text);
  void ClearStates() { states_.clear(); }
  /// The high end for x at or above it, the low end for x at or below it,
  /// else the value of the nearest state (the first one on a tie). Needs at
  /// least one state; without any it answers the low end.
  float NearestStateValue(double x) const;
  /// The display text of x into out (at most size - 1 characters). With
  /// withStates: the name of the state NearestStateValue gives ("" when that
  /// value is negative or no state has it), or "Empty" without states.
  /// Without: x printed with the format, "" for the no-value marker (-1e36
  /// and below). NaN shows "" either way. Returns out.
  char *ValueText(char *out, int size, double x, bool withStates) const;
  /// x times the format's scale, rounded half away from zero and held within
  /// the int32 range (NaN gives 0).
  int32_t ToScaledInt(double x) const;

  /// The format's printf text, scale and picture. A format index outside 0
  /// to 15 (only a damaged file holds one) is read as index 0; it is kept
  /// and written back as it was.
  const char *FormatString() const { return FormatStringOf(formatIndex_); }
  int32_t Scale() const { return ScaleOf(formatIndex_); }

  static const char *FormatStringOf(int32_t index);
  static int32_t ScaleOf(int32_t index);
  /// The digits after the point of the format's printf text (0 to 4), which
  /// ValueText prints and the trends show.
  static int32_t FormatDecimalsOf(int32_t index);
  /// The decimals the value items show (the viewer's numeric and bar graph,
  /// the program editor's monitors, the pages' value items): the format's,
  /// at most three.
  static int32_t ItemDecimalsOf(int32_t index);
  /// The picture the editors show for index 0 to 14; null for 15 and beyond.
  static const char *PictureOf(int32_t index);
  /// The pictures of indexes 0 to 14 followed by a null end marker.
  static const char *const *PictureList();

private:
  std::vector<NamedState> states_;
  char units_[kUnitsSize] = {};
  int32_t formatIndex_ = 0;
  float lo_ = 0;
  float hi_ = 100;
};

/// The program-wide unit formats that the analog input kinds and the system
/// values point to.
enum class UnitFormatId {
  Counts,        ///< "cnts" 0, 0-4095: "0 - FS Counts"
  Amps10,        ///< "Amps" 1, 0-10
  Amps20,        ///< "Amps" 1, 0-20
  Amps50,        ///< "Amps" 1, 0-50
  Plain,         ///< "" 1, 0-100: currents, voltages, "Set By MODBUS", tables
  Thermistor,    ///< "oC" 1, 0-100
  Delta,         ///< "" 0, 0-100
  DeviceAddress, ///< "" 0, 1-254
  ErrorCounts,   ///< "Cnts" 0, 0-1000
  FlagUsage,     ///< "" 0, 0-30
  LastCommTime,  ///< "sec" 0, 0-100
  LoopTime,      ///< "msec" 0, 0-1000
  Percent,       ///< "%" 2, 0-100
  RamUsage,      ///< "KB" 2, 1-64000
  DeviceResets,  ///< "Cnts" 0, 0-100
  SerialNumber,  ///< "" 0, 0-10000
  TaskUsage,     ///< "" 0, 0-30
  TcpUsage,      ///< "" 0, 0-10
  TintCalOffset, ///< "oC" 1, -50-50
  RawTemperature ///< "oC" 1, 20-35
};
const ValueFormat &UnitFormat(UnitFormatId id);
