// The simulation of the simple blocks: inputs and values that only hold a
// number (AI, CI, FI, AV, DV), outputs that copy their source (AO, DO), the
// two-input gates (AND, OR), the level detector (LVD), the analog and
// digital selectors (SEL, SELD), the interpolation table (TBL) and the text
// block (TXT).
#pragma once

#include "simulator/SimBlk.h"

#include <array>

/// AI: starts at the low end of its value format and then holds what is set
/// (it keeps no non-volatile value). CI and FI behave the same.
class AISimBlkImpl : public SimBlkImpl {
public:
  AISimBlkImpl(DeviceDef &device, int32_t index);
};
class CISimBlkImpl final : public AISimBlkImpl {
public:
  using AISimBlkImpl::AISimBlkImpl;
};
class FISimBlkImpl final : public AISimBlkImpl {
public:
  using AISimBlkImpl::AISimBlkImpl;
};

/// AV: starts at its initial value when it has one, else at the low end of
/// its value format; ClearNV returns it to the initial value (0.0 without).
class AVSimBlkImpl final : public SimBlkImpl {
public:
  AVSimBlkImpl(DeviceDef &device, int32_t index);
  void ClearNV() override;

private:
  float initialValue = 0.0f;
};

/// DV: starts at its initial state (1.0 for "ON") when it has one, else 0.0;
/// ClearNV returns it there.
class DVSimBlkImpl final : public SimBlkImpl {
public:
  DVSimBlkImpl(DeviceDef &device, int32_t index);
  void ClearNV() override;

private:
  float initialValue = 0.0f;
};

/// AO and DO: the value of the source block, unscaled.
class AOSimBlkImpl final : public SimBlkImpl {
public:
  AOSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimLinkInput source;
};

/// The two-input gates: 1.0 when both inputs (AND) or either input (OR) is
/// true, inverted on request; a failed read of either keeps the output.
class GateSimBlkImpl : public SimBlkImpl {
public:
  bool Execute(SimValues values) override;

protected:
  GateSimBlkImpl(DeviceDef &device, int32_t index, bool either);

private:
  SimInput inputA;
  SimInput inputB;
  bool invert;
  bool either_;
};
class ANDSimBlkImpl final : public GateSimBlkImpl {
public:
  ANDSimBlkImpl(DeviceDef &device, int32_t index) : GateSimBlkImpl(device, index, false) {}
};
class ORSimBlkImpl final : public GateSimBlkImpl {
public:
  ORSimBlkImpl(DeviceDef &device, int32_t index) : GateSimBlkImpl(device, index, true) {}
};

/// LVD: 1.0 while the input is strictly above the threshold.
class LVDSimBlkImpl final : public SimBlkImpl {
public:
  LVDSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimInput threshold;
  SimInput input;
  bool invert;
};

struct SimSelectorParams;

/// SEL: input A while the selector reads 0.0, else input B (swapped by the
/// selector's invert flag). SELD passes the truth of the chosen input.
class SELSimBlkImpl : public SimBlkImpl {
public:
  SELSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

protected:
  SELSimBlkImpl(DeviceDef &device, int32_t index, const SimSelectorParams &params);
  /// The chosen input's value; nothing when the selector or that input does
  /// not read.
  std::optional<float> Selected(SimValues values) const;

  SimInput inputA;
  SimInput inputB;
  SimLinkInput selector;
  bool invertSelector;
};
class SELDSimBlkImpl final : public SELSimBlkImpl {
public:
  SELDSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  bool invert;
};

/// TBL: the input looked up in the table points by linear interpolation,
/// held at the end points; without points, the input itself.
class TBLSimBlkImpl final : public SimBlkImpl {
public:
  static constexpr int32_t kMaxPoints = 128;
  struct Point {
    float x = 0.0f;
    float y = 0.0f;
  };

  TBLSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

  /// The table's value at x (points used in stored order).
  float Lookup(float x) const;
  int32_t PointCount() const { return pointCount; }

private:
  SimLinkInput input;
  int32_t pointCount = 0;
  std::array<Point, kMaxPoints> tablePoints{};
};

/// TXT: the value of its input; Execute answers true whenever that changes
/// the block's entry, so the device keeps the chosen text.
class TXTSimBlkImpl final : public SimBlkImpl {
public:
  TXTSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimLinkInput input;
};
