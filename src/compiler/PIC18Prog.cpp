// PIC18ProgImpl: lays out the PIC18 image (header, info section, block
// table, block records, display section, input table and input-curve area)
// and answers the builder operations from it; with the family's channel
// maps and linearisation curves.
#include "compiler/PIC18Prog.h"

#include "base/TextHelpers.h"
#include "blocks/FncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "project/DeviceModels.h"
#include "project/DisplayParmList.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace {

// Construction compiles the whole image in one pass: Build writes the block rows and their records
// side by side, then the display section, the input table and the curves, each starting where the
// one before it ended. Data indexes, non-volatile offsets and curve positions are handed out while
// blocks are encoded, so the totals and the header can be written only afterwards. The free
// functions hold no state; they turn model, version and channel into ports, curves and row sizes.
// Resource usage and the listing are answered later from the counters and image that Build leaves
// behind.
bool Pic18ModelIn(int32_t model, std::initializer_list<int32_t> models) {
  return std::find(models.begin(), models.end(), model) != models.end();
}

// Maps c in [from, to] to first + (c - from); 0 outside.
uint8_t Pic18Range(int32_t c, int32_t from, int32_t to, int32_t first) {
  // With 6 to 13 mapped from 11, channel 8 gives port 13 and channel 14 gives 0.
  return c >= from && c <= to ? static_cast<uint8_t>(first + (c - from)) : 0;
}

// Model 19 has channel 0 on port 3 besides its range. For the other models channels 3 to 12 become
// ports 11 to 20, and 0 means that the channel has no analog input.
uint8_t Pic18AnalogInputPort(int32_t model, int32_t c) {
  if (model == 19)
    return c == 0 ? 3 : Pic18Range(c, 6, 13, 11);
  return Pic18Range(c, 3, 12, 11);
}

uint8_t Pic18AnalogOutputPort(int32_t model, int32_t c) {
  if (model == 19) {
    if (c == 22)
      return 1;
    return Pic18Range(c, 24, 26, 2);
  }
  if (model == 23)
    return Pic18Range(c, 32, 33, 1);
  return Pic18Range(c, 13, 16, 1);
}

uint8_t Pic18DigitalInputPort(int32_t model, int32_t i) {
  if (model == 19)
    return Pic18Range(i, 6, 13, 11);
  if (model == 23)
    return Pic18Range(i, 0, 15, 11);
  // Port 0 means no match, so a miss in the first range falls through to channels 13 to 24, which
  // become 50 to 61.
  if (uint8_t port = Pic18Range(i, 3, 12, 11))
    return port;
  return Pic18Range(i, 13, 24, 50);
}

// A channel that can also be an analog output gets its analog port plus 20: on model 19 channel 24
// is port 2 as analog and 22 as digital. Channels that are digital only count from 31.
uint8_t Pic18DigitalOutputPort(int32_t model, int32_t c) {
  if (model == 19) {
    if (c == 22)
      return 21;
    if (uint8_t port = Pic18Range(c, 17, 21, 31))
      return port;
    return Pic18Range(c, 24, 26, 22);
  }
  if (model == 23)
    return Pic18Range(c, 16, 31, 31);
  if (uint8_t port = Pic18Range(c, 13, 16, 21))
    return port;
  return Pic18Range(c, 17, 24, 31);
}

// The six linearisation curves: {raw reading, value}.
constexpr float kCurve00[][2] = {{9, 0}, {42, 0.45f}, {71, 0.72f}, {183, 1.5f}, {301, 2.26f}, {1377, 8.93f},
                                 {1554, 10}};
constexpr float kCurve01[][2] = {{9, 0},       {14, 0.3f},   {19, 0.45f},   {31, 0.71f}, {60, 1.2f},
                                 {115, 1.98f}, {796, 10.0f}, {1327, 16.14f}, {1669, 20}};
constexpr float kCurve02[][2] = {{9, 0}, {10, 0.3f}, {58, 2.73f}, {413, 12.42f}, {1883, 50}};
constexpr float kCurve10[][2] = {{13, 0}, {41, 0.45f}, {67, 0.72f}, {171, 1.5f}, {283, 2.26f}, {1471, 10}};
constexpr float kCurve11[][2] = {{13, 0},      {17, 0.3f},   {22, 0.45f},    {32, 0.71f}, {59, 1.2f},
                                 {112, 1.98f}, {427, 5.87f}, {1299, 16.14f}, {1622, 20}};
