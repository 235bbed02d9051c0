// Test fixtures of the Revod builder: a controller with its internal
// device and a field comm holding a device with one block of every encoded
// type, display entries and physical inputs, and a neighbour that reads it
// back, so that every device reads points of the other.
#pragma once

#include "base/NameList.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/LVDFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/PWMFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DisplayParmList.h"

#include <cstring>

namespace revodfixtures {

// Wraps the new block in a holder, gives it to the device and returns the raw pointer. Callers go
// on writing fields through that pointer after the temporary holder is gone, so this relies on the
// device keeping its own reference.
template <class T> T *Add(DeviceDef &device, T *block) {
  device.AddBlock(RefHolder<FncBlkDef>(block));
  return block;
}

// An input that follows another block by name. The constant is 0 and the encoded record shows it
// as such, with the reference flag set to 1.
inline BlkInput Linked(const char *source) { return BlkInput(source, true, 0); }

// A remote value found by point name. The name is looked up when an image is built, not here, so
// the point may be added to the other device later.
inline RAVFncBlkDef *RemoteByName(const char *name, const char *comm, int32_t address, const char *point) {
  auto *rv = new RAVFncBlkDef(name);
  std::strcpy(rv->Source.Comm, comm);
  rv->Source.DevAddr = address;
  rv->Source.Name = point;
  return rv;
}

// A remote value read by register over RS485, on the comm "field" in each case. Registers count
// from 1 here: register 40 ends up as 39 (0x27) in a version 14 image.
inline RAVFncBlkDef *RemoteByRegister(const char *name, int32_t address, int32_t reg, int32_t function) {
  auto *rv = new RAVFncBlkDef(name);
  rv->Source.Transport = RemoteSource::kModbusRS485;
  std::strcpy(rv->Source.Comm, "field");
  rv->Source.DevAddr = address;
  rv->Source.Register = reg;
  rv->Source.FuncCode = function;
  return rv;
}

// Blocks every builder's plant holds alike.
inline PWMFncBlkDef *AddPlantPwm(DeviceDef &d) {
  auto *pwm = Add(d, new PWMFncBlkDef("Pwm"));
  pwm->Input = Linked("Loop");
  // Two minutes, which the record stores as 120 seconds.
  pwm->CycleTime = BlkTimeInput(nullptr, false, 2, BlkTimeInput::kMinutes);
  pwm->OutputEdge = 1;
  return pwm;
}

inline LVDFncBlkDef *AddPlantLvd(DeviceDef &d) {
  auto *lvd = Add(d, new LVDFncBlkDef("Lvd"));
  lvd->Input = Linked("Tint");
  // A constant operand: the record carries 25 itself and refers to no block.
  lvd->Threshold = BlkInput::Constant(25);
  return lvd;
}

inline CTRFncBlkDef *AddPlantCtr(DeviceDef &d) {
  auto *ctr = Add(d, new CTRFncBlkDef("Ctr"));
  // Count and Reset hold block names rather than inputs, so they can only point at blocks and
  // never carry a constant.
  ctr->Count = "Door";
  ctr->CountEdge = 1;
  ctr->Reset = "MODE"; // letter case aside
  return ctr;
}

inline SELDFncBlkDef *AddPlantSeld(DeviceDef &d) {
  auto *seld = Add(d, new SELDFncBlkDef("Seld"));
  seld->InputA = Linked("Door");
  // A constant on a digital input is stored as a state byte, here 1, while the linked input beside
  // it stores state 255 and a block index.
  seld->InputB = BlkInput::Constant(1);
  seld->Selector = "Mode";
  seld->OutputEdge = 1;
  return seld;
}

inline ANDFncBlkDef *AddPlantAnd(DeviceDef &d) {
  auto *gate = Add(d, new ANDFncBlkDef("And"));
  gate->InputA = Linked("Door");
  gate->InputB = BlkInput::Constant(1);
  return gate;
}

inline TBLFncBlkDef *AddPlantTbl(DeviceDef &d) {
  auto *tbl = Add(d, new TBLFncBlkDef("Tbl"));
  tbl->Input = "Tint";
  // One point per line, as x and y. The third line becomes point 2 of the record, with x 100 and y
  // 40.
  tbl->Points.Parse("0, 10\n50, 20\n100, 40\n");
  return tbl;
}

/// The plant: controller "Plant" with its internal device (holding the AV
/// "Setpoint") and the comm "field" with Main (model 5, address 1) and Peer
/// (model 5, address 2).
struct Plant {
  // The controller holds the comms and devices that the two raw pointers below refer to, so these
  // are valid only as long as the plant lives.
  RefHolder<ControllerDef> controller;
  CommDef *field = nullptr;
  DeviceDef *internal = nullptr;
  RefHolder<DeviceDef> main;
  RefHolder<DeviceDef> peer;

