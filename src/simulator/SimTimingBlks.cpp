// The counter, delay, pulse, pulse-width, thermostat and PID blocks.
#include "simulator/SimTimingBlks.h"

#include "blocks/CTRFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"

#include <algorithm>

// Runs the counting, timing and control blocks of a simulated device, one pass per Execute call.
// Constructors bind a definition's parameters to inputs; Execute then lets ExecuteManual take the
// pass if it will, reads the inputs from the shared values, works out the output and ends in
// SimBlkImpl::Execute. What must last between passes sits in edge detectors, timers and the
// block's own entry in values, from which several blocks take their present state. The timed
// blocks measure real time with a watch, so their results depend on the time between passes and
// not on the number of passes.
CTRSimBlkImpl::CTRSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), countInput(device, SimParam(DefinitionAs<CTRFncBlkDef>(), &CTRFncBlkDef::Count).Text()),
      resetInput(device, SimParam(DefinitionAs<CTRFncBlkDef>(), &CTRFncBlkDef::Reset).Text()),
      countEdge(SimParam(DefinitionAs<CTRFncBlkDef>(), &CTRFncBlkDef::CountEdge) != 0),
      resetEdge(SimParam(DefinitionAs<CTRFncBlkDef>(), &CTRFncBlkDef::ResetEdge) != 0) {
  if (const CTRFncBlkDef *def = DefinitionAs<CTRFncBlkDef>())
    settable = def->NonVolatile != 0;
}

// Counts from the block's entry in values and not from its last output, so a value put there by
// other means is carried on: with 7 in the entry, a count edge gives 8. A reset edge in the same
// pass is handled later and wins, giving 0. The result is true only for a non-volatile counter
// whose value changes in this pass.
bool CTRSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  if (std::optional<float> x = countInput.Read(values)) {
    if (countEdge.Detect(SimTruth(*x)))
      output = SimEntry(values, valueIndex) + 1.0f;
    // The reset is looked at only while the count input reads.
    if (std::optional<float> y = resetInput.Read(values))
      if (resetEdge.Detect(SimTruth(*y)))
        output = 0.0f;
  }
  // Compared before the base Execute runs, while the entry still holds the old value.
  const bool changed = settable && SimEntry(values, valueIndex) != output;
  SimBlkImpl::Execute(values);
  return changed;
}

DLYSimBlkImpl::DLYSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), input(device, SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::Input)),
      onDelay(device, SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::OnDelay)),
      offDelay(device, SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::OffDelay)),
      onUnits(SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::OnDelay).Unit),
      offUnits(SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::OffDelay).Unit),
      invert(SimParam(DefinitionAs<DLYFncBlkDef>(), &DLYFncBlkDef::OutputEdge) != 0) {}

// Passes the input on only after it has differed from the present state for long enough, with
// separate delays for switching on and off. If the input cannot be read, the timer and the output
// stay as they are.
bool DLYSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  // Read even when the input turns out unreadable, so that such a gap is not added to the timer
  // later.
  const auto dt = static_cast<float>(watch.Seconds(true));
  if (std::optional<float> v = input.Read(values)) {
    const float on = SimTimeSeconds(onDelay.ReadOr(values, 0.0f), onUnits);
    const float off = SimTimeSeconds(offDelay.ReadOr(values, 0.0f), offUnits);
    // Comparing with invert turns the stored value back into the logical state, and the same
    // comparison applies it again on output. With invert set, a stored 1 means off, and switching
    // on then writes 0.
    const bool state = SimTruth(SimEntry(values, valueIndex)) != invert;
    // The input must hold the other state for longer than the delay of
    // that direction; one pass back in the present state starts again.
    if (SimTruth(*v) != state) {
      timer += dt;
      // The delay is that of the coming change, so the off delay counts while the block is on. It
      // must be exceeded: with 2 s and passes 0.5 s apart, the fourth reaches 2.0 and the fifth
      // switches.
      if (timer > (state ? off : on)) {
        output = SimDigital(!state != invert);
        timer = 0.0f;
      }
    } else {
      timer = 0.0f;
    }
  }
  return SimBlkImpl::Execute(values);
}

PULSimBlkImpl::PULSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), input(device, SimParam(DefinitionAs<PULFncBlkDef>(), &PULFncBlkDef::Input)),
      width(device, SimParam(DefinitionAs<PULFncBlkDef>(), &PULFncBlkDef::PulseWidth)),
      widthUnits(SimParam(DefinitionAs<PULFncBlkDef>(), &PULFncBlkDef::PulseWidth).Unit),
      slopeEdge(SimParam(DefinitionAs<PULFncBlkDef>(), &PULFncBlkDef::Slope) != 0),
      pulse(SimParam(DefinitionAs<PULFncBlkDef>(), &PULFncBlkDef::Shape) != 0) {}