constexpr float kCurve12[][2] = {{13, 0}, {14, 0.3f}, {15, 0.45f}, {25, 1.21f}, {168, 5.91f}, {1917, 50}};

// A text field of width characters padded with spaces (text up to max).
void Pic18SpacePadded(uint8_t *out, int32_t width, const char *text, size_t max) {
  // A null text gives a field of spaces only.
  const size_t n = text ? strnlen(text, max) : 0;
  for (int32_t i = 0; i < width; ++i)
    out[i] = static_cast<size_t>(i) < n ? static_cast<uint8_t>(text[i]) : ' ';
}

// The 4-character units field: the trimmed units, at most 4 characters,
// right-aligned behind spaces.
void Pic18RightAlignedUnits(const char *units, uint8_t out[4]) {
  // The copy has one byte more than the units field, so it stays terminated even when the units
  // fill the field, and trimming leaves the caller's text alone.
  char trimmed[ValueFormat::kUnitsSize + 1] = {};
  if (units)
    std::memcpy(trimmed, units, strnlen(units, ValueFormat::kUnitsSize));
  TrimText(trimmed);
  const size_t n = std::min<size_t>(std::strlen(trimmed), 4);
  // Units of two characters land in the last two places behind two spaces; empty units give four
  // spaces.
  for (size_t i = 0; i < 4; ++i)
    out[i] = i < 4 - n ? ' ' : static_cast<uint8_t>(trimmed[i - (4 - n)]);
}

// Values at or below -1e36 count as not set and are replaced by the caller's default.
float Pic18RangeEnd(float value, float unset) { return value > -1e36f ? value : unset; }

} // namespace

bool IsPic18DeviceType(int32_t model) { return Pic18ModelIn(model, {19, 20, 22, 23, 24, 25, 30}); }

// Channels from 0 up go through the model's map, and 0 in the result means no port. Negative
// channels bypass the map and carry the port in the number itself, by a rule that depends on the
// kind. The widening to 64 bits keeps the negation defined for the smallest int32_t.
uint8_t PIC18ChannelPort(PIC18ChannelKind kind, int32_t model, int32_t channel, const char *blockName) {
  switch (kind) {
  case PIC18ChannelKind::kAI:
    // This case must come before the negation below, which would turn -1 into port 1.
    if (channel == -1)
      return 3;
    if (channel < 0)
      return static_cast<uint8_t>(-static_cast<int64_t>(channel));
    return Pic18AnalogInputPort(model, channel);
  case PIC18ChannelKind::kCI:
  case PIC18ChannelKind::kFI:
    return channel < 0 ? 0 : Pic18AnalogInputPort(model, channel);
  case PIC18ChannelKind::kAO:
    return channel < 0 ? 0 : Pic18AnalogOutputPort(model, channel);
  case PIC18ChannelKind::kDI:
    if (channel < 0)
      return static_cast<uint8_t>(-static_cast<int64_t>(channel));
    // An offset of 1000 selects the same input with 20 added to its port, while an offset of 100
    // leaves the port as it is. On model 23 channel 5 and channel 105 give port 16, and channel
    // 1005 gives 36.
    if (channel >= 1000)
      return static_cast<uint8_t>(Pic18DigitalInputPort(model, channel - 1000) + 20);
    if (channel >= 100)
      return Pic18DigitalInputPort(model, channel - 100);
    return Pic18DigitalInputPort(model, channel);
  case PIC18ChannelKind::kDO:
    if (channel >= 0)
      return Pic18DigitalOutputPort(model, channel);
    if (Pic18ModelIn(model, {22, 24, 25, 30})) {
      // The block name matters only here: on these models channel -8 is port 13 for a block named
      // oF and 50 + 8 = 58 for others.
      if (channel == -8 && blockName && std::strcmp(blockName, "oF") == 0)
        return 13;
      if (channel == -19)
        return 19;
      return static_cast<uint8_t>(50 - static_cast<int64_t>(channel));
    }
    // On the remaining models channel -8 gives 5 + 8 = 13.
    return static_cast<uint8_t>(5 - static_cast<int64_t>(channel));
  }
  return 0;
}

