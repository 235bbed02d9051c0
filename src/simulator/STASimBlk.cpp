// The staging block.
#include "simulator/STASimBlk.h"

#include "blocks/STAFncBlkDef.h"
#include "runtime/RTClock.h"

#include <cmath>
#include <limits>

namespace {

// x × 100 + 0.5 truncated toward zero, held within the int32 range (a NaN
// gives 0).
int32_t StagingHundredths(double x) {
  // Adding 0.5 before truncating rounds positive values to the nearest hundredth: 66.667 gives
  // 6667.2 and so 6667.
  const double v = x * 100.0 + 0.5;
  // A NaN is caught first because both range checks below are false for it, and casting it to
  // int32_t is undefined.
  if (!(v == v))
    return 0;
  if (v >= 2147483647.0)
    return std::numeric_limits<int32_t>::max();
  if (v <= -2147483648.0)
    return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(v);
}

// A per-cent input as the staging reads it: one that cannot be read counts
// as 0, and so does one without a usable value (the no-value marker of a
// source not yet computed or not yet resolved, a NaN, an infinity).
float StagingPercent(const SimInput &input, SimValues values) {
  const float v = input.ReadOr(values, 0.0f);
  return v == kSimNoValue || !std::isfinite(v) ? 0.0f : v;
}

double StagingSeconds(FILETIME from, FILETIME to) {
  // The difference is taken as signed, so a clock that was set back gives a negative time and not
  // a huge one.
  return (static_cast<double>(static_cast<int64_t>(to - from))) / static_cast<double>(kFileTimeTicksPerSecond);
}

FILETIME StagingNow() { return static_cast<FILETIME>(GetRTClock().UtcNow()); }

} // namespace

STASimBlkImpl::STASimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), demand(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::Demand)),
      onDelay(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::OnDelay)),
      onDelayUnit(SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::OnDelay).Unit),
      offDelay(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::OffDelay)),
      offDelayUnit(SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::OffDelay).Unit),
      deadbandOn(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::DeadbandOn)),
      deadbandOff(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::DeadbandOff)),
      maxCycle(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::MaxStageCycle)),
      maxCycleUnit(SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::MaxStageCycle).Unit),
      reset(device, SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::Reset).Text()),
      resetEdge(SimParam(DefinitionAs<STAFncBlkDef>(), &STAFncBlkDef::ResetEdge) != 0) {
  if (const STAFncBlkDef *def = DefinitionAs<STAFncBlkDef>()) {
    for (int i = 0; i < StagingState::kStages; ++i) {
      const auto at = static_cast<size_t>(i);
      // Only a configured stage gets an enable input and counts in configuredCount, the divisor in
      // Capacity. A stage without that input reads as disabled and so is not picked for a start.
      if (def->StageOption[at]) {
        enable[at].emplace(device, def->StageEnable[at]);
        ++configuredCount;
      }
      weight[at].emplace(device, def->StageWeight[at]);
    }
  }
  passTimer.Restart();
  // The delays and the rotation cycle count from construction. With the times left at 0, the
  // delays would seem long over at the first pass.
  ResetStages(StagingNow());
}

RtSimBlk *CreateSTASimBlk(DeviceDef &device, int32_t index) { return new STASimBlkImpl(device, index); }

STASimBlkImpl::Reading STASimBlkImpl::Read(SimValues values) const {
  Reading r;
  r.demand = StagingHundredths(StagingPercent(demand, values));
  r.deadbandOn = StagingHundredths(StagingPercent(deadbandOn, values));
  r.deadbandOff = StagingHundredths(StagingPercent(deadbandOff, values));
  r.onDelay = SimTimeSeconds(onDelay.ReadOr(values, 0.0f), onDelayUnit);
  r.offDelay = SimTimeSeconds(offDelay.ReadOr(values, 0.0f), offDelayUnit);
  r.maxCycle = SimTimeSeconds(maxCycle.ReadOr(values, 0.0f), maxCycleUnit);
  for (size_t i = 0; i < r.enabled.size(); ++i) {
    // A NaN is not 0.0, so it enables.
    const std::optional<float> v = enable[i] ? enable[i]->Read(values) : std::nullopt;
    // An enable that cannot be read keeps its stage off. The no-value marker differs from 0.0, so
    // it enables.
    r.enabled[i] = v && *v != 0.0f;
  }
  return r;
}

double STASimBlkImpl::WeightFactor(SimValues values, int stage) const {
  const auto at = static_cast<size_t>(stage);
  const std::optional<float> w = weight[at] ? weight[at]->Read(values) : std::nullopt;
  // A weight of 2 gives 0.5, so the stage gathers run time at half speed and is preferred for
  // starts. A missing weight, 0 or a negative one counts as 1, which also avoids a division by
  // zero.
  if (w && (*w > 0.0f || std::isnan(*w)))
    return 1.0 / static_cast<double>(*w);
  return 1.0;
}

int32_t STASimBlkImpl::Capacity(int32_t n) const {
  if (configuredCount == 0)
    return 0;
  // The share is of the configured stages, enabled or not: 1 of 4 gives 2500, 2 of 3 gives 6667.
  const float share = static_cast<float>(n * 100) / static_cast<float>(configuredCount);
  return StagingHundredths(share);
}

int32_t STASimBlkImpl::Running(const StagingState &s) {
  int32_t n = 0;
  for (uint8_t on : s.on)
    n += on ? 1 : 0;
  return n;
}

