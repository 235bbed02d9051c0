/*
 * Rebuilds a device as another model by creating a target, handing each source block to a handler
 * and then finishing the target. TransmuteDeviceDef picks the converter from the two model types.
 * The same-model converter replaces the whole sequence by a clone, while the MarloE one hooks into
 * its steps: it notes the blocks the target is born with, lets source blocks name or join them,
 * and at the end settles names and builds the display pages.
 */
#include "project/TransmuteDevice.h"

#include "blocks/FncBlkFactory.h"
#include "project/DeviceDefCopy.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"

#include <cstring>

void TransmuteDevice::CopyBlock(const FncBlkDef &block) {
  target_->AddBlock(RefHolder<FncBlkDef>(CloneFncBlkDef(block)));
}

void TransmuteDevice::HandleBlock(const FncBlkDef &block) { CopyBlock(block); }

// The order of steps matters: CreateTarget may read source_, HandleBlock needs target_, and Finish
// relies on all blocks being in place. When no target can be made, the result is empty.
RefHolder<DeviceDef> TransmuteDevice::Transmute(DeviceDef &source, const char *name) {
  source_ = &source;
  target_ = CreateTarget(name);
  if (!target_)
    return {};
  const int32_t count = source.BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    const RefHolder<FncBlkDef> block = source.GetBlock(i);
    // Empty slots and types outside 1 to kBlkTypeCount - 1 are passed over, so handlers see only
    // type codes in that range.
    if (block && block->GetType() >= 1 && block->GetType() < kBlkTypeCount)
      HandleBlock(*block);
  }
  Finish();
  // result holds a reference of its own, so the device outlives the reset of target_.
  RefHolder<DeviceDef> result = target_;
  target_.reset();
  source_ = nullptr;
  return result;
}

RefHolder<DeviceDef> TransmuteDeviceSame::Transmute(DeviceDef &source, const char *) {
  if (!source.IsCopy())
    return DeviceDefClone(source);
  // A mirror gives the program it shows, as a device of its own under the
  // mirror's name and stamps; one that shows nothing gives nothing.
  DeviceDef *shown = ShownDevice(source);
  if (!shown)
    return {};
  RefHolder<DeviceDef> copy = DeviceDefClone(*shown);
  copy->SetName(source.GetName());
  copy->SetStamps(source.GetStamps());
  return copy;
}

RefHolder<DeviceDef> TransmuteDeviceMarloE::CreateTarget(const char *name) {
  RefHolder<DeviceDef> target =
      GetDeviceControllerIntf().CreateDeviceWithController(kModelMarloE, true, name, source_->GetAddress());
  // The list is filled before any source block is copied, so it holds just the blocks the new
  // device came with, under their first names.
  builtIns_.clear();
  const int32_t count = target ? target->BlockCount(63) : 0;
  for (int32_t i = 0; i < count; ++i)
    if (RefHolder<FncBlkDef> block = target->GetBlock(i))
      builtIns_.push_back({block->GetName(), block});
  return target;
}

void TransmuteDeviceMarloE::RenameTargetBlock(const char *onTarget, const FncBlkDef &block) {
  for (BuiltIn &own : builtIns_)
    if (own.name == onTarget) {
      own.block->Name = block.GetName();
      own.taken = true;
      return;
    }
}

// Runs after all copies, since any of them may bring the clash. If no source block took the
// built-in "Tint" and a copied block is called "Tint", the built-in gets a unique name and the
// copy keeps its own.
void TransmuteDeviceMarloE::SettleBuiltInNames() {
  for (const BuiltIn &own : builtIns_) {
    if (own.taken)
      continue;
    bool clash = false;
    const int32_t count = target_->BlockCount(63);
    for (int32_t i = 0; i < count && !clash; ++i) {
      const RefHolder<FncBlkDef> other = target_->GetBlock(i);
      clash = other && other.get() != own.block.get() && other->Name.Equals(own.block->GetName());
    }
    if (clash) {
      const std::string base = own.block->GetName();
      own.block->Name = target_->MakeUniqueBlockName(base.c_str());
    }
  }
}

