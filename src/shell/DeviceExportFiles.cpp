/*
 * Builds the device exports completely in memory and only then hands the bytes to WriteWholeFile,
 * so composing a text touches no file. Both lists take their blocks from DeviceBlocks and lay out
 * columns with ExportField; the block list keeps the device's order, while the Modbus list filters
 * by register and sorts. The text functions return a string that the caller passes to
 * WriteExportFile, whereas WriteFieldUtilityFile composes its binary record and writes it in one
 * call. Both writers return false with a message when nothing could be written.
 */
#include "shell/DeviceExportFiles.h"

#include "base/FileServices.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "blocks/FncBlkDef.h"
#include "project/CommDef.h"
#include "project/DeviceDef.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

/// The lowest and highest register the Modbus address list takes.
constexpr int32_t kFirstListedRegister = 1;
constexpr int32_t kLastListedRegister = 65536;
// Counts bytes, not characters: a full line holds 128 digits.
constexpr int32_t kHexBytesPerLine = 64;
constexpr const char kLineEnd[] = "\r\n";

/// text and "," padded on the right with spaces to width; a longer text stays whole.
std::string ExportField(const std::string &text, size_t width) {
  // The comma counts towards the width: "Temp" at width 14 becomes "Temp," and nine spaces.
  std::string field = text + ",";
  if (field.size() < width)
    field.append(width - field.size(), ' ');
  return field;
}

std::string RegisterText(int32_t reg) {
  char text[16];
  // Five digits is a minimum, so 40 gives "00040" and 123456 stays whole.
  std::snprintf(text, sizeof text, "%05d", reg);
  return text;
}

/// "On/Off" for a digital block, else the picture of its value format.
std::string BlockFormatName(const FncBlkDef &block) {
  if (block.IsDigital())
    return "On/Off";
  const char *picture = ValueFormat::PictureOf(block.Format.GetFormatIndex());
  // A std::string must not be built from a null pointer, so a format without a picture gives an
  // empty column.
  return picture ? picture : "";
}

std::vector<RefHolder<FncBlkDef>> DeviceBlocks(DeviceDef &device) {
  std::vector<RefHolder<FncBlkDef>> blocks;
  const int32_t count = device.BlockCount(0x3f);
  for (int32_t i = 0; i < count; ++i)
    if (RefHolder<FncBlkDef> block = device.GetBlock(i))
      blocks.push_back(std::move(block));
  return blocks;
}

} // namespace

std::string FileNameStem(const std::string &text) {
  std::string stem = text;
  for (char &c : stem)
    if (c == '/' || c == '\\')
      c = '_';
  return stem;
}

std::string DeviceDisplayName(DeviceDef &device) {
  char text[300];
  std::snprintf(text, sizeof text, "%s(%02d)", device.GetName(), device.GetAddress());
  return text;
}

std::string ModbusFormatText(const FncBlkDef &block) {
  // Tested before the value type, so a digital block marked Float32 still reads as on/off.
  if (block.IsDigital())
    return "(0)Off/(1)On";
  if (block.ValueType == FncBlkDef::kValueFloat32)
    return "Float32";
  const int32_t scale = ValueFormat::ScaleOf(block.Format.GetFormatIndex());
  if (scale == 1)
    return "";
  char text[32];
  std::snprintf(text, sizeof text, "X%1.0f", static_cast<double>(scale));
  return text;
}

std::string BlockListText(DeviceDef &device, CommDef &comm) {
  // The blocks stamp is the low half, the change stamp the high half.
  const DeviceStamps stamps = DeviceStamps::FromDefStamps(device.GetStamps());
  // Each half passes through uint32_t so that a negative stamp is not sign-extended into the
  // other. Change -1 and Blocks 1 give 0xFFFFFFFF00000001, printed as the signed number
  // -4294967295.
  const auto procId = static_cast<int64_t>((uint64_t{static_cast<uint32_t>(stamps.Change)} << 32) |
                                           uint64_t{static_cast<uint32_t>(stamps.Blocks)});
  std::string text;
  text += std::string("Node Name: ") + comm.GetName() + kLineEnd;
  text += "Device: " + DeviceDisplayName(device) + kLineEnd;
  text += "PROCID:" + std::to_string(procId) + kLineEnd + kLineEnd;
  text += std::string("Block Name,   Type,  Format,   Units,     MB Reg#,  Description") + kLineEnd;
  text += std::string("------------, ----,  -------,  --------,  -------,  --------------------------") + kLineEnd;
  for (const RefHolder<FncBlkDef> &block : DeviceBlocks(device)) {
    // Any negative register is none (the editor's empty entry is 0x80000002).
    const std::string reg = block->Register < 0 ? std::string() : RegisterText(block->Register);
    // The widths 14, 7, 10, 11 and 10 match the heading columns above; change them together. The
    // description comes last and needs no padding.
    text += ExportField(block->GetName(), 14) + ExportField(BlkTypeShortName(block->GetType()), 7) +
            ExportField(BlockFormatName(*block), 10) + ExportField(block->Format.GetUnits(), 11) +
            ExportField(reg, 10) + block->Description + kLineEnd;
  }
  return text;
}

