// CompactProgBase: the block indexes, field widths, counters, shared
// records, info and input tables and remote data locations that the PIC18
// and Revod builders share.
#include "compiler/CompactProgBase.h"

#include "base/TextHelpers.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SNPFncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "project/DisplayParmList.h"
#include "project/SiteEnvironmentVars.h"

#include <algorithm>
#include <cstdio>

namespace {

// Gives null when the block's class does not match its type code, so the encoders test the result
// before they use it.
template <class T> T *SharedAs(FncBlkDef &block) { return dynamic_cast<T *>(&block); }

} // namespace

// A setting that is switched off and one without a value both become 0 in the image.
uint16_t DisplayHeaderSetting(uint8_t enabled, int32_t value) {
  if (!enabled || value == FncBlkDef::kNoRegister)
    return 0;
  return static_cast<uint16_t>(value);
}

// A default location comes back for a null program, a negative index, a block without data and an
// analog index of 124 or more.
RemoteDataLocation RemoteDataLocationOf(qnHwProg *program, int32_t blockIndex) {
  RemoteDataLocation r;
  if (!program || blockIndex < 0)
    return r;
  // 0xFFFF means that the block has no data, and it stands if BlockInfo leaves index alone.
  uint16_t index = 0xFFFF, base = 0;
  bool digital = false;
  program->BlockInfo(index, base, digital, blockIndex);
  if (index == 0xFFFF)
    return r;
  // Digital values are packed eight to a byte: index 13 gives byte 1 and mask 32.
  if (digital) {
    r.page = 5;
    r.byte = static_cast<uint8_t>(index / 8);
    r.mask = static_cast<uint8_t>(1u << (index % 8));
  } else if (index < 28) {
    r.page = 5;
    r.byte = static_cast<uint8_t>(base + 4 * index);
  } else if (index < 124) {
    // Analog values take 4 bytes each. The first 28 follow base on page 5, and the others fill
    // pages 70 to 72 with 32 values each. Index 100 is number 72 after the first 28, so it gives
    // page 72, byte 32.
    r.page = static_cast<uint8_t>(70 + (index - 28) / 32);
    r.byte = static_cast<uint8_t>(4 * ((index - 28) % 32));
  }
  return r;
}

CompactProgBase::CompactProgBase(DeviceDef *device, int32_t capacity, int32_t imageVersion, int32_t programVersion,
                                 bool addressOnly, int32_t stateBytes)
    : qnHwProgBase(device, capacity, imageVersion, programVersion), addressOnly_(addressOnly),
      stateBytes_(stateBytes) {
  // Without a device the block indexes and reference lists stay empty, so each name lookup gives
  // kNoBlock.
  if (!device)
    return;
  // The polled entries of SCAN blocks; an address-only build has none.
  if (!addressOnly) {
    device->CollectCommReadRefs(nameRefs_);
    device->CollectCommRegisterRefs(registerRefs_);
  }
  const int32_t count = device->BlockCount(63);
  for (int32_t i = 0; i < count; ++i) {
    RefHolder<FncBlkDef> block = device->GetBlock(i);
    if (block)
      blockIndexes_.emplace(BlockNameKey(block->GetName()), i); // the first of equal names wins
  }
}

CompactProgBase::~CompactProgBase() = default;

// Hands out data space in call order and returns the start of the new piece. The order in which
// records are encoded therefore decides the layout.
int32_t CompactProgBase::NextData(int32_t bytes) {
  const int32_t at = dataSize_;
  dataSize_ += bytes;
  return at;
}

// The size comes in as 64 bits so that a large product reaches the check uncut. A request that
// does not fit marks the image and reserves nothing: with 65000 bytes used, 600 more would pass
// 65535. The offset returned then is the unchanged end of the area.
int32_t CompactProgBase::NextSecondData(int64_t bytes) {
  const int32_t at = secondData_;
  // The second data area's size is a u16 of the header.
  if (bytes < 0 || secondData_ + bytes > 0xFFFF)
    image_.MarkOverflow();
  else
    secondData_ += static_cast<int32_t>(bytes);
  return at;
}

