// KELVARProgImpl: lays out the ESP32-family image (header words, info
// section, block rows, block records, input definitions, input-curve table
// and the table sections) and answers the builder operations from it.
#include "compiler/KelvarProg.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "defs/Cord.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Gives 0 for 0, 64 for 1 to 64 and 128 for 65. The integer division needs n not to be negative.
int32_t KelvarRoundUpTo64(int32_t n) { return (n + 63) / 64 * 64; }

// A percentage: 50 of 200 gives 25. It is not capped, so a part larger than the whole gives more
// than 100.
float KelvarShare(int64_t part, int64_t whole) { return static_cast<float>(part) * 100.0f / static_cast<float>(whole); }

} // namespace

// Maps a channel number of the project to the port number stored in the image, where 0 means the
// channel has no port for this kind and model. A negative channel carries its port directly, so
// -111 gives 111; the negation is done in 64 bits because the smallest 32-bit value has no
// positive counterpart.
uint8_t KelvarChannelPort(KelvarChannelKind kind, int32_t modelType, int32_t channel) {
  if (channel < 0)
    return static_cast<uint8_t>(-static_cast<int64_t>(channel));
  const bool thermostat = modelType == 31;
  // Maps consecutive channels to consecutive ports: range(3, 12, 11) turns channel 5 into 11 + 5 -
  // 3 = 13, and a channel outside 3 to 12 into 0.
  auto range = [channel](int32_t first, int32_t last, int32_t port) -> int32_t {
    return channel >= first && channel <= last ? port + channel - first : 0;
  };
  int32_t port = 0;
  switch (kind) {
  case KelvarChannelKind::kInput:
    port = thermostat ? range(6, 13, 11) : range(3, 12, 11);
    break;
  case KelvarChannelKind::kCounter:
    port = range(3, 12, 11);
    break;
  case KelvarChannelKind::kAO:
    port = thermostat ? (channel == 22 ? 51 : range(24, 26, 52)) : range(13, 16, 51);
    break;
  case KelvarChannelKind::kDO:
    // The ranges do not overlap, so at most one is nonzero and the maximum picks it. On the
    // thermostat, channel 18 gives 72 and channel 25 gives 53; on the other models, 18 gives 72 as
    // well but 25 gives 0.
    if (thermostat)
      port = channel == 22 ? 51 : std::max({range(17, 21, 71), range(24, 26, 52)});
    else
      port = std::max(range(13, 16, 51), range(17, 22, 71));
    break;
  }
  return static_cast<uint8_t>(port);
}

// Version 0 stands for the newest one and is accepted for any device type of the family;
// CreateKELVARProg replaces it before the program is built.
bool KelvarVersionSupported(int32_t modelType, int32_t programVersion) {
  if (!IsKelvarDeviceType(modelType))
    return false;
  if (programVersion == 0)
    return true;
  const int32_t oldest = modelType == 27 ? KelvarLayout::kOldestVersion27 : KelvarLayout::kOldestVersion;
  return programVersion >= oldest && programVersion <= KelvarLayout::kNewestVersion;
}

// Returns null for a missing device or an unsupported model and version. The image is built inside
// the constructor, so a program that does not fit still comes back as an object, with its image
// marked overflowed. The caller owns the result.
KELVARProgImpl *CreateKELVARProg(const char *projectName, DeviceDef *device, int32_t programVersion,
                                 qnProgParent *parent, const char *baseTopic, bool referenceOnly) {
  if (!device || !KelvarVersionSupported(device->GetModelType(), programVersion))
    return nullptr;
  const int32_t version = programVersion == 0 ? KelvarLayout::kNewestVersion : programVersion;
  return new KELVARProgImpl(projectName, device, version, parent, baseTopic, referenceOnly);
}

