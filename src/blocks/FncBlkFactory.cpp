/*
 * Maps each block type code to a function that makes a new block and one that reads a stored
 * block, and uses that table to create, read, write and copy blocks. The table is built at first
 * use, and RegisterFncBlkClass can replace its entries, which later lookups then see. A block's
 * outer record type is 1100 plus its code, so writing adds the base and reading subtracts it.
 * Codes with no reader become NEWUNKOWNFncBlkDef blocks, and a copy is made by writing a block to
 * memory and reading it back.
 */
#include "blocks/FncBlkFactory.h"

#include "base/FileTime.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/LCDADMINFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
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
#include "blocks/STAFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"

#include <array>

namespace {

// The display and its service blocks have one name whatever the caller asks.
template <class T> FncBlkDef *CreateFixedNameBlockOf(const char *) { return new T(); }

// The block classes, by type code. A code without an entry is read as a
// block of unknown type, which keeps its class records as they were.
std::array<FncBlkClass, kBlkTypeCount> BuiltInClasses() {
  // Value initialisation leaves both functions of an entry null, which FindFncBlkClass reports as
  // no class. Index 0 stays that way.
  std::array<FncBlkClass, kBlkTypeCount> classes{};
  // Physical I/O. The channel-bound types are made by the device with their
  // channel; the display and its service blocks take fixed names.
  classes[kBlkAI] = {nullptr, ReadBlockOf<AIFncBlkDef>};
  classes[kBlkAO] = {nullptr, ReadBlockOf<AOFncBlkDef>};
  classes[kBlkDI] = {nullptr, ReadBlockOf<DIFncBlkDef>};
  classes[kBlkDO] = {nullptr, ReadBlockOf<DOFncBlkDef>};
  classes[kBlkCI] = {nullptr, ReadBlockOf<CIFncBlkDef>};
  classes[kBlkFI] = {nullptr, ReadBlockOf<FIFncBlkDef>};
  // PIR writes a channel record like the types above but is not one of the channel-bound codes, so
  // it can be created by name.
  classes[kBlkPIR] = {CreateBlockOf<PIRFncBlkDef>, ReadBlockOf<PIRFncBlkDef>};
  classes[kBlkDSP] = {CreateFixedNameBlockOf<DSPFncBlkDef>, ReadBlockOf<DSPFncBlkDef>};
  classes[kBlkLCDADMIN] = {CreateFixedNameBlockOf<LCDADMINFncBlkDef>, ReadBlockOf<LCDADMINFncBlkDef>};
  classes[kBlkLCDBRIGHTNESS] = {CreateFixedNameBlockOf<LCDBRIGHTNESSFncBlkDef>, ReadBlockOf<LCDBRIGHTNESSFncBlkDef>};

  // Logic and control.
  classes[kBlkPID] = {CreateBlockOf<PIDFncBlkDef>, ReadBlockOf<PIDFncBlkDef>};
  classes[kBlkPWM] = {CreateBlockOf<PWMFncBlkDef>, ReadBlockOf<PWMFncBlkDef>};
  classes[kBlkLVD] = {CreateBlockOf<LVDFncBlkDef>, ReadBlockOf<LVDFncBlkDef>};
  classes[kBlkPUL] = {CreateBlockOf<PULFncBlkDef>, ReadBlockOf<PULFncBlkDef>};
  classes[kBlkCTR] = {CreateBlockOf<CTRFncBlkDef>, ReadBlockOf<CTRFncBlkDef>};
  classes[kBlkSEL] = {CreateBlockOf<SELFncBlkDef>, ReadBlockOf<SELFncBlkDef>};
  classes[kBlkSELD] = {CreateBlockOf<SELDFncBlkDef>, ReadBlockOf<SELDFncBlkDef>};
  classes[kBlkTST] = {CreateBlockOf<TSTFncBlkDef>, ReadBlockOf<TSTFncBlkDef>};
  classes[kBlkAND] = {CreateBlockOf<ANDFncBlkDef>, ReadBlockOf<ANDFncBlkDef>};
  classes[kBlkOR] = {CreateBlockOf<ORFncBlkDef>, ReadBlockOf<ORFncBlkDef>};
  classes[kBlkDLY] = {CreateBlockOf<DLYFncBlkDef>, ReadBlockOf<DLYFncBlkDef>};
  classes[kBlkSCAN] = {CreateBlockOf<SCANFncBlkDef>, ReadBlockOf<SCANFncBlkDef>};
  classes[kBlkSTA] = {CreateBlockOf<STAFncBlkDef>, ReadBlockOf<STAFncBlkDef>};
  // Value, system, weather and table blocks.
  classes[kBlkAV] = {CreateBlockOf<AVFncBlkDef>, ReadBlockOf<AVFncBlkDef>};
  classes[kBlkDV] = {CreateBlockOf<DVFncBlkDef>, ReadBlockOf<DVFncBlkDef>};
  classes[kBlkSYS] = {CreateBlockOf<SYSFncBlkDef>, ReadBlockOf<SYSFncBlkDef>};
  classes[kBlkWV] = {CreateBlockOf<WVFncBlkDef>, ReadBlockOf<WVFncBlkDef>};
  classes[kBlkWFV] = {CreateBlockOf<WFVFncBlkDef>, ReadBlockOf<WFVFncBlkDef>};
  classes[kBlkTBL] = {CreateBlockOf<TBLFncBlkDef>, ReadBlockOf<TBLFncBlkDef>};
  classes[kBlkTXT] = {CreateBlockOf<TXTFncBlkDef>, ReadBlockOf<TXTFncBlkDef>};
  // Remote value and e-mail blocks.
  classes[kBlkRAV] = {CreateBlockOf<RAVFncBlkDef>, ReadBlockOf<RAVFncBlkDef>};
  classes[kBlkRDV] = {CreateBlockOf<RDVFncBlkDef>, ReadBlockOf<RDVFncBlkDef>};
  classes[kBlkWAV] = {CreateBlockOf<WAVFncBlkDef>, ReadBlockOf<WAVFncBlkDef>};
  classes[kBlkWDV] = {CreateBlockOf<WDVFncBlkDef>, ReadBlockOf<WDVFncBlkDef>};
  classes[kBlkEM] = {CreateBlockOf<EMFncBlkDef>, ReadBlockOf<EMFncBlkDef>};
  // Formula, clock and schedule blocks.
  classes[kBlkFX] = {CreateBlockOf<FXFncBlkDef>, ReadBlockOf<FXFncBlkDef>};
  classes[kBlkFXD] = {CreateBlockOf<FXDFncBlkDef>, ReadBlockOf<FXDFncBlkDef>};
  classes[kBlkRTC] = {CreateBlockOf<RTCFncBlkDef>, ReadBlockOf<RTCFncBlkDef>};
  classes[kBlkCLK] = {CreateBlockOf<CLKFncBlkDef>, ReadBlockOf<CLKFncBlkDef>};
  classes[kBlkSCH] = {CreateBlockOf<SCHFncBlkDef>, ReadBlockOf<SCHFncBlkDef>};
  classes[kBlkSNP] = {CreateBlockOf<SNPFncBlkDef>, ReadBlockOf<SNPFncBlkDef>};
  return classes;
}

// The local static is filled on the first call, so the table is ready even when another file's
// static initialiser asks for it. The reference lets RegisterFncBlkClass change the table itself.
std::array<FncBlkClass, kBlkTypeCount> &Classes() {
  static std::array<FncBlkClass, kBlkTypeCount> classes = BuiltInClasses();
  return classes;
}

} // namespace