// CurvePosition and Build use set 0 for model 19 and set 1 for the others. An unknown curve has
// count 0, so a loop over its points does nothing.
PIC18Curve PIC18CurveOf(int32_t set, int32_t curve) {
  // Each count must equal the length of its array, because the array's size is lost once it is
  // held by pointer.
  static constexpr PIC18Curve kCurves[2][3] = {
      {{kCurve00, 7}, {kCurve01, 9}, {kCurve02, 5}},
      {{kCurve10, 6}, {kCurve11, 9}, {kCurve12, 6}},
  };
  if (set < 0 || set > 1 || curve < 0 || curve > 2)
    return {nullptr, 0};
  return kCurves[set][curve];
}

// The sizes must match the rows BuildDisplay writes. Up to version 27 a row is label and units
// plus 10 bytes for the index, flags and two limits: 8 + 4 + 10 = 22. From version 28 on a closing
// zero makes that 11, so model 19 has 23.
int32_t PIC18DisplayRowSize(int32_t version, int32_t model) {
  if (version <= 25)
    return Pic18ModelIn(model, {22, 24, 25}) ? 26 : 22;
  if (version <= 27)
    return 42;
  if (model == 19)
    return 8 + 4 + 11;
  if (Pic18ModelIn(model, {22, 24, 25}))
    return 10 + 6 + 11;
  return 16 + 16 + 11;
}

// Version 0 asks for the newest layout. Any other version outside the supported range gives null
// before anything is built.
PIC18ProgImpl *CreatePIC18Prog(const char *projectName, DeviceDef *device, int32_t programVersion,
                               bool addressOnly) {
  if (programVersion == 0)
    programVersion = PIC18Layout::kNewestVersion;
  if (programVersion < PIC18Layout::kOldestVersion || programVersion > PIC18Layout::kNewestVersion)
    return nullptr;
  return new PIC18ProgImpl(projectName, device, programVersion, addressOnly);
}

PIC18ProgImpl::PIC18ProgImpl(const char *projectName, DeviceDef *device, int32_t programVersion, bool addressOnly)
    : CompactProgBase(device, PIC18Layout::kImageSize, PIC18Layout::kImageVersion, programVersion, addressOnly,
                      2) {
  Build(projectName);
}

PIC18ProgImpl::~PIC18ProgImpl() = default;

// A Kelvar device is compiled with version 0 because this program's version number belongs to the
// PIC18 family. Other devices are compiled in the same version as this program.
qnHwProg *PIC18ProgImpl::CloneForDevice(DeviceDef *device) const {
  if (!device)
    return nullptr;
  // Another device of the comm may be of any family.
  const int32_t version = IsKelvarDeviceType(device->GetModelType()) ? 0 : programVersion_;
  return CompileDeviceProgram("", device, version, nullptr, "", true);
}

// Analog and digital values count in separate totals, 8 and 5 bytes each. A digital offset is
// therefore provisional until Build adds the final analog total to it.
int32_t PIC18ProgImpl::NextNonVolatile(bool digital) {
  int32_t &total = digital ? digitalNv_ : analogNv_;
  const int32_t at = total;
  total += digital ? 5 : 8;
  return at;
}

// Places a curve on first use and returns the same position afterwards, so inputs with the same
// curve share one copy. A curve takes a count byte and 8 bytes per point: curve 0 on model 19 has
// 7 points, so the next one starts at 57. Positions are relative to the curve area, whose own
// start is not known yet.
int32_t PIC18ProgImpl::CurvePosition(int32_t curve) {
  for (const auto &[placed, position] : curves_)
    if (placed == curve)
      return position;
  const PIC18Curve points = PIC18CurveOf(ModelType() == 19 ? 0 : 1, curve);
  const int32_t position = curveSize_;
  curves_.emplace_back(curve, position);
  curveSize_ += 8 * points.count + 1;
  return position;
}