// An edge starts the pulse, and another one during the pulse starts its time again: with a width
// of 2 s and edges at 0 and 1.5 s, it ends at the first pass from 3.5 s on. The width is read anew
// each pass, so a change affects a running pulse too. If either input is unreadable, no edge is
// looked for and the output holds.
bool PULSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const std::optional<float> x = input.Read(values);
  const std::optional<float> w = width.Read(values);
  if (x && w) {
    if (slopeEdge.Detect(SimTruth(*x))) {
      pulse.Set(true);
      watch.Restart();
    } else if (pulse.State() && watch.Seconds() >= SimTimeSeconds(*w, widthUnits)) {
      pulse.Set(false);
    }
    output = pulse.Value();
  }
  return SimBlkImpl::Execute(values);
}

PWMSimBlkImpl::PWMSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), input(device, SimParam(DefinitionAs<PWMFncBlkDef>(), &PWMFncBlkDef::Input)),
      cycle(device, SimParam(DefinitionAs<PWMFncBlkDef>(), &PWMFncBlkDef::CycleTime)),
      cycleUnits(SimParam(DefinitionAs<PWMFncBlkDef>(), &PWMFncBlkDef::CycleTime).Unit),
      invert(SimParam(DefinitionAs<PWMFncBlkDef>(), &PWMFncBlkDef::OutputEdge) != 0) {}

// Alternates on and off phases whose lengths come from the present duty and cycle time. A 10 s
// cycle at 30 % stays on until 3 s have passed and off until more than 7 s have. Both inputs are
// read each pass, so a new duty already applies to the phase under way.
bool PWMSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const std::optional<float> p = input.Read(values);
  const std::optional<float> c = cycle.Read(values);
  if (p && c) {
    const double cycleSeconds = SimTimeSeconds(*c, cycleUnits);
    const double duty = *p;
    bool on = SimTruth(SimEntry(values, valueIndex)) != invert;
    // Read only once both inputs are there, so time spent without them counts towards the phase at
    // the next good pass.
    const double dt = watch.Seconds(true);
    // The on phase ends at its share of the cycle, the off phase after more
    // than its share; 100 % never goes off and 0 % never comes on.
    if (on) {
      onTime += dt;
      if (onTime >= cycleSeconds * duty / 100.0) {
        // At 100 % or more the on phase simply begins again; the off branch does the same at 0 %
        // or less.
        on = duty >= 100.0;
        onTime = offTime = 0.0;
      }
    } else {
      offTime += dt;
      if (offTime > cycleSeconds * (100.0 - duty) / 100.0) {
        on = duty > 0.0;
        onTime = offTime = 0.0;
      }
    }
    output = SimDigital(on != invert);
  }
  return SimBlkImpl::Execute(values);
}

TSTSimBlkImpl::TSTSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), input(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::Input)),
      setPoint(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::SetPoint)),
      deadbandOn(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::DeadbandOn)),
      deadbandOff(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::DeadbandOff)),
      hysteresis(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::Hysteresis)),
      action(device, SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::Action)),
      hysteresisUnits(SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::Hysteresis).Unit),
      invert(SimParam(DefinitionAs<TSTFncBlkDef>(), &TSTFncBlkDef::OutputEdge) != 0) {}

bool TSTSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const auto dt = static_cast<float>(watch.Seconds(true));
  const std::optional<float> x = input.Read(values);
  const std::optional<float> s = setPoint.Read(values);
  if (x && s) {
    const float dbOn = deadbandOn.ReadOr(values, 0.0f);
    const float dbOff = deadbandOff.ReadOr(values, 0.0f);
    const float hold = SimTimeSeconds(hysteresis.ReadOr(values, 0.0f), hysteresisUnits);
    const bool direct = SimTruth(action.ReadOr(values, 0.0f));
    // Positive when output is called for: direct action wants it above the set point, as in
    // cooling, and reverse action below it, as in heating.
    const float diff = direct ? *x - *s : *s - *x;
    const bool state = SimTruth(SimEntry(values, valueIndex)) != invert;
    // The timer is not cleared when the condition lapses: time beyond the
    // dead band adds up over separate spells until the output switches.
    if (state ? -diff >= dbOff : diff >= dbOn) {
      timer += dt;
      if (timer > hold) {
        output = SimDigital(!state != invert);
        timer = 0.0f;
      }
    }
  }
  return SimBlkImpl::Execute(values);
}