std::string ModbusAddressText(DeviceDef &device, CommDef &comm) {
  std::vector<RefHolder<FncBlkDef>> listed;
  // The temporary vector lives until the loop ends, so its holders can be moved out.
  for (RefHolder<FncBlkDef> &block : DeviceBlocks(device))
    if (block->Register >= kFirstListedRegister && block->Register <= kLastListedRegister)
      listed.push_back(std::move(block));
  // Stable, so blocks on one register keep their block order and two
  // exports of one device compare equal.
  std::stable_sort(listed.begin(), listed.end(),
                   [](const RefHolder<FncBlkDef> &a, const RefHolder<FncBlkDef> &b) { return a->Register < b->Register; });
  std::string text;
  text += std::string("Modbus Addresses for Device: ") + comm.GetName() + "." + DeviceDisplayName(device) + kLineEnd;
  text += std::string("MB Reg, Block Name,   Units,     Format,         Description") + kLineEnd;
  text += std::string("-----,  ------------, --------,  -------------,  --------------------------") + kLineEnd;
  for (const RefHolder<FncBlkDef> &block : listed) {
    const std::vector<int32_t> registers = block->GetRegisters(block->Register);
    text += RegisterText(registers.front()) + ",  " + ExportField(block->GetName(), 14) +
            ExportField(block->Format.GetUnits(), 11) + ExportField(ModbusFormatText(*block), 16) +
            block->Description + kLineEnd;
    // A further register gets only its number: a Float32 block on 100 adds the line "00101".
    for (size_t i = 1; i < registers.size(); ++i)
      text += RegisterText(registers[i]) + kLineEnd;
  }
  return text;
}

std::string ProgramHexText(const uint8_t *bytes, int32_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  if (!bytes || count <= 0)
    return text;
  // Two digits a byte plus two characters a line break. An exact multiple of 64 reserves one break
  // more than is written, which affects capacity only.
  text.reserve(static_cast<size_t>(count) * 2 + static_cast<size_t>(count / kHexBytesPerLine) * 2);
  for (int32_t i = 0; i < count; ++i) {
    if (i > 0 && i % kHexBytesPerLine == 0)
      text += kLineEnd;
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

bool WriteExportFile(const std::string &path, const std::string &text, std::string &error) {
  std::string reason;
  if (WriteWholeFile(path.c_str(), text.data(), text.size(), &reason))
    return true;
  error = "Can't create file " + path + ": " + reason;
  return false;
}

bool WriteFieldUtilityFile(const std::string &path, const uint8_t *image, int32_t count, std::string &error) {
  // A null image or a count below one still produces a record, with n = 0 and no bytes after it.
  const int32_t n = image && count > 0 ? count : 0;
  // The extra four bytes hold the count n that precedes the image.
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(n + kRecordHeaderSize + 4));
  bool written = false;
  {
    pStreamWriter writer(stream.get(), kFieldUtilityRecordType, kFieldUtilityRecordVersion);
    writer.PutInt32(n);
    if (n > 0)
      writer.Write(image, n);
    // Flushed before Failed is asked, so an error while flushing counts too. The block then ends
    // the writer before the stream's data is read.
    writer.Flush();
    written = !writer.Failed();
  }
  // This reason stays in the message when the record could not be built, because WriteWholeFile is
  // then not called.
  std::string reason = "out of memory";
  if (written && WriteWholeFile(path.c_str(), stream->Data(), static_cast<size_t>(stream->Size()), &reason))
    return true;
  error = "Can't create file " + path + ": " + reason;
  return false;
}