// An input beyond kMaxInputs is dropped and the image marked, so the list never outgrows the table
// that WriteInputTable fills.
void CompactProgBase::AddInput(uint8_t port, int32_t blockIndex) {
  if (static_cast<int32_t>(inputs_.size()) >= kMaxInputs) {
    image_.MarkOverflow();
    return;
  }
  inputs_.emplace_back(port, static_cast<uint8_t>(blockIndex));
}

// A reference is one byte and kNoBlock is one of its values. Blank names, unknown names and
// indexes from kNoBlock upward therefore all give kNoBlock.
uint8_t CompactProgBase::BlockIndexOf(const char *name) const {
  if (IsBlankText(name))
    return kNoBlock;
  const auto it = blockIndexes_.find(BlockNameKey(name));
  if (it == blockIndexes_.end() || it->second >= kNoBlock)
    return kNoBlock;
  return static_cast<uint8_t>(it->second);
}

// Each device is cloned once, at its first request, and later requests get the same program. The
// map owns the clones, so callers must not delete the result.
qnHwProg *CompactProgBase::CloneOf(DeviceDef *other) {
  if (!other)
    return nullptr;
  auto it = clones_.find(other);
  if (it == clones_.end())
    it = clones_.emplace(other, std::unique_ptr<qnHwProg>(CloneForDevice(other))).first;
  return it->second.get();
}

std::string CompactProgBase::SiteText(const char *text) {
  const char *result = theSiteEnvironmentVars->Substitute(text);
  return result ? result : "";
}

// The callback runs once for each usable reference, so it can see the same device and point more
// than once. References to a device that is not found are passed over.
void CompactProgBase::ForEachPolledPoint(const std::function<void(int32_t, DeviceDef &, const std::string &)> &fn) {
  if (addressOnly_ || !device_)
    return; // the references are not collected then
  for (const DeviceNameRef &ref : nameRefs_) {
    // The variables are replaced before the blank test, because a text that is not blank may
    // become blank through them.
    const std::string comm = SiteText(ref.Comm.c_str());
    const std::string point = SiteText(ref.Point.c_str());
    if (ref.DeviceAddress == 0 || IsBlankText(comm.c_str()) || IsBlankText(point.c_str()))
      continue;
    if (DeviceDef *other = device_->FindDevice(ref.DeviceAddress))
      fn(ref.DeviceAddress, *other, point);
  }
}

void CompactProgBase::PutBlockRef(int64_t at, const char *name) { image_.PutU8(at, BlockIndexOf(name)); }

// Reserves the state bytes and writes their offset, not the state itself. stateBytes_ is the width
// of that offset: 2 gives a u16, anything else one byte.
void CompactProgBase::PutState(int64_t at, int32_t bytes) {
  const auto offset = static_cast<uint32_t>(NextData(bytes));
  if (stateBytes_ == 2)
    image_.PutU16(at, offset);
  else
    image_.PutU8(at, offset);
}

// Without a device the stamp is 0 and the device name null. The password field is filled with
// 0xFF, and its place is kept in passwordOffset_.
void CompactProgBase::WriteCompactInfo(const char *projectName, int32_t info, int32_t password) {
  WriteInfoSection(image_, info, device_ ? static_cast<uint64_t>(device_->GetStamps().Second()) : 0, projectName,
                   device_ ? device_->GetName() : nullptr);
  image_.Fill(password, 0xFF, HwProgBuf::kPasswordSize);
  passwordOffset_ = password;
}

// Fills the first seven bytes of a row: format, type, data index, register and record offset. The
// register is stored counting from zero, so Register 1 becomes 0, and a block without one gets
// 0xFFFF.
void CompactProgBase::PutBlockRowStart(int64_t row, uint8_t format, const FncBlkDef &block, int32_t dataIndex,
                                       int64_t recordOffset) {
  image_.PutU8(row, format);
  image_.PutU8(row + 1, static_cast<uint32_t>(block.GetType()));
  image_.PutU8(row + 2, static_cast<uint32_t>(dataIndex));
  image_.PutU16(row + 3, block.Register >= 1 ? static_cast<uint32_t>(block.Register - 1) : 0xFFFFu);
  image_.PutU16(row + 5, static_cast<uint32_t>(recordOffset));
}

