// The simulation of the blocks that measure time: the counter (CTR), the
// on/off delay (DLY), the pulse (PUL), pulse-width modulation (PWM), the
// thermostat (TST) and the PID loop. Each measures the time between its own
// passes on the run-time clock and counts it towards its delays, pulses,
// cycles and integral, so a simulation runs in real time whatever the pass
// rate. In manual nothing of theirs advances: the next automatic pass counts
// the time spent in manual.
#pragma once

#include "simulator/SimBlk.h"
#include "simulator/SimBlkSupport.h"

/// CTR: counts the edges of one block's value and restarts from 0.0 on the
/// edges of another's. Keeps its count only with "Non-Volatile" set.
class CTRSimBlkImpl final : public SimBlkImpl {
public:
  CTRSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimLinkInput countInput;
  SimLinkInput resetInput;
  SimEdge countEdge;
  SimEdge resetEdge;
};

/// DLY: follows its input once the input has held its new state for longer
/// than the delay of that direction.
class DLYSimBlkImpl final : public SimBlkImpl {
public:
  DLYSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimInput input;
  SimInput onDelay;
  SimInput offDelay;
  int32_t onUnits;
  int32_t offUnits;
  bool invert;
  float timer = 0.0f;
  SimStopWatch watch;
};

/// PUL: a pulse of the set width from each edge of the input; a new edge
/// during the pulse starts it again.
class PULSimBlkImpl final : public SimBlkImpl {
public:
  PULSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimInput input;
  SimInput width;
  int32_t widthUnits;
  SimEdge slopeEdge;
  SimPulse pulse;
  SimStopWatch watch;
};

/// PWM: on for the input's per cent of each cycle.
class PWMSimBlkImpl final : public SimBlkImpl {
public:
  PWMSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimInput input;
  SimInput cycle;
  int32_t cycleUnits;
  bool invert;
  double onTime = 0.0;
  double offTime = 0.0;
  SimStopWatch watch;
};

/// TST: switches on when the input passes the set point by the on dead
/// band, off when it falls back by the off dead band, each after the
/// hysteresis time has added up.
class TSTSimBlkImpl final : public SimBlkImpl {
public:
  TSTSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

private:
  SimInput input;
  SimInput setPoint;
  SimInput deadbandOn;
  SimInput deadbandOff;
  SimInput hysteresis;
  SimInput action;
  int32_t hysteresisUnits;
  bool invert;
  float timer = 0.0f;
  SimStopWatch watch;
};

/// The running terms of a PID loop.
struct PidTerms {
  float integral = 0.0f;
  float lastError = 0.0f;
  float derivative = 0.0f;
};

/// PID: an output of 0 to 100 % from the error between process value and
/// set point, with dead bands, a rate limit, and a ramp of its ceiling over
/// the ramp time after the loop is enabled.
class PIDSimBlkImpl final : public SimBlkImpl {
public:
  PIDSimBlkImpl(DeviceDef &device, int32_t index);
  bool Execute(SimValues values) override;

  const PidTerms &Terms() const { return terms; }

private:
  SimInput pv;
  SimInput setPoint;
  SimInput proportional;
  SimInput integral;
  SimInput derivative;
  SimInput deadbandInc;
  SimInput deadbandDec;
  SimInput rampRate;
  SimInput enable;
  SimInput action;
  SimStopWatch watch;
  PidTerms terms;
  bool active = false;
  float rampTime = 0.0f;
  float rampLeft = 0.0f;
};
