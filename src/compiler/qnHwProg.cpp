/*
 * Provides the common steps for building, checking and listing a program image. The write helpers
 * fill in the header, info section and password field and report whether the writes fitted, and
 * the print helpers dump the same bytes as hex and text. The base class owns the image and reads
 * values back from it through stored offsets, such as the info offset in the header. An image that
 * overflowed is reported as a usage above 100, which the capacity check turns into an error.
 */
#include "compiler/qnHwProg.h"

#include "base/ErrorHandler.h"
#include "project/DeviceDef.h"

// A usage of exactly 100 still passes and 101 fails; the count has its own limit of 5.
bool ExceedsDeviceCapacity(const ResourceUsageRecord &usage) {
  return usage.analogs > 100 || usage.digitals > 100 || usage.program > 100 || usage.data > 100 ||
         usage.extra > 100 || usage.count > 5;
}

bool CheckDeviceCapacity(const qnHwProg &program, ErrorHandler &errors) {
  ResourceUsageRecord usage;
  program.ResourceUsage(usage);
  if (ExceedsDeviceCapacity(usage)) {
    // The text goes through "%s" so that a percent sign in it is not read as a format directive.
    errors.SetError("%s", kProgramTooLargeText);
    return false;
  }
  return true;
}

bool WriteInfoSection(ProgImage &image, int32_t info, uint64_t programId, const char *projectName,
                      const char *deviceName) {
  // Each write stands to the left of "&& ok", so the later fields are still written after one has
  // failed. Swapping the operands would skip them.
  bool ok = image.PutU64(info + ProgInfoLayout::kProgramId, programId);
  ok = image.PutText(info + ProgInfoLayout::kProjectName, projectName, ProgInfoLayout::kNameSize) && ok;
  ok = image.PutText(info + ProgInfoLayout::kDeviceName, deviceName, ProgInfoLayout::kNameSize) && ok;
  ok = image.PutText(info + ProgInfoLayout::kSoftwareVersion, kProgSoftwareVersion, ProgInfoLayout::kVersionSize) &&
       ok;
  return ok;
}

// Fields are packed without padding, so 16-bit values also sit at odd offsets such as 7 and 9.
// Changing the width of one field shifts all that follow it.
bool WriteHeader29(ProgImage &image, const ProgHeader29 &h) {
  bool ok = image.PutU16(0, 0);
  ok = image.PutU16(2, h.infoOffset) && ok;
  ok = image.PutU16(4, h.blockTable) && ok;
  ok = image.PutU8(6, h.blockRowSize) && ok;
  ok = image.PutU16(7, h.codeArea) && ok;
  ok = image.PutU16(9, h.displayHeader) && ok;
  ok = image.PutU16(11, h.displayTable) && ok;
  ok = image.PutU8(13, h.displayRowSize) && ok;
  ok = image.PutU8(14, 255) && ok;
  ok = image.PutU16(15, h.inputTable) && ok;
  ok = image.PutU8(17, h.inputRowSize) && ok;
  ok = image.PutU16(18, h.roundedSize) && ok;
  ok = image.PutU16(20, h.secondDataSize) && ok;
  ok = image.PutU8(22, h.modelType) && ok;
  ok = image.PutU8(23, h.imageVersion) && ok;
  // The curve fields take bytes 24 to 28; without them, the last byte written here is 23.
  if (h.writeCurveFields) {
    ok = image.PutU8(24, h.programVersion) && ok;
    ok = image.PutU16(25, h.curveArea) && ok;
    ok = image.PutU16(27, h.curveSize) && ok;
  }
  return ok;
}

// Copies up to the terminating zero and fills the rest with 0xFF, so "AB" becomes 41 42 FF and so
// on. Null gives a field of 0xFF only, and text that fills the field is cut without a terminator.
void WritePasswordField(uint8_t field[HwProgBuf::kPasswordSize], const char *text) {
  bool ended = text == nullptr;
  for (int j = 0; j < HwProgBuf::kPasswordSize; ++j) {
    if (!ended && text[j] == 0)
      ended = true;
    field[j] = ended ? 0xFF : static_cast<uint8_t>(text[j]);
  }
}

void PrintDumpPrefix(FILE *file, const uint8_t *image, int32_t offset, int32_t n) {
  if (!file)
    return;
  // The hex address counts from 0xE000 and the decimal one is one higher: offset 0 prints as
  // E000(57345).
  const int32_t a = offset + 0xE000;
  std::fprintf(file, "%04X(%05d) [ ", static_cast<unsigned>(a), a + 1);
  for (int32_t i = 0; image && i < n; ++i)
    std::fprintf(file, "%02X ", image[offset + i]);
  std::fputs("] ", file);
}