// Also works without a device: model and block count are then 0 and the display list is empty.
// Running out of room marks an overflow and the build goes on to the end.
void PIC18ProgImpl::Build(const char *projectName) {
  constexpr int32_t info = PIC18Layout::kInfo;
  constexpr int32_t rowSize = PIC18Layout::kBlockRowSize;
  DeviceDef *device = device_;
  const int32_t model = device ? device->GetModelType() : 0;
  const int32_t version = programVersion_;
  const int32_t blocks = device ? device->BlockCount(63) : 0;
  // Block indexes are one byte and 255 names no block.
  if (blocks > PIC18Layout::kMaxBlocks)
    image_.MarkOverflow();

  WriteCompactInfo(projectName, info, info + PIC18Layout::kPassword);

  // Rows have fixed places by block index while records are packed behind the table. A block that
  // cannot be fetched leaves its row unwritten but takes no record space.
  const int32_t codeArea = PIC18Layout::kBlockTable + rowSize * std::min(blocks, 0x1000);
  int64_t at = codeArea;
  // Remembers the rows whose offset must be raised at the end. With three analog values, 24 bytes,
  // the second digital value moves from 5 to 29.
  std::vector<int64_t> digitalNvRows;
  for (int32_t i = 0; i < blocks; ++i) {
    RefHolder<FncBlkDef> block = device->GetBlock(i);
    if (!block)
      continue;
    const int64_t row = PIC18Layout::kBlockTable + static_cast<int64_t>(rowSize) * i;
    const int32_t flags = block->TypeFlags();
    const bool digital = block->IsDigital();
    const int32_t decimals = block->Format.GetDecimals() & 0x0F;
    uint8_t format = block->AcceptBroadcasts ? 0x01 : 0x00;
    if (flags & kBlkText)
      format |= 0x08;
    // Version 17 limits decimals to 2 so that they never reach bit 7, its digital mark. A block
    // with 3 decimals is stored with 0x20.
    if (version == 17) {
      format = static_cast<uint8_t>(format | (digital ? 0x80 : std::min(decimals, 2) << 4));
    } else {
      if (block->ValueType == FncBlkDef::kValueFloat32)
        format |= 0x02;
      format = static_cast<uint8_t>(format | (digital ? 0xF0 : decimals << 4));
    }
    // Digital and analog values are numbered separately, so a data index has meaning only together
    // with the digital mark in the format byte.
    const int32_t dataIndex = digital ? NextDigital() : NextAnalog();
    // Up to version 20 the block's type alone can make its value non-volatile; later versions go
    // by IsNonVolatile only.
    const bool settable = block->IsNonVolatile() || (version <= 20 && (flags & kBlkNonVolatile) != 0);
    PutBlockRowStart(row, format, *block, dataIndex, at - codeArea);
    if (settable) {
      image_.PutU16(row + 7, static_cast<uint32_t>(NextNonVolatile(digital)));
      if (digital)
        digitalNvRows.push_back(row);
    } else {
      image_.PutU16(row + 7, 0xFFFF);
    }
    if (block->ManualOverride) {
      // Override bits are numbered in block order and split into byte and mask: the tenth
      // overridden block has bit 9, stored as byte 1 and mask 2. Blocks without an override get
      // mask 0.
      const int32_t bit = overrideBits_++;
      image_.PutU8(row + 9, static_cast<uint32_t>(bit / 8) & 0xFF);
      image_.PutU8(row + 10, 1u << (bit % 8));
    } else {
      image_.PutU8(row + 9, 0xFF);
      image_.PutU8(row + 10, 0);
    }
    image_.PutU32(row + 11, block->BlockId);
    // The read-only flags are stored inverted, so a block with neither of them set gets 3.
    image_.PutU8(row + 15, (block->ReadOnly1 ? 0u : 1u) | (block->ReadOnly2 ? 0u : 2u));
    at += EncodeBlock(at, *block, i);
    if (!image_.Fits(at, 0))
      image_.MarkOverflow();
    ++blockCount_;
  }
  // The digital non-volatile values follow the analog ones.
  for (const int64_t row : digitalNvRows)
    image_.PutU16(row + 7, image_.GetU16(row + 7) + static_cast<uint32_t>(analogNv_));

  // Bits are rounded up to whole 32-bit words: 33 digital blocks take 8 bytes.
  const int32_t digitalBytes = (digitalCount_ + 31) / 32 * 4;
  const int32_t overrideBytes = (overrideBits_ + 31) / 32 * 4;
  image_.PutU8(info + ProgInfoLayout::kBlockCount, static_cast<uint32_t>(blockCount_) & 0xFF);
  image_.PutU8(info + ProgInfoLayout::kDigitalBytes, static_cast<uint32_t>(digitalBytes) & 0xFF);
  image_.PutU8(info + ProgInfoLayout::kAnalogWords,
               static_cast<uint32_t>(std::min(analogCount_, PIC18Layout::kAnalogValues)));
  // The scratch area can be sized only now that all formulas are encoded. It is reserved before
  // the override bytes, and the order of these two calls decides both offsets.
  image_.PutU16(info + PIC18Layout::kScratchOffset, static_cast<uint32_t>(NextData(4 * scratchWords_)));
  image_.PutU8(info + PIC18Layout::kOverrideBytes, static_cast<uint32_t>(overrideBytes) & 0xFF);
  image_.PutU16(info + PIC18Layout::kOverrideOffset, static_cast<uint32_t>(NextData(overrideBytes)));

  // When the records ran past the end of the image, the display section is placed at the image's
  // end instead.
  const int32_t displayAt = static_cast<int32_t>(std::min<int64_t>(at, PIC18Layout::kImageSize));
  ProgHeader29 header;
  header.blockTable = PIC18Layout::kBlockTable;
  header.blockRowSize = PIC18Layout::kBlockRowSize;
  header.codeArea = static_cast<uint16_t>(codeArea);
  header.displayHeader = static_cast<uint16_t>(displayAt);
  // The 12 or 10 must agree with the header size in BuildDisplay, where the first row is placed.
  header.displayTable = static_cast<uint16_t>(displayAt + (version >= 28 ? 12 : 10));
  header.displayRowSize = static_cast<uint8_t>(PIC18DisplayRowSize(version, model));
  const int32_t displayEnd = BuildDisplay(displayAt);

  const int32_t curveArea = WriteInputTable(displayEnd, info + PIC18Layout::kInputCount, header);
  for (const auto &[curve, position] : curves_) {
    // The set must be chosen as in CurvePosition, or the points written would not fit the space
    // counted there.
    const PIC18Curve points = PIC18CurveOf(model == 19 ? 0 : 1, curve);
    const int64_t p = curveArea + static_cast<int64_t>(position);
    image_.PutU8(p, static_cast<uint32_t>(points.count));
    for (int32_t k = 0; k < points.count; ++k) {
      image_.PutF32(p + 1 + 8 * k, points.points[k][0]);
      image_.PutF32(p + 5 + 8 * k, points.points[k][1]);
    }
  }
  if (!image_.Fits(curveArea, curveSize_))
    image_.MarkOverflow();
  header.curveArea = static_cast<uint16_t>(curveArea);
  header.curveSize = static_cast<uint16_t>(curveSize_);

  SetSize(curveArea + curveSize_);
  // Rounds size_, so it has to follow SetSize.
  header.roundedSize = static_cast<uint16_t>(RoundUpTo128(size_));
  header.secondDataSize = static_cast<uint16_t>(secondData_);
  header.modelType = static_cast<uint8_t>(model);
  header.imageVersion = PIC18Layout::kImageVersion;
  header.writeCurveFields = true;
  header.programVersion = static_cast<uint8_t>(version);
  WriteHeader29(image_, header);

  blocks_.tableOffset = PIC18Layout::kBlockTable;
  blocks_.rowSize = rowSize;
  blocks_.blockCount = blockCount_;
  blocks_.dataIndexAt = 2;
  blocks_.formatAt = 0;
  // Version 17 marks a digital block by bit 7 alone; later versions by the
  // high nibble 0xF.
  blocks_.test = version == 17 ? BlockTableLayout::kFormatBit7 : BlockTableLayout::kFormatAtLeast240;
  blocks_.digitalBytes = digitalBytes & 0xFF;
}

