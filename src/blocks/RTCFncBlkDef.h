// RTCFncBlkDef: the real-time clock block, whose value is one field of the
// device's clock (year, month … seconds of the day).
#pragma once

#include "blocks/FncBlkDef.h"

class RTCFncBlkDef : public FncBlkDef {
public:
  static constexpr int32_t kFieldCount = 9;

  /// Selects field 0 (the year).
  explicit RTCFncBlkDef(const char *name);
  /// The base part, then the class record: the field (its format is the
  /// stored one).
  explicit RTCFncBlkDef(pStreamReader &outer);

  /// The clock field shown, 0 to 8.
  int32_t Field = 0;

  int32_t GetType() const override { return kBlkRTC; }
  void Write(pStreamW &outer) const override;
  /// For index 0 to 8 the block shows that field: Field = index and Format
  /// becomes the field's format (no states). Other indexes change nothing.
  virtual void SelectRtcField(int32_t index);
};

/// The value format of clock field 0 to 8 ("Yr" 2000 to 2050 … "Sec" 0 to
/// 86400), format index 0; the default format outside.
ValueFormat RtcFieldFormat(int32_t index);
