// The value, output, gate, level, selector, table and text blocks.
#include "simulator/SimValueBlks.h"

#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/GateFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "project/DeviceDef.h"
#include "simulator/SimBlkSupport.h"

#include <algorithm>

// Calculates the output of the simple blocks on each pass. The constructors turn a block's
// definition into inputs and flags once; the value blocks need no more than a starting output and
// keep the inherited Execute. The other blocks share one order in Execute: stop if manual mode
// handled the pass, read the inputs, assign the output only when the needed reads succeeded, and
// finish with the base Execute. A failed read therefore leaves the last output standing. The
// selectors share their input choice, and the table and text blocks add a lookup and a change
// check.
AISimBlkImpl::AISimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index) {
  if (Definition())
    output = Definition()->Format.GetMin();
}

// The low end of the format is only a start value and is not kept in initialValue. With a format
// from 10 and no initial value the block starts at 10, but ClearNV takes it to 0.0.
AVSimBlkImpl::AVSimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index) {
  if (Definition())
    output = Definition()->Format.GetMin();
  if (const AVFncBlkDef *def = DefinitionAs<AVFncBlkDef>(); def && def->UseInitial) {
    initialValue = def->InitialValue;
    output = initialValue;
  }
}

// A block that is not settable has no stored value to give up, so its output stays.
void AVSimBlkImpl::ClearNV() {
  if (settable)
    output = initialValue;
}

// The on/off state is stored as the number it puts out, so ClearNV can assign it directly. Without
// an initial state the output from the base constructor stays.
DVSimBlkImpl::DVSimBlkImpl(DeviceDef &device, int32_t index) : SimBlkImpl(device, index) {
  if (const DVFncBlkDef *def = DefinitionAs<DVFncBlkDef>(); def && def->UseInitial) {
    initialValue = SimDigital(def->InitialOn != 0);
    output = initialValue;
  }
}

void DVSimBlkImpl::ClearNV() {
  if (settable)
    output = initialValue;
}

namespace {

// The source named by an AO or a DO.
const char *OutputSourceOf(const RefHolder<FncBlkDef> &block) {
  // One class simulates both AO and DO, so both definitions are tried. A dynamic_cast of a null
  // pointer gives null, so a missing definition falls through to the final return.
  if (const auto *ao = dynamic_cast<const AOFncBlkDef *>(block.get()))
    return ao->Source.Text();
  if (const auto *dout = dynamic_cast<const DOFncBlkDef *>(block.get()))
    return dout->Source.Text();
  return nullptr;
}

} // namespace

AOSimBlkImpl::AOSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), source(device, OutputSourceOf(Definition())) {}

bool AOSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = source.Read(values))
    output = *x;
  return SimBlkImpl::Execute(values);
}

// The AND and OR definitions share the members of GateFncBlkDef; either_ alone tells the two
// simulations apart.
GateSimBlkImpl::GateSimBlkImpl(DeviceDef &device, int32_t index, bool either)
    : SimBlkImpl(device, index), inputA(device, SimParam(DefinitionAs<GateFncBlkDef>(), &GateFncBlkDef::InputA)),
      inputB(device, SimParam(DefinitionAs<GateFncBlkDef>(), &GateFncBlkDef::InputB)),
      invert(SimParam(DefinitionAs<GateFncBlkDef>(), &GateFncBlkDef::OutputEdge) != 0), either_(either) {}

bool GateSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  // Both inputs are read before they are combined. An OR with a true A still keeps its old output
  // when B does not read, as there is no short cut past the missing value.
  const std::optional<float> a = inputA.Read(values);
  const std::optional<float> b = inputB.Read(values);
  if (a && b) {
    const bool on = either_ ? (SimTruth(*a) || SimTruth(*b)) : (SimTruth(*a) && SimTruth(*b));
    // Comparing with the flag inverts the result exactly when the flag is set, so NAND and NOR
    // need no code of their own.
    output = SimDigital(on != invert);
  }
  return SimBlkImpl::Execute(values);
}

LVDSimBlkImpl::LVDSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), threshold(device, SimParam(DefinitionAs<LVDFncBlkDef>(), &LVDFncBlkDef::Threshold)),
      input(device, SimParam(DefinitionAs<LVDFncBlkDef>(), &LVDFncBlkDef::Input)),
      invert(SimParam(DefinitionAs<LVDFncBlkDef>(), &LVDFncBlkDef::OutputEdge) != 0) {}

bool LVDSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const std::optional<float> x = input.Read(values);
  const std::optional<float> level = threshold.Read(values);
  // An input equal to the threshold counts as not above it: 10 against 10 gives 0.0, or 1.0 when
  // inverted.
  if (x && level)
    output = SimDigital((*x > *level) != invert);
  return SimBlkImpl::Execute(values);
}

// SEL and SELD have the same inputs in two classes of their own.
struct SimSelectorParams {
  RefHolder<FncBlkDef> block; // keeps the selector's name alive
  BlkInput a = BlkInput::Linked();
  BlkInput b = BlkInput::Linked();
  const char *selector = "";
  bool invertSelector = false;
};

