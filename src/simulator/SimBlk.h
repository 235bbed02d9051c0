// The simulation of one function block: the interface RtSimBlk that a
// simulated device runs, the common base SimBlkImpl every block class
// derives from, the records through which a block reads its parameters
// (SimInput, SimLinkInput, SimEdge, SimPulse), and the factory CreateSimBlk
// that picks the class by the block's type code.
//
// A simulated device holds one object per block of its definition and runs
// them in block order, pass after pass, over one array of floats: entry i is
// the value of block i. A block reads the values of the blocks it is wired to
// from that array and writes its own result into its entry. The objects keep
// no lock: the device calls them from one thread at a time.
//
// Writing a block class:
//   - derive from SimBlkImpl and call its constructor first; read the
//     block's own parameters from the definition (DefinitionAs<T>) and make
//     the input records there, once;
//   - begin Execute with `if (ExecuteManual(values)) return false;`, so a
//     block in manual keeps the value the user set and its timers and edge
//     detectors do not move;
//   - compute `output`, then `return SimBlkImpl::Execute(values);`, which
//     stores it at the block's entry (or return true after storing when a
//     non-volatile value changed, so the device saves it later);
//   - add the class to CreateSimBlk (SimBlkFactory.cpp) under its type code.
#pragma once

#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "blocks/FncBlkDef.h"

#include <cstdint>
#include <optional>
#include <span>

class DeviceDef;
struct BlkInput;

/// The values of a device's blocks, one float per block, in block order.
using SimValues = std::span<float>;

/// The value of a block that has none yet (bits 0xFCF0BDC2).
inline constexpr float kSimNoValue = -1e37f;

/// A float is true when it is not 0.0; the no-value marker counts as true.
inline bool SimTruth(float value) { return value != 0.0f; }
/// A digital result: exactly 1.0 or 0.0.
inline float SimDigital(bool on) { return on ? 1.0f : 0.0f; }
/// True for a NaN.
bool IsNaNFloat(float value);

/// The simulation of one block.
class RtSimBlk {
public:
  virtual ~RtSimBlk() = default;
  /// One pass: computes the block and stores its result in values. True when
  /// a non-volatile value changed (the device then saves later).
  virtual bool Execute(SimValues values) = 0;
  virtual void SetValue(float value) = 0;
  virtual float GetValue() = 0;
  /// The block's name (at most 63 characters).
  virtual const char *Name() = 0;
  /// The value to keep in the non-volatile file: true with the name and the
  /// value when the block keeps one.
  virtual bool GetNV(const char **name, float &value) = 0;
  /// A kept value handed back; true when the block keeps one (and took it).
  virtual bool SetNV(float value) = 0;
  virtual void SetManual(bool manual) = 0;
  /// The kept value is forgotten.
  virtual void ClearNV() = 0;
};

/// The base of the block classes. On its own it is the simulation of the
/// blocks without logic of their own (DI, PIR, DSP, SNP, SCAN, LCDADMIN,
/// LCDBRIGHTNESS and unknown codes): its output changes only through
/// SetValue, SetNV and ClearNV, and each pass stores it.
class SimBlkImpl : public RtSimBlk, public MsgBase {
public:
  static constexpr int kNameSize = 64;

  /// The block at index of device: its name and whether it is settable
  /// (the type's non-volatile flag, 0x10). A missing block leaves the name
  /// empty and the block settable.
  SimBlkImpl(DeviceDef &device, int32_t index);

  /// Stores output at the block's entry; false.
  bool Execute(SimValues values) override;
  void SetValue(float value) override { output = value; }
  float GetValue() override { return output; }
  const char *Name() override { return name; }
  bool GetNV(const char **outName, float &value) override;
  bool SetNV(float value) override;
  void SetManual(bool on) override { manual = on; }
  void ClearNV() override;

  int32_t ValueIndex() const { return valueIndex; }
  bool IsSettable() const { return settable; }
  bool IsManual() const { return manual; }

protected:
  /// What every block's Execute does first: in manual, only the base's
  /// store of output (true is returned and Execute returns false at once).
  bool ExecuteManual(SimValues values) {
    if (!manual)
      return false;
    SimBlkImpl::Execute(values);
    return true;
  }
  /// The definition of this block as its class (null when the device has no
  /// such block or it is of another class). Valid during construction.
  template <class T> T *DefinitionAs() { return dynamic_cast<T *>(definition_.get()); }
  const RefHolder<FncBlkDef> &Definition() const { return definition_; }

  int32_t valueIndex;
  float output = 0.0f;
  char name[kNameSize] = {};
  bool settable = true;
  bool manual = false;

private:
  RefHolder<FncBlkDef> definition_;
};

/// A block parameter from a BlkInput: a constant, or the value of the block
/// it is linked to.
class SimInput {
public:
  enum Kind : int32_t {
    kConstant = 0,     ///< the constant
    kNotConnected = 1, ///< an unlinked constant at or below -1e36
    kLinked = 2,       ///< the value at index
    kMissing = 3,      ///< linked to a block the device does not have
  };

  /// The input of device's block: linked (Dyn) to the block its source names
  /// ("--none--" names none, so it is missing), or its constant.
  SimInput(DeviceDef &device, const BlkInput &input);

  /// The value; nothing when the input is not connected, its block is
  /// missing, or its index lies outside values.
  std::optional<float> Read(SimValues values) const;
  /// Read, or fallback when it gives nothing.
  float ReadOr(SimValues values, float fallback) const { return Read(values).value_or(fallback); }

  Kind GetKind() const { return kind_; }
  int32_t Index() const { return index_; }
  float Constant() const { return constant_; }

private:
  float constant_ = 0.0f;
  int32_t index_ = -1;
  Kind kind_ = kConstant;
};

/// A reference to another block by name.
class SimLinkInput {
public:
  SimLinkInput(DeviceDef &device, const char *blockName);
  /// The block's value; nothing without the block.
  std::optional<float> Read(SimValues values) const;
  int32_t Index() const { return index_; }

private:
  int32_t index_ = -1;
};

/// An edge detector, rising or falling. The first reading never reports an
/// edge.
class SimEdge {
public:
  explicit SimEdge(bool falling) : falling_(falling), last_(!falling) {}
  /// True on the edge (rising: false to true; falling: true to false).
  bool Detect(bool x) {
    const bool edge = falling_ ? (last_ && !x) : (!last_ && x);
    last_ = x;
    return edge;
  }
  bool IsFalling() const { return falling_; }

private:
  bool falling_;
  bool last_;
};

/// A pulse output that may be inverted: 1.0 while its state differs from
/// invert.
class SimPulse {
public:
  explicit SimPulse(bool invert) : invert_(invert) {}
  void Set(bool state) { state_ = state; }
  bool State() const { return state_; }
  float Value() const { return SimDigital(state_ != invert_); }

private:
  bool invert_;
  bool state_ = false;
};

/// The simulation object of block index of device, of the class of its
/// type code (SimBlkImpl for the codes without a class of their own); owned
/// by the caller. The remote value blocks (14, 15, 36, 37) come from their
/// own factories; given here, they get the base class.
RtSimBlk *CreateSimBlk(DeviceDef &device, int32_t index);