// Stops at a zero byte or after n bytes, so a field filled to its end is not overrun. Control
// characters print as '~' to keep the listing on one line.
void PrintDumpText(FILE *file, const uint8_t *text, int32_t n) {
  if (!file)
    return;
  for (int32_t i = 0; text && i < n && text[i] != 0; ++i)
    std::fputc(text[i] < 32 ? '~' : text[i], file);
  std::fputc(' ', file);
}

// No image size is passed in, so the caller must make sure that 48 bytes from info are readable.
// The field offsets are literals here, whereas WriteInfoSection takes them from ProgInfoLayout, so
// a layout change has to touch both.
void PrintListingHead(FILE *file, const uint8_t *image, int32_t info) {
  if (!file || !image)
    return;
  std::fputs("Program V3\n", file);
  PrintDumpPrefix(file, image, 0, 2);
  std::fputs("\n", file);
  PrintDumpPrefix(file, image, info, 8);
  std::fputs("Program ID\n", file);
  PrintDumpPrefix(file, image, info + 8, 16);
  std::fputs("Project Name:", file);
  PrintDumpText(file, image + info + 8, 16);
  std::fputs("\n", file);
  PrintDumpPrefix(file, image, info + 24, 16);
  std::fputs("Dev Name:", file);
  PrintDumpText(file, image + info + 24, 16);
  std::fputs("\n", file);
  PrintDumpPrefix(file, image, info + 40, 8);
  std::fputs("Software Version:", file);
  PrintDumpText(file, image + info + 40, 8);
  std::fputs("\n", file);
}

qnHwProgBase::qnHwProgBase(DeviceDef *device, int32_t capacity, int32_t imageVersion, int32_t programVersion)
    : image_(capacity), device_(device), imageVersion_(imageVersion), programVersion_(programVersion) {}

int32_t qnHwProgBase::ModelType() const { return device_ ? device_->GetModelType() : 0; }

// Follows the info offset at header byte 2, so the value means something only once the header and
// info section are written.
uint64_t qnHwProgBase::ProgramId() const { return image_.GetU64(image_.GetU16(2)); }

const char *qnHwProgBase::Password() const {
  const char *text = device_ ? device_->GetPassword() : nullptr;
  return text ? text : "";
}

void qnHwProgBase::ResourceUsage(ResourceUsageRecord &usage) const {
  // Raising the figure to 101 makes ExceedsDeviceCapacity reject the image; a figure already above
  // 100 is kept.
  if (Overflowed() && usage.program <= 100)
    usage.program = 101;
}

void qnHwProgBase::SetPassword(const char *text) {
  uint8_t field[HwProgBuf::kPasswordSize];
  WritePasswordField(field, text);
  // The field is only written where the builder placed one inside the image.
  if (passwordOffset_ >= 0 && image_.Fits(passwordOffset_, sizeof field))
    image_.PutBytes(passwordOffset_, field, sizeof field);
}

// On a bad index or row the outputs are left untouched, so callers should set them beforehand.
void qnHwProgBase::BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const {
  if (blockIndex < 0 || blockIndex >= blocks_.blockCount)
    return;
  // The 64-bit product keeps a large index from wrapping before the range check.
  const int64_t row = blocks_.tableOffset + static_cast<int64_t>(blockIndex) * blocks_.rowSize;
  if (!image_.Fits(row, blocks_.rowSize) || blocks_.dataIndexAt >= blocks_.rowSize ||
      blocks_.formatAt >= blocks_.rowSize)
    return;
  const uint32_t format = image_.GetU8(row + blocks_.formatAt);
  // The two tests differ for formats 128 to 239: 0x85 is digital under the bit 7 test but not
  // under the other.
  digital = blocks_.test == BlockTableLayout::kFormatBit7 ? (format & 0x80) != 0 : format >= 240;
  dataIndex = static_cast<uint16_t>(image_.GetU8(row + blocks_.dataIndexAt));
  dataBase = digital ? 0 : static_cast<uint16_t>(blocks_.digitalBytes);
}

void qnHwProgBase::SetSize(int32_t size) {
  if (size < 0)
    size = 0;
  if (size > image_.Capacity()) {
    // Marked before the size is cut to the capacity, since the clamped value no longer shows the
    // excess.
    image_.MarkOverflow();
    size = image_.Capacity();
  }
  size_ = size;
}