KELVARProgImpl::KELVARProgImpl(const char *projectName, DeviceDef *device, int32_t programVersion,
                               qnProgParent *parent, const char *baseTopic, bool referenceOnly)
    : qnHwProgBase(device, KelvarLayout::kImageSize, KelvarLayout::kImageVersion, programVersion), parent_(parent),
      baseTopic_(baseTopic ? baseTopic : ""), referenceOnly_(referenceOnly) {
  // The name map has to be complete before Build runs, since records may refer to blocks that come
  // later in the device.
  if (device) {
    const int32_t count = device->BlockCount(63);
    for (int32_t i = 0; i < count; ++i) {
      RefHolder<FncBlkDef> block = device->GetBlock(i);
      if (block)
        blockIndexes_.emplace(BlockNameKey(block->GetName()), i); // the first of equal names wins
    }
  }
  Build(projectName);
}

KELVARProgImpl::~KELVARProgImpl() = default;

// Hands out the next stretch of the state area and returns its start. Areas lie back to back
// without alignment: requests of 19 and 9 bytes return 0 and 19 if they are the first. A start
// beyond 16 bits marks the image overflowed, and the low 16 bits are returned.
uint32_t KELVARProgImpl::NextState(int32_t bytes) {
  const int32_t at = dataSize_;
  if (at > 0xFFFF)
    image_.MarkOverflow(); // the position is a 16-bit field
  dataSize_ += bytes;
  return static_cast<uint32_t>(at) & 0xFFFFu;
}

// Blank, null and unknown names all give kNoBlock. An index that would reach the marker is treated
// as unknown too, so a real block cannot be mistaken for it.
uint16_t KELVARProgImpl::BlockIndexOf(const char *name) const {
  if (!name || IsBlankText(name))
    return KelvarLayout::kNoBlock;
  const auto it = blockIndexes_.find(BlockNameKey(name));
  if (it == blockIndexes_.end() || it->second >= KelvarLayout::kNoBlock)
    return KelvarLayout::kNoBlock;
  return static_cast<uint16_t>(it->second);
}