// The four settings are not contiguous: the byte at + 2 lies between the first two and is not
// written here.
void CompactProgBase::PutDisplaySettings(int64_t at, const DisplayParmList &list) {
  image_.PutU16(at, DisplayHeaderSetting(list.BlankDisplay, list.BlankDelay));
  image_.PutU16(at + 3, DisplayHeaderSetting(list.BacklightOff, list.BacklightDelay));
  image_.PutU16(at + 5, DisplayHeaderSetting(list.RotateDisplay, list.RotatePeriod));
  image_.PutU16(at + 7, DisplayHeaderSetting(list.ReturnToDefault, list.ReturnDelay));
}

int32_t CompactProgBase::WriteInputTable(int32_t at, int32_t countAt, ProgHeader29 &header) {
  ImageTable table(image_, at, kInputRowSize, kMaxInputs);
  // Rows keep the order in which AddInput was called. The count written afterwards is that of the
  // table, so it covers just the rows that were added.
  for (const auto &[port, block] : inputs_) {
    const int32_t row = table.Add();
    if (row < 0)
      break;
    image_.PutU8(row, port);
    image_.PutU8(row + 1, block);
  }
  image_.PutU8(countAt, static_cast<uint32_t>(table.Count()));
  header.inputTable = static_cast<uint16_t>(table.Offset());
  header.inputRowSize = kInputRowSize;
  // The end of the table is where the caller can go on writing.
  return table.End();
}

// Writes the record at `at` and returns its length, which places whatever follows. Where a record
// holds a state offset, its length and the fields behind that offset move with s. A block whose
// class does not match its type goes through MismatchedRecordLength with the length the record
// would have had.
int32_t CompactProgBase::EncodeSharedRecord(int64_t at, FncBlkDef &block, int32_t index) {
  const int32_t s = stateBytes_;
  switch (block.GetType()) {
  case kBlkAO: {
    auto *ao = SharedAs<AOFncBlkDef>(block);
    if (!ao)
      return MismatchedRecordLength(11);
    image_.PutU8(at, IoPort(IoKind::kAO, ao->Channel, block));
    image_.PutU8(at + 1, BlockIndexOf(ao->Source.Text()));
    image_.PutF32(at + 2, static_cast<float>(ao->OutputLo));
    image_.PutF32(at + 6, static_cast<float>(ao->OutputHi));
    image_.PutU8(at + 10, static_cast<uint32_t>(ao->OutputKind));
    return 11;
  }
  case kBlkDI: {
    auto *di = SharedAs<DIFncBlkDef>(block);
    if (!di)
      return MismatchedRecordLength(2 + s);
    // The port is kept because the record and the input table must name the same one.
    const uint8_t port = IoPort(IoKind::kDI, di->Channel, block);
    image_.PutU8(at, port);
    PutState(at + 1, 8);
    // This field follows the state offset, so it is at + 2 or at + 3 and the record is 3 or 4
    // bytes long.
    image_.PutU8(at + 1 + s, static_cast<uint32_t>(di->NormallyOpen));
    AddInput(port, index);
    return 2 + s;
  }
  case kBlkDO: {
    auto *dout = SharedAs<DOFncBlkDef>(block);
    if (!dout)
      return MismatchedRecordLength(2);
    image_.PutU8(at, IoPort(IoKind::kDO, dout->Channel, block));
    image_.PutU8(at + 1, BlockIndexOf(dout->Source.Text()));
    return 2;
  }
  case kBlkRAV:
  case kBlkRDV: {
    PutRemoteSource(at, block);
    // The offsets are fixed: time-out at 5, default at 11, state at 17. A block of another class
    // leaves the two inputs unwritten, but the record keeps its length.
    if (auto *rv = SharedAs<RVFncBlkDef>(block)) {
      PutTimeInput(at + 5, rv->TimeOut);
      PutValueInput(at + 11, rv->Default);
    }
    PutState(at + 17, 7);
    return 17 + s;
  }
  case kBlkPIR: {
    auto *pir = SharedAs<PIRFncBlkDef>(block);
    // The length is 8 whether or not the rates could be written.
    if (pir) {
      image_.PutF32(at, static_cast<float>(pir->MovementRate));
      image_.PutF32(at + 4, static_cast<float>(pir->StillRate));
    }
    return 8;
  }
  case kBlkWV:
    // The counter's layout; a weather value names no blocks and has no
    // counter options.
    image_.PutU8(at, kNoBlock);
    image_.PutU8(at + 1, 0);
    image_.PutU8(at + 2, kNoBlock);
    image_.PutU8(at + 3, 0);
    PutState(at + 4, 2);
    return 4 + s;
  case kBlkSNP: {
    auto *snp = SharedAs<SNPFncBlkDef>(block);
    if (!snp)
      return MismatchedRecordLength(7 + s);
    // A missing point list counts as 0 points, so the loop below does not touch the null pointer.
    int32_t n = snp->Points ? snp->Points->Count() : 0;
    if (n > 255) {
      image_.MarkOverflow(); // the count is one byte
      n = 255;
    }
    image_.PutU8(at, BlockIndexOf(snp->Trigger.Text()));
    image_.PutU8(at + 1, static_cast<uint32_t>(snp->TriggerEdge));
    image_.PutU16(at + 2, static_cast<uint32_t>(snp->Depth));
    // Each sample takes 2 bytes for each point and 6 more, so 4 points at depth 100 reserve 1400
    // bytes. The count used is the one already limited to 255.
    const int64_t samples = (2 * static_cast<int64_t>(n) + 6) * snp->Depth;
    image_.PutU16(at + 4, static_cast<uint32_t>(NextSecondData(samples)));
    PutState(at + 6, 1);
    image_.PutU8(at + 6 + s, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i)
      image_.PutU8(at + 7 + s + i, BlockIndexOf(snp->Points->Name(i)));
    // The names make the length vary: with s = 1 and 4 points the record has 12 bytes.
    return 7 + s + n;
  }
  default:
    return EncodeCommonRecord(at, block);
  }
}