  // Main and Peer are filled one after the other although each names points of the other. This
  // works because names are resolved only when an image is compiled, by which time both devices
  // sit on the comm.
  Plant() {
    controller = CreateControllerDef(kControllerNetwork, false, "Plant");
    internal = controller->GetComm(0)->GetDevice(0);
    // Added ahead of "Setpoint" so that the two internal points have different block indexes and a
    // mix-up would show.
    Add(*internal, new AVFncBlkDef("Spare"));
    Add(*internal, new AVFncBlkDef("Setpoint"));
    RefHolder<CommDef> comm = CreateCommDef(0, false, "field");
    controller->InsertComm(comm, -1);
    // The local holder ends with the constructor; the pointer stays good through the controller's
    // hold on the inserted comm.
    field = comm.get();
    main = CreateDeviceDef(5, "Main", 1, 0); // with SYS "ADD" and AI "Tint"
    peer = CreateDeviceDef(5, "Peer", 2, 0);
    FillMain(*main);
    FillPeer(*peer);
    field->InsertDevice(main, -1);
    field->InsertDevice(peer, -1);
    main->SetStamps(DefStamps(7, 0x1122334455667788)); // after the changes that stamp it
  }

  static void FillPeer(DeviceDef &d) {
    Add(d, new AVFncBlkDef("Temp"));
    Add(d, new DVFncBlkDef("Fan"));
    Add(d, RemoteByName("Back", "field", 1, "Sp"));
    // The two register reads differ only in the function code, 3 and 4, so a poll list that merged
    // entries by address and register alone would lose one.
    Add(d, RemoteByRegister("BackReg3", 1, 10, 3));
    Add(d, RemoteByRegister("BackReg4", 1, 10, 4));
  }