// Writes the display settings and then a row for each entry whose block can be found, and returns
// the end of the table. Skipped entries leave no gap, so the row count is filled in at the end.
int32_t PIC18ProgImpl::BuildDisplay(int32_t at) {
  // Used when there is no device. Being empty, it also keeps the loop below from reaching device_.
  DisplayParmList empty;
  DisplayParmList &list = device_ ? device_->GetDisplayParmList() : empty;
  const int32_t version = programVersion_;
  const int32_t model = ModelType();
  PutDisplaySettings(at, list);
  image_.PutU8(at + 9, list.DisplayControlBlock);
  // These widths apply from version 28 on, where the header states them too; older rows choose
  // theirs inside the loop.
  int32_t labelWidth = 16, unitsWidth = 16;
  if (model == 19) {
    labelWidth = 8;
    unitsWidth = 4;
  } else if (Pic18ModelIn(model, {22, 24, 25})) {
    labelWidth = 10;
    unitsWidth = 6;
  }
  int32_t headerSize = 10;
  if (version >= 28) {
    image_.PutU8(at + 10, static_cast<uint32_t>(labelWidth));
    image_.PutU8(at + 11, static_cast<uint32_t>(unitsWidth));
    headerSize = 12;
  }

  const int32_t rowSize = PIC18DisplayRowSize(version, model);
  // The row count is one byte.
  ImageTable table(image_, at + headerSize, rowSize, 255);
  for (int32_t i = 0; i < list.Count(); ++i) {
    RefHolder<DisplayParm> entry = list.EntryAt(i);
    if (!entry)
      continue;
    const uint8_t index = BlockIndexOf(entry->BlockName.Text());
    if (index == kNoBlock)
      continue;
    RefHolder<FncBlkDef> block = device_->GetBlock(index);
    if (!block)
      continue;
    const int32_t row = table.Add();
    if (row < 0)
      break;
    uint8_t *bytes = image_.Span(row, rowSize);
    if (!bytes)
      break;
    const char *units = block->Format.GetUnits();
    uint8_t flags = 0;
    if (entry->FlagA)
      flags |= 0x01;
    if (entry->FlagB)
      flags |= 0x02;
    if (entry->FlagC)
      flags |= 0x10;
    // FlagD sets one of two bits, depending on whether the units have Fahrenheit.
    if (entry->FlagD)
      flags |= UnitsHaveFahrenheit(units) ? 0x08 : 0x04;
    const float low = Pic18RangeEnd(block->Format.GetMin(), -9999.0f);
    const float high = Pic18RangeEnd(block->Format.GetMax(), 99999.0f);
    const size_t labelMax = DisplayParm::kLabelSize;
    const size_t unitsMax = ValueFormat::kUnitsSize;
    bytes[0] = index;
    // Here flags and limits come before the texts, so their offsets do not depend on the model's
    // text widths.
    if (version >= 28) {
      bytes[1] = flags;
      image_.PutF32(row + 2, low);
      image_.PutF32(row + 6, high);
      Pic18SpacePadded(bytes + 10, labelWidth, entry->Label, labelMax);
      Pic18SpacePadded(bytes + 10 + labelWidth, unitsWidth, units, unitsMax);
      bytes[10 + labelWidth + unitsWidth] = 0;
      continue;
    }
    // Older rows keep the flags between label and units and the limits last. For version 25 on
    // model 22 the label starts at 1, the flags are at 11, the units start at 12 and the limits
    // are at 18 and 22, which fills the 26 bytes.
    int32_t label = 8, unitsSize = 4;
    if (version >= 26) {
      label = 16;
      unitsSize = 16;
    } else if (rowSize == 26) {
      label = 10;
      unitsSize = 6;
    }
    Pic18SpacePadded(bytes + 1, label, entry->Label, labelMax);
    bytes[1 + label] = flags;
    if (unitsSize == 4)
      Pic18RightAlignedUnits(units, bytes + 2 + label);
    else
      Pic18SpacePadded(bytes + 2 + label, unitsSize, units, unitsMax);
    image_.PutF32(row + 2 + label + unitsSize, low);
    image_.PutF32(row + 6 + label + unitsSize, high);
  }
  image_.PutU8(at + 2, static_cast<uint32_t>(table.Count()));
  return table.End();
}

