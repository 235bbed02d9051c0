// RevodProgImpl_3: lays out the Revod image (header, info section, block
// table, block records, display header and table, input table) and answers
// the builder operations from it.
#include "compiler/RevodProg.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "compiler/BlockEncoding.h"
#include "project/DisplayParmList.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace {

// The 4-byte units field: the trimmed units; longer than 3 characters its
// first 4, else a space, the units and spaces up to 4.
void UnitsField(const char *units, uint8_t out[4]) {
  // One byte longer than the longest units and zeroed, so the copy is terminated even when the
  // source fills its whole array.
  char trimmed[ValueFormat::kUnitsSize + 1] = {};
  if (units)
    std::memcpy(trimmed, units, strnlen(units, ValueFormat::kUnitsSize));
  TrimText(trimmed);
  const size_t n = std::strlen(trimmed);
  // Four or more characters take the whole field without the leading space: "degF" stays "degF",
  // while "C" becomes " C  ".
  if (n > 3) {
    std::memcpy(out, trimmed, 4);
    return;
  }
  out[0] = ' ';
  for (size_t i = 0; i < 3; ++i)
    out[i + 1] = i < n ? static_cast<uint8_t>(trimmed[i]) : ' ';
}

// Replaces an unset end of a display range: anything at or below -1e36 becomes 0.1 if the value
// shows decimals, else 1. Both the minimum and the maximum pass through here.
float RangeEnd(float value, int32_t decimals) {
  if (value <= -1e36f)
    return decimals > 0 ? 0.1f : 1.0f;
  return value;
}

} // namespace

// ---------------------------------------------------------------- RevodProgImpl

RevodProgImpl::RevodProgImpl(DeviceDef *device, int32_t programVersion, bool addressOnly)
    : CompactProgBase(device, RevodLayout::kImageSize, programVersion, programVersion, addressOnly, 1) {}

RevodProgImpl::~RevodProgImpl() = default;

// Hands out the next offset in the non-volatile area: one byte for a digital value, four for an
// analog one. An analog, a digital and an analog block in turn get 0, 4 and 5.
int32_t RevodProgImpl::NextNonVolatile(bool digital) {
  const int32_t at = nonVolatile_;
  nonVolatile_ += digital ? 1 : 4;
  return at;
}

// Turns the counts left by the build into percentages of the limits. From version 13 the limits
// depend on the model; older versions use fixed ones that grew at versions 7, 8 and 12. Results
// can pass 100.
void RevodProgImpl::ResourceUsage(ResourceUsageRecord &usage) const {
  const int32_t version = programVersion_;
  if (version >= 13) {
    const RevodCapacity c = RevodCapacityOf(ModelType());
    usage.analogs = static_cast<float>(analogCount_) * 100.0f / static_cast<float>(c.analogs);
    usage.digitals = static_cast<float>(digitalCount_) * 100.0f / static_cast<float>(c.digitals);
    usage.program = static_cast<float>(size_) * 100.0f / static_cast<float>(c.program);
    usage.data = static_cast<float>(dataSize_) * 100.0f / static_cast<float>(c.data);
  } else {
    const float digitals = version <= 6 ? 32.0f : version <= 11 ? 96.0f : 128.0f;
    const float program = version <= 7 ? 3584.0f : 5632.0f;
    usage.analogs = static_cast<float>(analogCount_) * 100.0f / 60.0f;
    usage.digitals = static_cast<float>(digitalCount_) * 100.0f / digitals;
    usage.program = static_cast<float>(size_) * 100.0f / program;
    usage.data = static_cast<float>(dataSize_) * 100.0f / 255.0f;
  }
  qnHwProgBase::ResourceUsage(usage);
}

// ---------------------------------------------------------------- RevodProgImpl_3

RevodProgImpl_3::RevodProgImpl_3(const char *projectName, DeviceDef *device, int32_t programVersion,
                                 bool addressOnly)
    : RevodProgImpl(device, programVersion, addressOnly) {
  // The whole image is laid out during construction, so the object answers queries as soon as it
  // exists.
  Build(projectName);
}

// Builds another device's image just to learn where its points lie. The address-only flag keeps
// the clone from resolving its own remote points; without it two devices that read each other
// would clone each other without end. The caller owns the result.
qnHwProg *RevodProgImpl_3::CloneForDevice(DeviceDef *device) const {
  if (!device)
    return nullptr;
  return new RevodProgImpl_3("", device, programVersion_, true);
}