namespace {

// Copies what SEL and SELD have in common, so that one constructor can build the inputs of both.
// An index outside the device, or a block of another class, gives the defaults.
SimSelectorParams SelectorParamsOf(DeviceDef &device, int32_t index) {
  SimSelectorParams params;
  // The range has to be checked before GetBlock is called with the index.
  if (index < 0 || index >= device.BlockCount(63))
    return params;
  params.block = device.GetBlock(index);
  if (const auto *seld = dynamic_cast<const SELDFncBlkDef *>(params.block.get())) {
    params.a = seld->InputA;
    params.b = seld->InputB;
    params.selector = seld->Selector.Text();
    params.invertSelector = seld->SelectorEdge != 0;
  } else if (const auto *sel = dynamic_cast<const SELFncBlkDef *>(params.block.get())) {
    params.a = sel->InputA;
    params.b = sel->InputB;
    params.selector = sel->Selector.Text();
    params.invertSelector = sel->SelectorEdge != 0;
  }
  return params;
}

} // namespace

// The temporary parameters live until the delegated constructor has finished. Their block
// reference therefore keeps the selector's text valid while the selector input is built from it.
SELSimBlkImpl::SELSimBlkImpl(DeviceDef &device, int32_t index)
    : SELSimBlkImpl(device, index, SelectorParamsOf(device, index)) {}

SELSimBlkImpl::SELSimBlkImpl(DeviceDef &device, int32_t index, const SimSelectorParams &params)
    : SimBlkImpl(device, index), inputA(device, params.a), inputB(device, params.b),
      selector(device, params.selector), invertSelector(params.invertSelector) {}

// Reads only the input that is chosen, so a failed read of the other one has no effect on the
// result.
std::optional<float> SELSimBlkImpl::Selected(SimValues values) const {
  const std::optional<float> s = selector.Read(values);
  if (!s)
    return std::nullopt;
  // Anything but exactly 0.0 picks B, including negative numbers. A selector of 2.0 gives B, or A
  // when the selector is inverted.
  const bool chooseA = (*s == 0.0f) != invertSelector;
  return chooseA ? inputA.Read(values) : inputB.Read(values);
}

bool SELSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = Selected(values))
    output = *x;
  return SimBlkImpl::Execute(values);
}

SELDSimBlkImpl::SELDSimBlkImpl(DeviceDef &device, int32_t index)
    : SELSimBlkImpl(device, index),
      invert(SimParam(DefinitionAs<SELDFncBlkDef>(), &SELDFncBlkDef::OutputEdge) != 0) {}

bool SELDSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = Selected(values))
    output = SimDigital(SimTruth(*x) != invert);
  // Goes to the base class and not to the Execute of SEL, which would choose again and replace the
  // 1.0 or 0.0 with the plain input value.
  return SimBlkImpl::Execute(values);
}

TBLSimBlkImpl::TBLSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), input(device, SimParam(DefinitionAs<TBLFncBlkDef>(), &TBLFncBlkDef::Input).Text()) {
  if (const TBLFncBlkDef *def = DefinitionAs<TBLFncBlkDef>()) {
    // Points beyond the array's capacity are dropped from the end; the rest keep their stored
    // order, which Lookup relies on.
    const size_t count = std::min(def->Points.Points.size(), static_cast<size_t>(kMaxPoints));
    for (size_t i = 0; i < count; ++i)
      tablePoints[i] = {def->Points.Points[i].Input, def->Points.Points[i].Output};
    pointCount = static_cast<int32_t>(count);
  }
}

float TBLSimBlkImpl::Lookup(float x) const {
  // Has to come first: with no points the index of the last one would be -1.
  if (pointCount == 0)
    return x;
  const Point &first = tablePoints[0];
  const Point &last = tablePoints[static_cast<size_t>(pointCount - 1)];
  if (x <= first.x)
    return first.y;
  if (x >= last.x)
    return last.y;
  for (int32_t i = 1; i < pointCount; ++i) {
    const Point &hi = tablePoints[static_cast<size_t>(i)];
    // Takes the first stored point at or above x. For points that are numbers, the one before it
    // is below x, so the divisor is greater than 0 even where two points share an x. With (0,0),
    // (10,100), (10,300), (20,400), x = 10 stops at 100, and x = 15 gives 300 + 5 * 100 / 10 =
    // 350.
    if (hi.x >= x) {
      const Point &lo = tablePoints[static_cast<size_t>(i - 1)];
      return lo.y + (x - lo.x) * (hi.y - lo.y) / (hi.x - lo.x);
    }
  }
  // Only a NaN input (or NaN points) finds no segment: the last point holds.
  return last.y;
}

bool TBLSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = input.Read(values))
    output = Lookup(*x);
  return SimBlkImpl::Execute(values);
}

TXTSimBlkImpl::TXTSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index),
      input(device, SimParam(DefinitionAs<TXTFncBlkDef>(), &TXTFncBlkDef::Input).Source.Text()) {}

bool TXTSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = input.Read(values))
    output = *x;
  // Compared before the base Execute runs, while the entry still holds the value of the previous
  // pass. The answer of the base class is dropped in favour of this one.
  const bool changed = SimEntry(values, valueIndex) != output;
  SimBlkImpl::Execute(values);
  return changed;
}