// Gives each counter as a percentage of the family's limit. When there is second data, the part
// before it counts in whole steps of 128 bytes: a size of 1000 with 50 bytes of second data counts
// as 1024 + 50 = 1074.
void PIC18ProgImpl::ResourceUsage(ResourceUsageRecord &usage) const {
  const int32_t program = secondData_ == 0 ? size_ : RoundUpTo128(size_) + secondData_;
  // The room for non-volatile values, shared by analog and digital ones, depends on the version.
  const float extra = programVersion_ <= 20 ? 736.0f : 968.0f;
  usage.analogs = static_cast<float>(analogCount_) * 100.0f / PIC18Layout::kAnalogValues;
  usage.digitals = static_cast<float>(digitalCount_) * 100.0f / PIC18Layout::kDigitalValues;
  usage.program = static_cast<float>(program) * 100.0f / PIC18Layout::kProgramBytes;
  usage.data = static_cast<float>(dataSize_) * 100.0f / PIC18Layout::kDataBytes;
  usage.extra = static_cast<float>(analogNv_ + digitalNv_) * 100.0f / extra;
  qnHwProgBase::ResourceUsage(usage);
}

void PIC18ProgImpl::PrintListing(FILE *file) const {
  PrintCompactListing(file, PIC18Layout::kInfo, PIC18Layout::kBlockTable, PIC18Layout::kBlockRowSize);
}