PIDSimBlkImpl::PIDSimBlkImpl(DeviceDef &device, int32_t index)
    : SimBlkImpl(device, index), pv(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::PV)),
      setPoint(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::SetPoint)),
      proportional(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::Proportional)),
      integral(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::Integral)),
      derivative(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::Derivative)),
      deadbandInc(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::DeadbandUp)),
      deadbandDec(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::DeadbandDown)),
      rampRate(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::RampRate)),
      enable(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::RampEnable)),
      action(device, SimParam(DefinitionAs<PIDFncBlkDef>(), &PIDFncBlkDef::Action)) {
  // Kept in seconds to match the watch, so 2 minutes become 120.
  if (const PIDFncBlkDef *def = DefinitionAs<PIDFncBlkDef>())
    rampTime = def->RampInMinutes ? def->RampTime * 60.0f : def->RampTime;
}

// Works out a control output from 0 to 100. All seven inputs read first must be there; if one is
// missing, the output, the terms and the watch are left alone. The action and enable inputs have
// defaults instead, so a controller without a readable enable runs.
bool PIDSimBlkImpl::Execute(SimValues values) {
  if (ExecuteManual(values))
    return false;
  const std::optional<float> PV = pv.Read(values);
  const std::optional<float> SP = setPoint.Read(values);
  const std::optional<float> Kp = proportional.Read(values);
  const std::optional<float> Ki = integral.Read(values);
  const std::optional<float> Kd = derivative.Read(values);
  const std::optional<float> DBi = deadbandInc.Read(values);
  const std::optional<float> DBd = deadbandDec.Read(values);
  if (!PV || !SP || !Kp || !Ki || !Kd || !DBi || !DBd)
    return SimBlkImpl::Execute(values);

  const auto dt = static_cast<float>(watch.Seconds(true));
  const float err = SimTruth(action.ReadOr(values, 0.0f)) ? *PV - *SP : *SP - *PV;
  const bool enabled = SimTruth(enable.ReadOr(values, 1.0f));
  // Disabling clears the terms and the output, so that nothing of the old run carries over;
  // enabling starts the ramp from its full time.
  if (active && !enabled) {
    active = false;
    terms = PidTerms{};
    output = 0.0f;
  } else if (!active && enabled) {
    active = true;
    rampLeft = rampTime;
  }
  // The sign of the error picks the dead band. Inside it the output holds, the integral does not
  // grow and the ramp does not advance.
  const bool inDeadband = err >= 0.0f ? err <= *DBi : -err <= *DBd;
  if (active && !inDeadband) {
    const float P = err * *Kp;
    // Held to the output's own range, so that a long-lasting error cannot pile up a sum that takes
    // long to undo: 99 plus 5 * 1 s * 0.5 stops at 100.
    terms.integral = SimLimit(terms.integral + err * dt * *Ki, 0.0f, 100.0f);
    // Two passes within the clock's resolution give no slope: the
    // derivative keeps its previous value rather than divide by zero.
    if (dt > 0.0f)
      terms.derivative = *Kd * (err - terms.lastError) / dt * 0.1f + terms.derivative * 0.9f;
    // Kept for the next slope, of which only a tenth enters the derivative beside nine tenths of
    // the old one. With Kd 1, an error rising by 2 in 1 s adds 0.2, then 0.18 a second later if it
    // stays put.
    terms.lastError = err;
    float r = P + terms.integral + terms.derivative;
    if (std::optional<float> rate = rampRate.Read(values)) {
      const float cur = SimEntry(values, valueIndex);
      // The most the output may move in this pass: from 40 towards 70 at a rate of 5 over 2 s it
      // gets to 50. Without a readable rate there is no such limit.
      const float step = *rate * dt;
      if (r > cur)
        r = cur + std::min(r - cur, step);
      else if (r < cur)
        r = cur - std::min(cur - r, step);
    }
    r = SimLimit(r, 0.0f, 100.0f);
    // Scales the output up from 0 after enabling: with a ramp of 60 s and 45 s left, a quarter of
    // r goes out. A ramp time of 0 never enters here, which also keeps the division from meeting a
    // zero.
    if (rampLeft > 0.0f) {
      r = r * (rampTime - rampLeft) / rampTime;
      rampLeft -= dt;
    }
    output = r;
  }
  return SimBlkImpl::Execute(values);
}