// Writes the image front to back, because each part starts where the one before it ended. The
// blocks come first: encoding them fills the counters, the inputs, the curves and the scratch and
// state sizes, and the later steps write these out. Moving a later step ahead of the block loop
// would store unfinished totals.
void KELVARProgImpl::Build(const char *projectName) {
  constexpr int32_t info = KelvarLayout::kInfo;
  DeviceDef *device = device_;
  const int32_t model = ModelType();

  // The image starts zeroed, so every header word the build leaves alone
  // reads 0.
  image_.PutU16(0, 0);
  uint64_t programId = 0;
  if (device) {
    Cord cord;
    device->GetDeviceCord(cord);
    internal_ = cord.GetCommName() && std::strcmp(cord.GetCommName(), "InternalComm") == 0;
    // The identity comes from the controller's first stamp with internal communication and from
    // the device's second stamp otherwise.
    programId = static_cast<uint64_t>(internal_ ? cord.ControllerStamps().First() : cord.DeviceStamps().Second());
    controller_ = device->GetController();
    // A reference-only program skips collecting the communication references, so both lists stay
    // empty in it.
    if (!referenceOnly_) {
      device->CollectCommReadRefs(nameRefs_);
      device->CollectCommRegisterRefs(registerRefs_);
    }
  }
  image_.PutU32(30, 0xFFFFFFFFu);
  image_.PutU32(50, static_cast<uint32_t>(model));
  image_.PutU32(54, static_cast<uint32_t>(programVersion_));
  image_.PutU32(58, static_cast<uint32_t>(programVersion_));
  image_.PutU32(2, info);

  WriteInfoSection(image_, info, programId, projectName, device ? device->GetName() : nullptr);
  image_.Fill(info + KelvarLayout::kPassword, 0xFF, HwProgBuf::kPasswordSize);
  passwordOffset_ = info + KelvarLayout::kPassword;
  image_.PutText(info + KelvarLayout::kLongProjectName, projectName, KelvarLayout::kLongNameSize);

  image_.PutU32(6, KelvarLayout::kBlockRows);
  image_.PutU32(10, KelvarLayout::kBlockRowSize);
  const int32_t blocks = device ? device->BlockCount(63) : 0;
  const int64_t recordsStart =
      KelvarLayout::kBlockRows + static_cast<int64_t>(KelvarLayout::kBlockRowSize) * std::max(blocks, 0);
  image_.PutU32(14, static_cast<uint32_t>(recordsStart) & 0xFFFFu);
  int64_t at = recordsStart;
  // Stops at the first overflow, since the image is then unusable anyway. Rows are placed by
  // device index, the same number that BlockIndexOf returns, so a reference leads straight to its
  // row.
  for (int32_t i = 0; i < blocks && !image_.Overflowed(); ++i) {
    RefHolder<FncBlkDef> block = device->GetBlock(i);
    if (!block)
      continue;
    const int64_t row = KelvarLayout::kBlockRows + static_cast<int64_t>(KelvarLayout::kBlockRowSize) * i;
    // The row takes the record position before EncodeBlock moves it on, so this call has to come
    // first.
    WriteRow(row, *block, at, recordsStart);
    at = EncodeBlock(at, *block, i);
    ++blockCount_;
  }
  if (at > KelvarLayout::kImageSize)
    image_.MarkOverflow();
  // Header word 14 keeps the start of the records as a 16-bit value.
  if (recordsStart > 0xFFFF)
    image_.MarkOverflow();

  // One bit per digital block, rounded up to whole 32-bit words: 33 digitals need 2 words, which
  // is 8 bytes.
  const int32_t digitalBytes = (digitalCount_ + 31) / 32 * 4;
  image_.PutU16(info + KelvarLayout::kBlockCount, static_cast<uint32_t>(blockCount_));
  image_.PutU16(info + KelvarLayout::kAnalogNonVolatile, static_cast<uint32_t>(analogNonVolatile_));
  image_.PutU16(info + KelvarLayout::kDigitalNonVolatile, static_cast<uint32_t>(digitalNonVolatile_));
  image_.PutU16(info + KelvarLayout::kSchedules, static_cast<uint32_t>(schedules_));
  image_.PutU16(info + KelvarLayout::kDigitalBytes, static_cast<uint32_t>(digitalBytes));
  image_.PutU16(info + KelvarLayout::kAnalogWords,
                static_cast<uint32_t>(std::min(analogCount_, KelvarLayout::kMaxAnalogs)));
  // Comes after the block loop because the largest scratch need is known only then. It is
  // multiplied by 4 as the area holds four-byte values.
  image_.PutU32(info + KelvarLayout::kScratchArea, NextState(4 * scratchSize_));
  const int32_t overrideBytes = (overrideBits_ + 31) / 32 * 4;
  image_.PutU16(info + KelvarLayout::kOverrideBytes, static_cast<uint32_t>(overrideBytes));
  image_.PutU32(info + KelvarLayout::kOverrideArea, NextState(overrideBytes));

  // After an overflow the position may lie beyond the image; pulling it back keeps the cast and
  // the table start below within range.
  at = std::min<int64_t>(at, KelvarLayout::kImageSize);
  image_.PutU32(34, static_cast<uint32_t>(at));
  image_.PutU32(38, KelvarLayout::kInputRowSize);
  ImageTable inputTable(image_, static_cast<int32_t>(at), KelvarLayout::kInputRowSize, KelvarLayout::kMaxInputs);
  for (const auto &[port, block] : inputs_) {
    const int32_t row = inputTable.Add();
    if (row < 0)
      break; // more than the device takes: the image is marked overflowed
    image_.PutU8(row, port);
    image_.PutU16(row + 1, block);
  }
  // May be smaller than the number of collected inputs if the table was full, and PrintListing
  // relies on this count.
  inputCount_ = inputTable.Count();
  image_.PutU8(info + KelvarLayout::kInputCount, static_cast<uint32_t>(inputCount_));
  at = inputTable.End();

  // The header takes the table start and its byte length, while AI records hold offsets from that
  // start.
  image_.PutU32(62, static_cast<uint32_t>(at));
  image_.PutU32(66, static_cast<uint32_t>(curves_.size()) & 0xFFFFu);
  image_.PutBytes(at, curves_.data(), static_cast<int64_t>(curves_.size()));
  at += static_cast<int64_t>(curves_.size());

  at = WriteSections(at);
  // The cap is one above the image size, so a program that is too large still differs from one
  // that fits exactly.
  SetSize(static_cast<int32_t>(std::min<int64_t>(at, KelvarLayout::kImageSize + 1)));
  // Reads size_, so it has to follow SetSize. ProgramBytes counts the snapshot storage from the
  // same rounded size.
  image_.PutU32(42, static_cast<uint32_t>(RoundUpTo128(size_)) & 0xFFFFu);
  image_.PutU32(46, static_cast<uint32_t>(snapshotTotal_) & 0xFFFFu);

  blocks_.tableOffset = KelvarLayout::kBlockRows;
  blocks_.rowSize = KelvarLayout::kBlockRowSize;
  blocks_.blockCount = blockCount_;
  blocks_.dataIndexAt = KelvarLayout::kRowDataIndex;
  blocks_.formatAt = KelvarLayout::kRowFormat;
  // Matches FormatFlags, which sets bit 7 for digital blocks; changing one means changing the
  // other and BlockInfo.
  blocks_.test = BlockTableLayout::kFormatBit7;
  blocks_.digitalBytes = digitalBytes;
}