void RevodProgImpl_3::Build(const char *projectName) {
  constexpr int32_t info = RevodLayout::kInfo;
  DeviceDef *device = device_;
  const int32_t model = device ? device->GetModelType() : 0;
  const int32_t blocks = device ? device->BlockCount(63) : 0;
  // Marking does not stop the build; the layout runs on and the result carries the overflow mark.
  if (blocks > RevodLayout::kMaxBlocks)
    image_.MarkOverflow();

  WriteCompactInfo(projectName, info, info + RevodLayout::kPassword);

  // Block table, then the records in block order.
  const int32_t codeArea = RevodLayout::kBlockTable + RevodLayout::kBlockRowSize * std::min(blocks, 0x7000);
  int64_t at = codeArea;
  for (int32_t i = 0; i < blocks; ++i) {
    RefHolder<FncBlkDef> block = device->GetBlock(i);
    if (!block)
      continue;
    const int64_t row = RevodLayout::kBlockTable + static_cast<int64_t>(RevodLayout::kBlockRowSize) * i;
    const int32_t flags = block->TypeFlags();
    const bool digital = block->IsDigital();
    uint8_t format = 0;
    if (digital) {
      format |= 0x80;
    } else {
      // Decimals go into bits 4 and 5 of the format byte, limited to 0 to 2; one decimal gives
      // 0x10. Digital blocks use bit 7 instead.
      const int32_t decimals = std::clamp(block->Format.GetDecimals(), 0, 2);
      format = static_cast<uint8_t>(format | decimals << 4);
    }
    if (flags & kBlkText)
      format |= 0x08;
    if (block->AcceptBroadcasts)
      format |= 0x01;
    // Digital and analog values are numbered separately, each from 0 in block order. Remote
    // readers find a point by this number, so the order of the calls is part of the layout.
    const int32_t dataIndex = digital ? NextDigital() : NextAnalog();
    if (dataIndex >= RevodLayout::kMaxValuesPerKind)
      image_.MarkOverflow();
    // The row stores the record's offset from the start of the code area, not from the start of
    // the image.
    PutBlockRowStart(row, format, *block, dataIndex, at - codeArea);
    image_.PutU16(row + 7, flags & kBlkNonVolatile ? static_cast<uint32_t>(NextNonVolatile(digital)) : 0xFFFFu);
    // The encoder returns the record's length, which may be 0; records therefore follow each other
    // without gaps.
    at += EncodeBlock(at, *block, i);
    ++blockCount_;
  }

  // Digital values are packed 32 to a word of 4 bytes, rounded up: 33 values take 8 bytes.
  const int32_t digitalBytes = (digitalCount_ + 31) / 32 * 4;
  image_.PutU8(info + ProgInfoLayout::kBlockCount, static_cast<uint32_t>(blockCount_));
  image_.PutU8(info + ProgInfoLayout::kDigitalBytes, static_cast<uint32_t>(digitalBytes));
  image_.PutU8(info + ProgInfoLayout::kAnalogWords,
               static_cast<uint32_t>(std::min(analogCount_, RevodCapacityOf(model).analogs)));
  // Reserved only after the loop, so the scratch area lies behind the data of the blocks, and its
  // word count is final by then.
  image_.PutU8(info + RevodLayout::kScratchOffset, static_cast<uint32_t>(NextData(4 * scratchWords_)));

  ProgHeader29 header;
  header.blockTable = RevodLayout::kBlockTable;
  header.blockRowSize = RevodLayout::kBlockRowSize;
  header.codeArea = static_cast<uint16_t>(codeArea);
  header.displayHeader = static_cast<uint16_t>(at);
  header.displayTable = static_cast<uint16_t>(at + RevodLayout::kDisplayHeaderSize);
  header.displayRowSize = RevodLayout::kDisplayRowSize;
  // The position is limited to the image size before it is narrowed to 32 bits, as an oversized
  // device can push it far beyond.
  const int32_t displayEnd = BuildDisplay(static_cast<int32_t>(std::min<int64_t>(at, RevodLayout::kImageSize)));

  // The input table comes last and its end is the image size. This must run before the header is
  // written, because the header is passed in and the rounded size depends on the size set here.
  SetSize(WriteInputTable(displayEnd, info + RevodLayout::kInputCount, header));
  header.roundedSize = static_cast<uint16_t>(RoundUpTo128(size_));
  header.secondDataSize = static_cast<uint16_t>(secondData_);
  header.modelType = static_cast<uint8_t>(model);
  header.imageVersion = static_cast<uint8_t>(programVersion_);
  WriteHeader29(image_, header);

  // Describes the finished block table to the base class, so that later lookups read the image
  // itself.
  blocks_.tableOffset = RevodLayout::kBlockTable;
  blocks_.rowSize = RevodLayout::kBlockRowSize;
  blocks_.blockCount = blockCount_;
  blocks_.dataIndexAt = 2;
  blocks_.formatAt = 0;
  blocks_.test = BlockTableLayout::kFormatBit7;
  blocks_.digitalBytes = digitalBytes & 0xFF;
}

