// vItemCommon: the display settings of one point on a viewer page (which
// point, how its value is labelled, formatted, ranged and coloured), shared
// by every point item and by each curve of a history graph, with its record
// (8005).
#pragma once

#include "defs/PointPath.h"

#include <cstdint>

class pStreamW;
class pStreamReader;

/// The four 48-byte names (controller, comm, device address as decimal text,
/// point) that open the common part; stored with no count.
using ItemPointPath = PointPath;

/// The colours and limits of an analog display ("Limits && Colors"): three
/// colours dividing the range at two thresholds. Stored as 20 raw bytes.
struct vColorSet {
  static constexpr float kNoThreshold = -1.0e37f; ///< the threshold is not set
  static constexpr int kStoredSize = 20;

  int32_t Color1 = 0;
  int32_t Color2 = 0;
  int32_t Color3 = 0;
  float Threshold1 = kNoThreshold;
  float Threshold2 = kNoThreshold;
};

class vItemCommon {
public:
  static constexpr uint32_t kRecordType = 8005;
  static constexpr uint32_t kRecordVersion = 202;
  /// The first version that stores the value colour (red, green, blue).
  static constexpr uint32_t kColorVersion = 201;

  static constexpr int kUnitsSize = 48;
  static constexpr int kDescriptionSize = 1024;
  static constexpr int kLabelSize = 64;
  static constexpr int kSecondTextSize = 256;
  static constexpr int kAlarmLabelsSize = 256;

  /// Every field at its default: an empty point path, range 0 to 100, no
  /// thresholds, block label and format in use, span 7200 seconds.
  vItemCommon();

  ItemPointPath PointPath;
  char Units[kUnitsSize] = {};
  /// The value format index of the value (width and decimals).
  int32_t Decimals = 0;
  float Minimum = 0.0f;
  float Maximum = 100.0f;
  uint8_t ReadOnly = 0; ///< 1: the viewers do not let the user set the value
  char Description[kDescriptionSize] = {};
  char Label[kLabelSize] = {};
  char SecondText[kSecondTextSize] = {}; ///< kept and written back
  uint8_t Digital = 0;                   ///< 1: the point is digital
  uint8_t NoDecoration = 0;              ///< 1: drawn without its frame
  vColorSet Colors;
  /// 1: label and description come from the block, and the item dialogs lock them.
  uint8_t UseBlockLabel = 1;
  /// 1: units, decimals, range and the digital flag come from the block's
  /// value format, and the item dialogs lock them.
  uint8_t UseBlockFormat = 1;
  uint8_t HideWhenOff = 0;
  float Span = 7200.0f; ///< seconds shown by a small graph
  char AlarmLabels[kAlarmLabelsSize] = {}; ///< alarm item texts, one per line
  uint8_t SilentAlarm = 0;
  uint8_t AutoScale = 0;
  int32_t Red = 0; ///< colour of the value text
  int32_t Green = 0;
  int32_t Blue = 0;

  /// Back to the defaults of the constructor.
  void Reset();
  /// Reads the parent's next nested record as a common record (the parent
  /// moves past it) over the defaults: fields missing at the end of the
  /// record, and the value colour of a record older than version 201, keep
  /// their defaults. False, with every field at its default, when the
  /// parent holds no further record that fits it.
  bool Read(pStreamReader &parent);
  /// Appends the common record (8005, version 202) as a nested record.
  void Write(pStreamW &parent) const;
};