// The high nibble is 0xF for a digital block and the number of decimals for an analog one: 2
// decimals with broadcasts accepted give 0x21. Bit 7 tells the two apart as long as an analog
// block has no more than 7 decimals.
uint8_t KELVARProgImpl::FormatFlags(FncBlkDef &block) {
  uint8_t format = block.IsDigital() ? 0xF0 : static_cast<uint8_t>((block.Format.GetDecimals() & 0x0F) << 4);
  if (block.AcceptBroadcasts)
    format |= 0x01;
  if (block.ValueType == FncBlkDef::kValueFloat32)
    format |= 0x02;
  if (block.TypeFlags() & kBlkText)
    format |= 0x08;
  return format;
}

// Fills the fixed-size row of one block and also numbers the block. Data, non-volatile, schedule
// and override indexes come from running counters, so a second call for the same block would use
// up a second set of numbers.
void KELVARProgImpl::WriteRow(int64_t row, FncBlkDef &block, int64_t recordAt, int64_t recordsStart) {
  const bool digital = block.IsDigital();
  image_.PutText(row, block.GetName(), 32);
  image_.PutU8(row + KelvarLayout::kRowFormat, FormatFlags(block));
  image_.PutU8(row + KelvarLayout::kRowType, static_cast<uint32_t>(block.GetType()));
  // One percent of the block's span: a range of 0 to 250 gives 2.5. The absolute value makes a
  // reversed range give the same result.
  const float range = std::fabs((block.Format.GetMax() - block.Format.GetMin()) / 100.0f);
  image_.PutF32(row + KelvarLayout::kRowRangePercent, range);

  // Digital and analog blocks are numbered separately, each from 0, so an index means something
  // only together with the format byte.
  const int32_t dataIndex = digital ? digitalCount_++ : analogCount_++;
  image_.PutU16(row + KelvarLayout::kRowDataIndex, static_cast<uint32_t>(dataIndex));
  uint32_t nonVolatile = 0xFFFF;
  if (block.IsNonVolatile())
    nonVolatile = static_cast<uint32_t>(digital ? digitalNonVolatile_++ : analogNonVolatile_++) & 0xFFFFu;
  image_.PutU32(row + KelvarLayout::kRowNonVolatile, nonVolatile);
  uint32_t schedule = 0xFFFF, words = 0;
  // A schedule takes its words from a fixed pool. Once the pool cannot hold another, the block
  // keeps index 0xFFFF and zero words.
  if (block.GetType() == kBlkSCH &&
      scheduleWords_ + KelvarLayout::kWordsPerSchedule <= KelvarLayout::kScheduleWords) {
    schedule = static_cast<uint32_t>(schedules_++);
    scheduleWords_ += KelvarLayout::kWordsPerSchedule;
    words = KelvarLayout::kWordsPerSchedule;
  }
  image_.PutU32(row + KelvarLayout::kRowSchedule, schedule);
  image_.PutU32(row + KelvarLayout::kRowScheduleWords, words);

  // Registers count from 1 in the project and from 0 in the image, so 40 is stored as 39; anything
  // below 1 means none and gives 0xFFFF.
  image_.PutU16(row + KelvarLayout::kRowRegister,
                block.Register >= 1 ? static_cast<uint32_t>(block.Register - 1) & 0xFFFFu : 0xFFFFu);
  // The record position is a signed 16-bit value, sign-extended: a record
  // further from the start of the records cannot be addressed.
  if (recordAt - recordsStart > std::numeric_limits<int16_t>::max())
    image_.MarkOverflow();
  const auto position = static_cast<int16_t>(static_cast<uint16_t>(recordAt - recordsStart));
  image_.PutU32(row + KelvarLayout::kRowRecord, static_cast<uint32_t>(static_cast<int32_t>(position)));
  image_.PutU32(row + KelvarLayout::kRowIdentity, block.BlockId);

  uint8_t access = 0;
  if (!block.ReadOnly1)
    access |= 0x01;
  if (!block.ReadOnly2)
    access |= 0x02;
  if (IsFahrenheitBlock(block))
    access |= 0x80;
  image_.PutU8(row + KelvarLayout::kRowAccess, access);

  if (block.ManualOverride) {
    // One bit per overridable block: bit number 10 is byte 1 with mask 0x04. Build sizes the
    // override area from the final bit count.
    image_.PutU8(row + KelvarLayout::kRowOverrideByte, static_cast<uint32_t>(overrideBits_ / 8) & 0xFFu);
    image_.PutU8(row + KelvarLayout::kRowOverrideMask, 1u << (overrideBits_ % 8));
    ++overrideBits_;
  } else {
    image_.PutU8(row + KelvarLayout::kRowOverrideByte, 0xFF);
    image_.PutU8(row + KelvarLayout::kRowOverrideMask, 0);
  }
}