// The numbers are read back from the finished image, so the listing shows what was really written.
// Only the block names come from the device.
void CompactProgBase::PrintCompactListing(FILE *file, int32_t info, int32_t blockTable, int32_t rowSize) const {
  if (!file)
    return;
  const uint8_t *image = image_.Data();
  PrintListingHead(file, image, info);
  // The counts are single bytes.
  PrintDumpPrefix(file, image, info + 48, 1);
  std::fprintf(file, "Number of blocks:%u\n", image_.GetU8(info + 48));
  PrintDumpPrefix(file, image, info + 49, 1);
  std::fprintf(file, "Number of digital data bytes:%u\n", image_.GetU8(info + 49));
  PrintDumpPrefix(file, image, info + 50, 1);
  std::fprintf(file, "Number of analog data words:%u\n", image_.GetU8(info + 50));

  std::fputs("\nblk info table & defs\n", file);
  std::fputs("                                    fmt,type,dix,nvix,mbaddr,coffset,name,type\n", file);
  for (int32_t i = 0; i < blockCount_; ++i) {
    const int32_t row = blockTable + rowSize * i;
    // The first row that would reach past the image ends the table.
    if (!image_.Fits(row, rowSize))
      break;
    RefHolder<FncBlkDef> block = device_ ? device_->GetBlock(i) : RefHolder<FncBlkDef>();
    PrintDumpPrefix(file, image, row, rowSize);
    // The columns do not follow the byte order of the row: offset 7 is printed before 3 and 5. The
    // register appears as stored, so Register 1 shows as 0000 and a block without one as 65535.
    std::fprintf(file, "%02X,%d,%02d,%02d,%04d,%04d (%s):%s\n", static_cast<int>(image_.GetU8(row)),
                 static_cast<int>(image_.GetU8(row + 1)), static_cast<int>(image_.GetU8(row + 2)),
                 static_cast<int>(image_.GetU16(row + 7)), static_cast<int>(image_.GetU16(row + 3)),
                 static_cast<int>(image_.GetU16(row + 5)), block ? block->GetName() : "",
                 BlkTypeShortName(static_cast<int32_t>(image_.GetU8(row + 1))));
  }
  std::fputs("\nInput Def table\n", file);
  std::fputs("port, blk\n", file);
  // Printed from the collected list and not from the image, so these lines have no dump prefix.
  for (const auto &[port, block] : inputs_)
    std::fprintf(file, "%d, %d\n", port, block);
  std::fputs("\n", file);
}
