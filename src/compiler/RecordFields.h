// RecordFields: the fields block records are made of, and the records whose
// layout every image family shares. The families lay those records out
// field by field in the same order; only the widths differ: a block index
// of BlockRefSize() bytes (1 in the PIC18 and Revod images, 2 in the ESP32
// family's), value and time inputs of 5 bytes more, and state storage of
// StateRefSize() bytes (1, 2 or 4).
#pragma once

#include <cstdint>

class FncBlkDef;
class ProgImage;
struct FxOperand;
struct BlkInput;
struct BlkTimeInput;

class RecordFields {
public:
  /// A value input: {f32 constant, 1 when linked or unset, source block}
  /// (no block for a constant).
  void PutValueInput(int64_t at, const BlkInput &input);
  /// A time input: {f32 constant in seconds, the unit code when linked and 1
  /// when unset, source block}.
  void PutTimeInput(int64_t at, const BlkTimeInput &input);
  /// A digital input: the source block at refAt (no block for a constant)
  /// and the state byte at stateAt (255 when linked, else the constant's
  /// 0 or 1).
  void PutDigitalInput(int64_t refAt, int64_t stateAt, const BlkInput &input);
  /// A formula operand (5 bytes): its kind, then a constant as f32, or a
  /// scratch register or block index of BlockRefSize() bytes. Nothing for a
  /// missing operand.
  void PutFormulaOperand(int64_t at, const FxOperand *operand);

  /// Encodes the record of a block of the types every family lays out alike
  /// (AV, DV, SYS, RTC, LVD, SEL, SELD, AND, OR, TBL, DSP and CLK, and PID,
  /// PWM, PUL, CTR, TST and DLY with their state storage) at `at`; returns
  /// the record's length, or -1 for any other type.
  int32_t EncodeCommonRecord(int64_t at, FncBlkDef &block);

protected:
  ~RecordFields() = default;

  virtual ProgImage &RecordImage() = 0;
  virtual int32_t BlockRefSize() const = 0;
  virtual int32_t StateRefSize() const = 0;
  /// The index of the device's block of that name; the family's "no block"
  /// for a blank or unknown name (or null).
  virtual void PutBlockRef(int64_t at, const char *name) = 0;
  /// Hands out n bytes of the data area and writes where they start.
  virtual void PutState(int64_t at, int32_t bytes) = 0;
  /// The length of a record with state storage whose block is not of its
  /// type's class: the record's length, left zero, unless the family
  /// writes no record then.
  virtual int32_t MismatchedRecordLength(int32_t length) const { return length; }
};
