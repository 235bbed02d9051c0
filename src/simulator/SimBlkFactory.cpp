// CreateSimBlk: the simulation class of each block type code.
//
// The classes of the value, logic, selection and table blocks, of the timing
// and control blocks, of the clock, schedule, system and e-mail blocks, of
// the formula, staging and weather blocks join here under their codes as
// they are written; until then their blocks run as SimBlkImpl, which keeps
// and stores the value last set.
#include "simulator/SimBlk.h"

#include "project/DeviceDef.h"

RtSimBlk *CreateSimBlk(DeviceDef &device, int32_t index) {
  RefHolder<FncBlkDef> block =
      index >= 0 && index < device.BlockCount(63) ? device.GetBlock(index) : RefHolder<FncBlkDef>();
  const int32_t code = block ? block->GetType() : kBlkNone;
  switch (code) {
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