// Writes the display header at the given position and the rows behind it, and returns where the
// rows end. Without a device an empty list is used, so the settings are still written and no row
// follows.
int32_t RevodProgImpl_3::BuildDisplay(int32_t at) {
  DisplayParmList empty;
  DisplayParmList &list = device_ ? device_->GetDisplayParmList() : empty;
  PutDisplaySettings(at, list);

  const int32_t tableAt = at + RevodLayout::kDisplayHeaderSize;
  // The row count is one byte.
  ImageTable table(image_, tableAt, RevodLayout::kDisplayRowSize, 255);
  for (int32_t i = 0; i < list.Count(); ++i) {
    RefHolder<DisplayParm> entry = list.EntryAt(i);
    if (!entry)
      continue;
    const uint8_t index = BlockIndexOf(entry->BlockName.Text());
    // Checked before a row is taken, so that an entry naming no block leaves no empty row behind.
    if (index == RevodLayout::kNoBlock)
      continue;
    RefHolder<FncBlkDef> block = device_->GetBlock(index);
    const int32_t row = table.Add();
    // A full table ends the loop; the remaining entries could not be counted in the one-byte row
    // count.
    if (row < 0 || !block)
      break;
    image_.PutU8(row, index);
    PutLabel(row + 1, entry->Label, DisplayParm::kLabelSize);
    const char *units = block->Format.GetUnits();
    uint8_t flags = 0;
    if (entry->FlagA)
      flags |= 0x01;
    if (entry->FlagB)
      flags |= 0x02;
    // The third flag picks one of two bits by the units of the block, so the same entry encodes
    // differently for Fahrenheit.
    if (entry->FlagD)
      flags |= UnitsHaveFahrenheit(units) ? 0x08 : 0x04;
    image_.PutU8(row + 9, flags);
    uint8_t unitsField[4];
    UnitsField(units, unitsField);
    image_.PutBytes(row + 10, unitsField, 4);
    const int32_t decimals = block->Format.GetDecimals();
    image_.PutF32(row + 14, RangeEnd(block->Format.GetMin(), decimals));
    image_.PutF32(row + 18, RangeEnd(block->Format.GetMax(), decimals));
  }
  // Written last, since only now is it known how many entries found their block.
  image_.PutU8(at + 2, static_cast<uint32_t>(table.Count()));
  return table.End();
}

// Fills the 8-byte label field. Text models get the characters padded with spaces; the others get
// three segment codes padded with 0xFF, and the last five bytes stay 0. "Sp" becomes 52 4c ff and
// five zeros.
void RevodProgImpl::PutLabel(int64_t at, const char *label, int32_t size) {
  const size_t n = label ? strnlen(label, static_cast<size_t>(size)) : 0;
  uint8_t field[8] = {};
  if (RevodShowsTextLabels(ModelType())) {
    for (size_t i = 0; i < 8; ++i)
      field[i] = i < n ? static_cast<uint8_t>(label[i]) : ' ';
  } else {
    for (size_t i = 0; i < 3; ++i)
      field[i] = i < n ? SevenSegmentCode(static_cast<uint8_t>(label[i])) : 0xFF;
  }
  image_.PutBytes(at, field, 8);
}

void RevodProgImpl_3::PrintListing(FILE *file) const {
  PrintCompactListing(file, RevodLayout::kInfo, RevodLayout::kBlockTable, RevodLayout::kBlockRowSize);
}