// Without snapshots this is the plain image size. With them the size is first rounded up to 128:
// 1000 image bytes and 1200 of storage give 1024 + 1200 = 2224.
int32_t KELVARProgImpl::ProgramBytes() const {
  if (snapshotTotal_ == 0)
    return size_;
  return RoundUpTo128(size_) + snapshotTotal_;
}

// Adds each group of stored values in blocks of 64 bytes to a fixed 192; analog values count
// twice, and schedule words are not rounded. Ten non-volatile analogs and three digitals without
// schedules give 192 + 2 * 64 + 64 + 64 = 448.
int32_t KELVARProgImpl::DataBytes() const {
  return 128 + 64 + 2 * KelvarRoundUpTo64(4 * analogNonVolatile_) + KelvarRoundUpTo64(4 * digitalNonVolatile_) +
         KelvarRoundUpTo64(digitalNonVolatile_) + KelvarRoundUpTo64(8 * schedules_) + 4 * scheduleWords_;
}


// Fills the family's own shares first and then passes the record on to the base class. Snapshot
// storage counts towards the program share, so that share can exceed 100 even if the image itself
// fits.
void KELVARProgImpl::ResourceUsage(ResourceUsageRecord &usage) const {
  usage.analogs = KelvarShare(analogCount_, KelvarLayout::kMaxAnalogs);
  usage.digitals = KelvarShare(digitalCount_, KelvarLayout::kMaxDigitals);
  usage.program = KelvarShare(ProgramBytes(), KelvarLayout::kImageSize);
  usage.data = 0;
  usage.extra = KelvarShare(DataBytes(), KelvarLayout::kMaxDataBytes);
  usage.count = static_cast<float>(NetworkConnections());
  qnHwProgBase::ResourceUsage(usage);
}