bool STASimBlkImpl::StageUpNeeded(const Reading &r) const {
  // In 64 bits: a demand or dead band held at an end of the int32 range
  // must not wrap round.
  const int64_t p = Capacity(Running(state));
  // Without a dead band the comparison is strict, or two of four stages at a demand of 50 % would
  // call for a third. With one, equality is enough: a dead band of 10 % starts the third stage at
  // 60 %, as 5000 <= 6000 - 1000.
  return r.deadbandOn <= 0 ? p < r.demand : p <= int64_t{r.demand} - r.deadbandOn;
}

bool STASimBlkImpl::StageDownNeeded(const Reading &r) const {
  const int32_t running = Running(state);
  // A demand of 0 or less stops stages whatever the dead band off says.
  if (r.demand <= 0 && running > 0)
    return true;
  if (Capacity(running) <= r.demand)
    return false;
  // The stages left after a stop must still cover the demand plus the dead band. With one of four
  // running at a demand of 10 %, 0 >= 1000 fails, so the last stage stays on.
  return Capacity(running - 1) >= int64_t{r.demand} + r.deadbandOff;
}

// Ties go to the lowest stage: a later candidate wins only when strictly
// smaller (start) or strictly larger (stop).
int STASimBlkImpl::PickStart(const StagingState &s, const Reading &r) {
  int pick = -1;
  for (int i = 0; i < StagingState::kStages; ++i) {
    const auto at = static_cast<size_t>(i);
    if (s.on[at] || !r.enabled[at])
      continue;
    if (pick < 0 || s.weightedRunTime[at] < s.weightedRunTime[static_cast<size_t>(pick)])
      pick = i;
  }
  return pick;
}

int STASimBlkImpl::PickStop(const StagingState &s) {
  int pick = -1;
  for (int i = 0; i < StagingState::kStages; ++i) {
    const auto at = static_cast<size_t>(i);
    if (!s.on[at])
      continue;
    if (pick < 0 || s.weightedRunTime[at] > s.weightedRunTime[static_cast<size_t>(pick)])
      pick = i;
  }
  return pick;
}

void STASimBlkImpl::StageUp(const Reading &r, FILETIME now) {
  if (StagingSeconds(lastStageOn, now) < r.onDelay)
    return;
  if (const int stage = PickStart(state, r); stage >= 0)
    state.on[static_cast<size_t>(stage)] = 1;
  // The times move even when PickStart finds no stage, so the next attempt waits the on delay
  // again.
  lastStageOn = now;
  lastChange = now;
}

bool STASimBlkImpl::StageDown(const Reading &r, FILETIME now) {
  if (StagingSeconds(lastStageOff, now) < r.offDelay)
    return false;
  if (const int stage = PickStop(state); stage >= 0)
    state.on[static_cast<size_t>(stage)] = 0;
  lastStageOff = now;
  lastChange = now;
  // True means that the off delay has passed, which lets Execute go on to the start of a rotation
  // in the same pass.
  return true;
}

bool STASimBlkImpl::RotationDue(const Reading &r, FILETIME now) const {
  if (r.maxCycle == 0)
    return false;
  bool idleEnabled = false;
  for (size_t i = 0; i < r.enabled.size(); ++i)
    idleEnabled = idleEnabled || (r.enabled[i] && !state.on[i]);
  if (!idleEnabled)
    return false;
  if (StagingSeconds(lastChange, now) < r.maxCycle)
    return false;
  // Would a stop and then a start swap a stage?
  StagingState copy = state;
  // The stage stopped in the copy is a candidate for the start again. If it still has the least
  // run time it is picked straight back, the copy equals state and no rotation is due.
  if (const int stop = PickStop(copy); stop >= 0)
    copy.on[static_cast<size_t>(stop)] = 0;
  if (const int start = PickStart(copy, r); start >= 0)
    copy.on[static_cast<size_t>(start)] = 1;
  return copy.on != state.on;
}

void STASimBlkImpl::ResetStages(FILETIME now) {
  output = 0.0f;
  passTimer.Restart();
  state = StagingState();
  // All three times restart, so the first start after a reset waits the full on delay.
  lastStageOn = now;
  lastStageOff = now;
  lastChange = now;
}

bool STASimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const double dt = passTimer.Seconds(true);
  const FILETIME now = StagingNow();
  // Run time is credited before any stage changes, so the time since the last pass goes to the
  // stages that ran during it.
  for (int i = 0; i < StagingState::kStages; ++i) {
    const auto at = static_cast<size_t>(i);
    if (state.on[at])
      state.weightedRunTime[at] += WeightFactor(values, i) * dt;
  }
  const Reading r = Read(values);
  // A disabled stage stops at once, without waiting for the off delay.
  for (size_t i = 0; i < r.enabled.size(); ++i)
    if (!r.enabled[i])
      state.on[i] = 0;

  // One branch at most is taken per pass, with the reset first, so a reset pass starts nothing.
  // Rotation comes last, when the demand asks for no change; if the on delay has not passed, only
  // its stop takes place in this pass.
  const std::optional<float> resetValue = reset.Read(values);
  if (resetValue && resetEdge.Detect(SimTruth(*resetValue)))
    ResetStages(now);
  else if (StageUpNeeded(r))
    StageUp(r, now);
  else if (StageDownNeeded(r))
    StageDown(r, now);
  else if (RotationDue(r, now) && StageDown(r, now))
    StageUp(r, now);

  // Stages 1 and 3 give 1 + 4 = 5. Sixteen bits reach 65535 at most, which a float holds exactly.
  uint32_t mask = 0;
  for (size_t i = 0; i < state.on.size(); ++i)
    if (state.on[i])
      mask |= 1u << i;
  output = static_cast<float>(mask);
  return SimBlkImpl::Execute(values);
}