  static void FillMain(DeviceDef &d) {
    d.SetPassword("pw");
    auto *tout = Add(d, new AIFncBlkDef("Tout", 2));
    tout->InputKind = 0;
    // Units of four characters fill the whole units field of a display row, and Fahrenheit units
    // also change the kind byte of the input record.
    tout->Format.Set("degF", 0, -40, 120);
    tout->InputLo = -40;
    tout->InputHi = 120;
    // The fraction is dropped: the record holds 5. A nonzero filter also makes this block take 10
    // bytes of data, unlike "Tint", which has none.
    tout->Filter.Value = 5.7;
    auto *valve = Add(d, new AOFncBlkDef("Valve", 2));
    // "Loop" is added further down; a source is only a name until the image is built.
    valve->Source = "Loop";
    valve->OutputLo = 0;
    valve->OutputHi = 10;
    valve->OutputKind = 1;
    Add(d, new DIFncBlkDef("Door", 4))->NormallyOpen = 1;
    // Channels from 1000 follow a rule of their own in the channel map: 1003 gives port 20 on
    // model 5, whereas channel 4 above gives port 11.
    Add(d, new DIFncBlkDef("Aux", 1003));
    Add(d, new DOFncBlkDef("Pump", -2))->Source = "Lvd";
    // This name matches no block, so the record must hold 255 as its source.
    Add(d, new DOFncBlkDef("Fan", 2))->Source = "nothing";
    auto *sp = Add(d, new AVFncBlkDef("Sp"));
    sp->UseInitial = 1;
    sp->InitialValue = 21.5f;
    // Peer's two register reads ask for this register; the block row and the poll list both store
    // it as 9.
    sp->Register = 10;
    // A minimum of -1e37 counts as unset. With one decimal the display row then gets 0.1 in its
    // place.
    sp->Format.Set("C", 1, -1e37f, 30);
    auto *mode = Add(d, new DVFncBlkDef("Mode"));
    mode->UseInitial = 1;
    mode->InitialOn = 1;
    // Sets bit 0 of the format byte in the block row.
    mode->AcceptBroadcasts = 1;
    Add(d, new FXFncBlkDef("Calc"))->SetFormula("Sp + Tint * 2");
    auto *pid = Add(d, new PIDFncBlkDef("Loop"));
    pid->PV = Linked("Tint");
    pid->SetPoint = Linked("Sp");
    pid->Proportional = BlkInput::Constant(2);
    // An unset constant: the record gets the value 0 with the reference flag on and no block,
    // which differs from a real constant 0.
    pid->Integral = BlkInput::Constant(-1e37);
    pid->Derivative = BlkInput::Constant(0.5);
    pid->DeadbandUp = BlkInput::Constant(1);
    pid->DeadbandDown = BlkInput::Constant(1.5);
    pid->Action = BlkInput::Constant(1);
    pid->RampRate = BlkInput::Constant(100);
    pid->RampEnable = Linked("Mode");
    pid->RampOption = 1;
    // Two, counted in minutes because of the next line, so the record holds 120 seconds.
    pid->RampTime = 2;
    pid->RampInMinutes = 1;
    AddPlantPwm(d);
    AddPlantLvd(d);
    auto *pul = Add(d, new PULFncBlkDef("Pul"));
    pul->Input = Linked("Door");
    // A time taken from a block cannot be turned into seconds at build time, so the unit travels
    // as a code: 2 for minutes, with 0 seconds.
    pul->PulseWidth = BlkTimeInput("Sp", true, 0, BlkTimeInput::kMinutes);
    pul->Slope = 1;
    AddPlantCtr(d);
    Add(d, RemoteByName("RemT", "field", 2, "Temp"));
    Add(d, RemoteByRegister("RemReg", 2, 40, 4));
    // The same internal point is asked for at address 0 and at 247. Version 14 resolves only the
    // first and version 13 only the second, so both forms are kept here.
    Add(d, RemoteByName("RemInt", "InternalComm", 0, "Setpoint"));
    Add(d, RemoteByName("RemInt2", "InternalComm", 247, "Setpoint"));
    auto *remf = Add(d, new RDVFncBlkDef("RemF"));
    std::strcpy(remf->Source.Comm, "field");
    remf->Source.DevAddr = 2;
    remf->Source.Name = "Fan";
    Add(d, new PIRFncBlkDef("Pir"));
    auto *sel = Add(d, new SELFncBlkDef("Sel"));
    sel->InputA = Linked("Tint");
    sel->InputB = BlkInput::Constant(3);
    sel->Selector = "Mode";
    sel->SelectorEdge = 1;
    AddPlantSeld(d);
    auto *tst = Add(d, new TSTFncBlkDef("Tst"));
    tst->Input = Linked("Tint");
    tst->SetPoint = Linked("Sp");
    tst->DeadbandOn = BlkInput::Constant(0.5);
    tst->DeadbandOff = BlkInput::Constant(0.25);
    // Three hours, stored as 10800 seconds.
    tst->Hysteresis = BlkTimeInput(nullptr, false, 3, BlkTimeInput::kHours);
    tst->Action = BlkInput::Constant(0);
    tst->OutputEdge = 1;
    AddPlantAnd(d);
    auto *orGate = Add(d, new ORFncBlkDef("Or"));
    orGate->InputA = BlkInput::Constant(0);
    orGate->InputB = Linked("Mode");
    orGate->OutputEdge = 1;
    auto *dly = Add(d, new DLYFncBlkDef("Dly"));
    dly->Input = Linked("Door");
    dly->OnDelay = BlkTimeInput(nullptr, false, 5, BlkTimeInput::kSeconds);
    dly->OffDelay = BlkTimeInput("Sp", true, 0, BlkTimeInput::kHours);
    AddPlantTbl(d);
    // Built without a name; the tests find this block as "LCD".
    Add(d, new DSPFncBlkDef())->Source = "Tint";
    auto *clk = Add(d, new CLKFncBlkDef("Clk"));
    for (int day = 0; day < 5; ++day)
      clk->Entries[0].Days[day] = 1; // Monday to Friday, 09:00 to 12:00
    // Slots are quarter hours and both ends count: slot 36 starts at 9:00 and slot 47 ends at
    // 12:00.
    clk->Entries[0].Schedule.SetRange(36, 47);
    clk->Entries[2].Days[5] = clk->Entries[2].Days[6] = 1; // the weekend, first hour
    clk->Entries[2].Schedule.SetRange(0, 3);
    clk->Entries[3].Days[2] = 1; // a day but no slot: skipped
    clk->Entries[4].Schedule.SetRange(10, 12); // slots but no day: skipped
    auto *snp = Add(d, new SNPFncBlkDef("Snp"));
    snp->Trigger = "Door";
    snp->TriggerEdge = 1;
    // Ten samples of three points need (2 * 3 + 6) * 10 = 120 bytes of the second data area.
    snp->Depth = 10;
    auto *points = CreateMutableNameList();
    points->Add("Tint");
    points->Add("Sp");
    // Names no block, yet keeps its place in the list: the record still counts three points and
    // stores 255 for this one.
    points->Add("Nope");
    snp->Points = RefHolder<NameList>(points);
    Add(d, new WVFncBlkDef("Wv"));
    Add(d, new WFVFncBlkDef("Wfv"));
    auto *txt = Add(d, new TXTFncBlkDef("Txt"));
    txt->Input = Linked("Mode");
    // The record stores the midpoints between neighbouring values, 0.5 and 1.5, as thresholds.
    txt->Texts.Parse("0, Off\n1, On\n2, Auto\n");
    auto *scan = Add(d, new SCANFncBlkDef("Scan"));
    scan->Input = Linked("Mode");
    Add(d, new FXDFncBlkDef("Alarm"))->SetFormula("Tint > 30");
    Add(d, new RTCFncBlkDef("Rtc"))->Field = 3;
    Add(d, new SCHFncBlkDef("Sch"));

    DisplayParmList &display = d.GetDisplayParmList();
    display.BlankDisplay = 1;
    display.BlankDelay = 300;
    display.BacklightOff = 1;
    display.BacklightDelay = 10;
    display.RotateDisplay = 0;
    display.RotatePeriod = 5;
    display.ReturnToDefault = 1;
    display.ReturnDelay = FncBlkDef::kNoRegister; // blank
    auto entry = [&](const char *block, const char *label, uint8_t a, uint8_t b, uint8_t dFlag) {
      auto *parm = new DisplayParm;
      parm->BlockName = block;
      // A label that fills the array gets no terminator, so readers must bound the length by the
      // array size, as the image builder does.
      std::strncpy(parm->Label, label, sizeof parm->Label);
      parm->FlagA = a;
      parm->FlagB = b;
      parm->FlagD = dFlag;
      display.Append(parm);
    };
    // Flags A and D with units that are not Fahrenheit give the flag byte 0x01 + 0x04 = 0x05.
    entry("Sp", "Sp", 1, 0, 1);
    entry("Nope", "X", 1, 1, 1); // names no block: no row
    // Lower case on purpose: it must still find "Tout". Flags B and D with "degF" give 0x02 + 0x08
    // = 0x0A.
    entry("tout", "Out", 0, 1, 1);
  }
};

} // namespace revodfixtures