// Reads the answers back from the finished image. An index out of range leaves the output
// arguments untouched, so callers should set them beforehand. Analog blocks get the digital byte
// count as their base, digital blocks get 0.
void KELVARProgImpl::BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const {
  if (blockIndex < 0 || blockIndex >= blockCount_)
    return;
  const int64_t row = KelvarLayout::kBlockRows + static_cast<int64_t>(KelvarLayout::kBlockRowSize) * blockIndex;
  digital = (image_.GetU8(row + KelvarLayout::kRowFormat) & 0x80) != 0;
  dataIndex = static_cast<uint16_t>(image_.GetU16(row + KelvarLayout::kRowDataIndex));
  dataBase = digital ? 0 : static_cast<uint16_t>(image_.GetU16(KelvarLayout::kInfo + KelvarLayout::kDigitalBytes));
}

// Prints from the image bytes, not from the project, so it shows what was really written; only the
// block names are looked up in the device. Non-volatile indexes and registers that are not set
// appear as 65535.
void KELVARProgImpl::PrintListing(FILE *file) const {
  if (!file)
    return;
  const uint8_t *image = image_.Data();
  constexpr int32_t info = KelvarLayout::kInfo;
  PrintListingHead(file, image, info);
  PrintDumpPrefix(file, image, info + KelvarLayout::kBlockCount, 2);
  std::fprintf(file, "Number of blocks:%d\n", static_cast<int>(image_.GetU16(info + KelvarLayout::kBlockCount)));
  // Both counts are 16-bit: dump and show all of each.
  PrintDumpPrefix(file, image, info + KelvarLayout::kDigitalBytes, 2);
  std::fprintf(file, "Number of digital data bytes:%d\n",
               static_cast<int>(image_.GetU16(info + KelvarLayout::kDigitalBytes)));
  PrintDumpPrefix(file, image, info + KelvarLayout::kAnalogWords, 2);
  std::fprintf(file, "Number of analog data words:%d\n",
               static_cast<int>(image_.GetU16(info + KelvarLayout::kAnalogWords)));

  std::fputs("\nblk info table & defs\n", file);
  std::fputs("                                    fmt,type,dix,nvix,mbaddr,coffset,name,type\n", file);
  const int32_t rowSize = static_cast<int32_t>(image_.GetU32(10));
  for (int32_t i = 0; i < blockCount_; ++i) {
    const int32_t row = KelvarLayout::kBlockRows + rowSize * i;
    RefHolder<FncBlkDef> block = device_ ? device_->GetBlock(i) : RefHolder<FncBlkDef>();
    PrintDumpPrefix(file, image, row, rowSize);
    std::fprintf(file, "%02X,%d,%02d,%02d,%04d,%04d (%s):%s\n",
                 static_cast<int>(image_.GetU8(row + KelvarLayout::kRowFormat)),
                 static_cast<int>(image_.GetU8(row + KelvarLayout::kRowType)),
                 static_cast<int>(image_.GetU16(row + KelvarLayout::kRowDataIndex)),
                 static_cast<int>(image_.GetU32(row + KelvarLayout::kRowNonVolatile)),
                 static_cast<int>(image_.GetU16(row + KelvarLayout::kRowRegister)),
                 static_cast<int32_t>(image_.GetU32(row + KelvarLayout::kRowRecord)), block ? block->GetName() : "",
                 BlkTypeShortName(static_cast<int32_t>(image_.GetU8(row + KelvarLayout::kRowType))));
  }
  std::fputs("\nInput Def table\n", file);
  std::fputs("port, blk\n", file);
  // Goes by inputCount_, which cannot exceed the collected inputs, so the list shows just the rows
  // that found room in the table.
  for (int32_t i = 0; i < inputCount_; ++i)
    std::fprintf(file, "%d, %d\n", inputs_[static_cast<size_t>(i)].first, inputs_[static_cast<size_t>(i)].second);
  std::fputs("\n", file);
}