// The pointer leads into the live table, so its contents change when the code is registered again.
// An entry with only a reader is still found, which is why callers test the function they need.
const FncBlkClass *FindFncBlkClass(int32_t code) {
  if (code < 1 || code >= kBlkTypeCount)
    return nullptr;
  const FncBlkClass &entry = Classes()[static_cast<size_t>(code)];
  return entry.create || entry.read ? &entry : nullptr;
}

// Returns the replaced entry so that the caller can register it again later. Registering an empty
// entry removes the class, and blocks of that code are then read as unknown. A code outside 1 to
// 41 changes nothing and also gives an empty entry.
FncBlkClass RegisterFncBlkClass(int32_t code, const FncBlkClass &entry) {
  if (code < 1 || code >= kBlkTypeCount)
    return {};
  // Copied by value before the assignment below overwrites it.
  FncBlkClass previous = Classes()[static_cast<size_t>(code)];
  Classes()[static_cast<size_t>(code)] = entry;
  return previous;
}

FncBlkDef *CreateFncBlkDef(int32_t code, const char *name, int32_t flag) {
  // Tested before the table, so a registered create function for such a code is not called from
  // here either.
  if (IsChannelBlkType(code))
    return nullptr;
  const FncBlkClass *entry = FindFncBlkClass(code);
  if (!entry || !entry->create)
    return nullptr;
  FncBlkDef *block = entry->create(name);
  // Only the low byte of flag is kept: 0x1FF is stored as 0xFF.
  if (block)
    block->SetFlag(static_cast<uint8_t>(flag & 0xFF));
  return block;
}

FncBlkDef *ReadFncBlkDef(pStreamReader &parent) {
  pStreamReader outer(&parent);
  const uint32_t type = outer.Type();
  // The subtraction is unsigned and may wrap. Type 1108 gives 8, while 1050 gives -50;
  // WriteFncBlkDef adds the base again and wraps back to 1050, so an unknown type returns to its
  // own number.
  const int32_t code = static_cast<int32_t>(type - FncBlkDef::kOuterRecordBase);
  // Tests the type itself, not the wrapped code, and lets 1101 to 1141 through.
  if (type > FncBlkDef::kOuterRecordBase && type < FncBlkDef::kOuterRecordBase + kBlkTypeCount) {
    const FncBlkClass *entry = FindFncBlkClass(code);
    if (entry && entry->read)
      return entry->read(outer);
  }
  // Reached for a type outside the range as well as for a known code without a reader, so such a
  // block is kept and not dropped.
  return new NEWUNKOWNFncBlkDef(outer, code);
}

// The version in the outer record is the same for each type; the classes' own versions belong to
// the records that block.Write puts inside.
void WriteFncBlkDef(pStreamW &parent, const FncBlkDef &block) {
  pStreamWChild outer(parent, FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(block.GetType()),
                      FncBlkDef::kOuterRecordVersion);
  block.Write(outer);
}

// The copy has just what the records carry. Parent is not among it, so a device has to set it when
// it takes the copy.
FncBlkDef *CloneFncBlkDef(const FncBlkDef &block) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // This record is only a container: ReadFncBlkDef expects the block's outer record nested
    // inside a parent. The braces end the writer's life before the bytes are taken from the
    // stream.
    pStreamWriter top(stream.get(), FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(block.GetType()),
                      FncBlkDef::kOuterRecordVersion);
    WriteFncBlkDef(top, block);
  }
  pStreamReader top(stream->AsBlob());
  FncBlkDef *copy = ReadFncBlkDef(top);
  // The id read back is the original's, so it is replaced to keep the two blocks distinct.
  copy->BlockId = NewTimeId();
  return copy;
}
