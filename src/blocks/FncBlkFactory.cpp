#include "blocks/FncBlkFactory.h"

#include "base/FileTime.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/SCHFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"

#include <array>

namespace {

// The block classes, by type code. A code without an entry is read as a
// block of unknown type, which keeps its class records as they were.
std::array<FncBlkClass, kBlkTypeCount> BuiltInClasses() {
  std::array<FncBlkClass, kBlkTypeCount> classes{};
  // Formula, clock and schedule blocks.
  classes[kBlkFX] = {CreateBlockOf<FXFncBlkDef>, ReadBlockOf<FXFncBlkDef>};
  classes[kBlkFXD] = {CreateBlockOf<FXDFncBlkDef>, ReadBlockOf<FXDFncBlkDef>};
  classes[kBlkRTC] = {CreateBlockOf<RTCFncBlkDef>, ReadBlockOf<RTCFncBlkDef>};
  classes[kBlkCLK] = {CreateBlockOf<CLKFncBlkDef>, ReadBlockOf<CLKFncBlkDef>};
  classes[kBlkSCH] = {CreateBlockOf<SCHFncBlkDef>, ReadBlockOf<SCHFncBlkDef>};
  classes[kBlkSNP] = {CreateBlockOf<SNPFncBlkDef>, ReadBlockOf<SNPFncBlkDef>};
  return classes;
}

std::array<FncBlkClass, kBlkTypeCount> &Classes() {
  static std::array<FncBlkClass, kBlkTypeCount> classes = BuiltInClasses();
  return classes;
}

} // namespace

const FncBlkClass *FindFncBlkClass(int32_t code) {
  if (code < 1 || code >= kBlkTypeCount)
    return nullptr;
  const FncBlkClass &entry = Classes()[static_cast<size_t>(code)];
  return entry.create || entry.read ? &entry : nullptr;
}

FncBlkClass RegisterFncBlkClass(int32_t code, const FncBlkClass &entry) {
  if (code < 1 || code >= kBlkTypeCount)
    return {};
  FncBlkClass previous = Classes()[static_cast<size_t>(code)];
  Classes()[static_cast<size_t>(code)] = entry;
  return previous;
}

FncBlkDef *CreateFncBlkDef(int32_t code, const char *name, int32_t flag) {
  if (IsChannelBlkType(code))
    return nullptr;
  const FncBlkClass *entry = FindFncBlkClass(code);
  if (!entry || !entry->create)
    return nullptr;
  FncBlkDef *block = entry->create(name);
  if (block)
    block->SetFlag(static_cast<uint8_t>(flag & 0xFF));
  return block;
}

FncBlkDef *ReadFncBlkDef(pStreamReader &parent) {
  pStreamReader outer(&parent);
  const uint32_t type = outer.Type();
  const int32_t code = static_cast<int32_t>(type - FncBlkDef::kOuterRecordBase);
  if (type > FncBlkDef::kOuterRecordBase && type < FncBlkDef::kOuterRecordBase + kBlkTypeCount) {
    const FncBlkClass *entry = FindFncBlkClass(code);
    if (entry && entry->read)
      return entry->read(outer);
  }
  return new NEWUNKOWNFncBlkDef(outer, code);
}

void WriteFncBlkDef(pStreamW &parent, const FncBlkDef &block) {
  pStreamWChild outer(parent, FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(block.GetType()),
                      FncBlkDef::kOuterRecordVersion);
  block.Write(outer);
}

FncBlkDef *CloneFncBlkDef(const FncBlkDef &block) {
  RefHolder<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    pStreamWriter top(stream.get(), FncBlkDef::kOuterRecordBase + static_cast<uint32_t>(block.GetType()),
                      FncBlkDef::kOuterRecordVersion);
    WriteFncBlkDef(top, block);
  }
  pStreamReader top(stream->AsBlob());
  FncBlkDef *copy = ReadFncBlkDef(top);
  copy->BlockId = NewTimeId();
  return copy;
}