// Sorts blocks by type and channel. A block that is no IOFncBlkDef counts as channel 0, so it is
// copied like an ordinary input or output. From a kModelMarlo6 source, analog inputs on channels
// -2 and -3 and digital inputs on -1 only pass their names to built-in blocks; other analog inputs
// and digital outputs below channel 0 are left out.
void TransmuteDeviceMarloE::HandleBlock(const FncBlkDef &block) {
  const auto *io = dynamic_cast<const IOFncBlkDef *>(&block);
  const int32_t channel = io ? io->Channel : 0;
  const bool fromMarlo6 = source_->GetModelType() == kModelMarlo6;
  switch (block.GetType()) {
  case kBlkAI:
    if (fromMarlo6 && channel == -2)
      RenameTargetBlock("PCL", block);
    else if (fromMarlo6 && channel == -3)
      RenameTargetBlock("Tint", block);
    else if (channel >= 0)
      CopyBlock(block);
    break;
  case kBlkDI:
    if (fromMarlo6 && channel == -1)
      RenameTargetBlock("MPB", block);
    else
      CopyBlock(block);
    break;
  case kBlkDO:
    if (channel >= 0)
      CopyBlock(block);
    break;
  case kBlkSYS:
    break; // the target has its own
  default:
    CopyBlock(block);
    break;
  }
}

void TransmuteDeviceMarloE::Finish() {
  SettleBuiltInNames();
  const DisplayParmList &from = source_->GetDisplayParmList();
  MarloEDisplayDef &to = target_->GetMarloEDisplayDef();
  to.BlankDisplay = from.BlankDisplay;
  to.BlankDelay = from.BlankDelay;
  to.BacklightOff = from.BacklightOff;
  to.BacklightDelay = from.BacklightDelay;
  to.RotateDisplay = from.RotateDisplay;
  to.DisplayControlBlock = from.DisplayControlBlock;
  to.ReturnToDefault = from.ReturnToDefault;
  to.ReturnDelay = from.ReturnDelay;
  to.KeypadLockoutBlock = from.KeypadLockoutBlock;
  to.AdminLockoutBlock = from.AdminLockoutBlock;
  to.BrightnessBlock = from.BrightnessBlock;
  to.AutoBargraph = from.AutoBargraph;
  for (int32_t i = 0; i < from.Count(); ++i) {
    const RefHolder<DisplayParm> parm = from.EntryAt(i);
    // The block is needed to tell a digital page from an analog one; a display entry whose name
    // finds no block in the source gets no page.
    const RefHolder<FncBlkDef> block = source_->FindBlock(parm->BlockName.Text());
    if (!block)
      continue;
    auto *page = new HomePage;
    page->Layout = 0;
    page->TitleHidden = 1;
    page->PageFlag1 = parm->FlagB;
    page->PageFlag2 = parm->FlagC;
    HomePageParam &first = page->Params[0];
    first.Input = parm->BlockName.Text();
    // Copies the full size of the target field whatever the text's length, so parm->Label must be
    // at least that large. The last byte is then zeroed to end a label that fills the field.
    std::memcpy(first.Label, parm->Label, sizeof first.Label);
    first.Label[sizeof first.Label - 1] = 0;
    // The sense is turned round: a set FlagA gives ReadOnly 0.
    first.ReadOnly = parm->FlagA ? 0 : 1;
    first.TemperatureUnit = parm->FlagD;
    first.SetParamType(block->IsDigital() ? HomePageParam::kDigital : HomePageParam::kAnalog);
    to.Append(page);
  }
}

RefHolder<DeviceDef> TransmuteDeviceDef(DeviceDef &source, DeviceDef &target) {
  const char *name = target.GetName();
  // Tested first, so a MarloE source with a MarloE target is cloned and not rebuilt.
  if (source.GetModelType() == target.GetModelType())
    return TransmuteDeviceSame().Transmute(source, name);
  if (target.GetModelType() == kModelMarloE)
    return TransmuteDeviceMarloE().Transmute(source, name);
  return {};
}
