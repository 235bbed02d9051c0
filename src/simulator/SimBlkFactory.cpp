// CreateSimBlk: the simulation class of each block type code.
//
// Block codes without a class of their own run as SimBlkImpl, which keeps
// and stores the value last set.
#include "simulator/SimBlk.h"

#include "simulator/FXSimBlk.h"
#include "simulator/STASimBlk.h"
#include "simulator/SimClockBlks.h"
#include "simulator/SimTimingBlks.h"
#include "simulator/SimValueBlks.h"
#include "simulator/WeatherMgr.h"

#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

RtSimBlk *CreateSimBlk(DeviceDef &device, int32_t index) {
  RefHolder<FncBlkDef> block =
      index >= 0 && index < device.BlockCount(63) ? device.GetBlock(index) : RefHolder<FncBlkDef>();
  const int32_t code = block ? block->GetType() : kBlkNone;
  switch (code) {
  case kBlkAI: return new AISimBlkImpl(device, index);
  case kBlkCI: return new CISimBlkImpl(device, index);
  case kBlkFI: return new FISimBlkImpl(device, index);
  case kBlkAV: return new AVSimBlkImpl(device, index);
  case kBlkDV: return new DVSimBlkImpl(device, index);
  case kBlkAO:
  case kBlkDO: return new AOSimBlkImpl(device, index);
  case kBlkAND: return new ANDSimBlkImpl(device, index);
  case kBlkOR: return new ORSimBlkImpl(device, index);
  case kBlkLVD: return new LVDSimBlkImpl(device, index);
  case kBlkSEL: return new SELSimBlkImpl(device, index);
  case kBlkSELD: return new SELDSimBlkImpl(device, index);
  case kBlkTBL: return new TBLSimBlkImpl(device, index);
  case kBlkTXT: return new TXTSimBlkImpl(device, index);
  case kBlkCTR: return new CTRSimBlkImpl(device, index);
  case kBlkDLY: return new DLYSimBlkImpl(device, index);
  case kBlkPUL: return new PULSimBlkImpl(device, index);
  case kBlkPWM: return new PWMSimBlkImpl(device, index);
  case kBlkTST: return new TSTSimBlkImpl(device, index);
  case kBlkPID: return new PIDSimBlkImpl(device, index);
  case kBlkFX:
  case kBlkFXD: return CreateFXSimBlk(device, index);
  case kBlkCLK: return new CLKSimBlkImpl(device, index);
  case kBlkSCH: return new SCHSimBlkImpl(device, index);
  case kBlkRTC: return new RTCSimBlkImpl(device, index);
  case kBlkSYS:
    if (device.GetModelType() == kModelNetDevPC)
      return new VexoSYSSimBlkImpl(device, index);
    return new SYSSimBlkImpl(device, index);
  case kBlkEM: return new EMSimBlkImpl(device, index);
  case kBlkSTA: return CreateSTASimBlk(device, index);
  case kBlkWV: return CreateWVBlk(device, index);
  case kBlkWFV: return CreateWFVBlk(device, index);
  // No logic of their own (the remote value blocks come from their own
  // factories in a device).
  case kBlkDI:
  case kBlkRAV:
  case kBlkRDV:
  case kBlkPIR:
  case kBlkDSP:
  case kBlkSNP:
  case kBlkSCAN:
  case kBlkWAV:
  case kBlkWDV:
  case kBlkLCDADMIN:
  case kBlkLCDBRIGHTNESS:
    return new SimBlkImpl(device, index);
  // Every block class still to come falls here until it is added.
  default:
    return new SimBlkImpl(device, index);
  }
}
