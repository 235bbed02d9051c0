// The files the Device menu's exports write: the block list and Modbus
// address texts, the program hex text, the field-utility record, and the
// file names the commands offer.
#include "shell/DeviceExportFiles.h"

#include "base/TestPeer.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/FncBlkDef.h"
#include "blocks/FncBlkFactory.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

namespace {

// Opened in binary mode so that no line end or other byte is translated before the comparison.
std::string ExpFileBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Splits at CR LF and keeps empty lines in between: "a", CR LF, CR LF, "b" gives "a", "" and "b".
// A last piece without a line end is kept, but a closing CR LF adds no empty line, so callers
// can't tell from the result whether the text ended in one.
std::vector<std::string> ExpLines(const std::string &text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back(text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

/// One block of a test device.
struct ExpBlock {
  int32_t type;
  const char *name;
  int32_t format;
  const char *units;
  // Copied to the block unchecked, so a case can give zero, negative or too large registers.
  int32_t reg;
  const char *description;
  // The default lets rows that don't concern the value type leave it out.
  int32_t valueType = FncBlkDef::kValueInt16;
};

/// A comm "bus" holding the generic Modbus device "AHU1" at 5 with exactly
/// the blocks given (their registers as given, whatever the device's defaults).
class ExpDevice {
public:
  explicit ExpDevice(const std::vector<ExpBlock> &blocks) {
    comm = CreateCommDef(0, false, "bus");
    device = CreateDeviceDef(kModelMBDev, "AHU1", 5, 0);
    comm->InsertDevice(device, -1);
    // Removes index 0 until nothing is left, since the count shrinks with each removal. The mask
    // is the one the export uses to count blocks, so no default block can show up in an expected
    // text.
    while (device->BlockCount(0x3f) > 0)
      device->RemoveBlock(0);
    for (const ExpBlock &b : blocks) {
      // Inputs are made on their channel.
      RefHolder<FncBlkDef> block(b.type == kBlkAI ? new AIFncBlkDef(b.name, 0) : CreateFncBlkDef(b.type, b.name, 0));
      // A gtest ASSERT can't be used in a constructor, so a block that was not made is reported
      // here and then skipped.
      EXPECT_TRUE(block) << b.type;
      if (!block)
        continue;
      device->AddBlock(block);
      // The fields are set after AddBlock, so the values of the test row are the last ones
      // written, whatever adding the block does to them.
      block->Format.Set(b.units, b.format, 0, 100);
      block->Register = b.reg;
      block->Description = b.description;
      block->ValueType = b.valueType;
    }
  }
  RefHolder<CommDef> comm;
  RefHolder<DeviceDef> device;
};

// Each row is a block and its complete expected line. The rows cover a missing register, an empty
// description, a digital block whose format index is ignored, texts wider than their columns and a
// format without a picture.
TEST(DeviceExportFiles, BlockListLinePadsEachFieldAndNeverCutsOne) {
  constexpr int32_t kNone = FncBlkDef::kNoRegister;
  struct Case {
    ExpBlock block;
    const char *line;
  } cases[] = {
      // The example of the block list: Temp,+9  AI,+4  ##.#,+5  DegF,+6  00040,+4  Room.
      {{kBlkAI, "Temp", 1, "DegF", 40, "Room"}, "Temp,         AI,    ##.#,     DegF,      00040,    Room"},
      {{kBlkAV, "Temp", 1, "DegF", kNone, "Room"}, "Temp,         AV,    ##.#,     DegF,      ,         Room"},
      {{kBlkAV, "Temp", 1, "DegF", -7, ""}, "Temp,         AV,    ##.#,     DegF,      ,         "},
      {{kBlkDV, "Pump", 2, "", 7, "On when cold"}, "Pump,         DV,    On/Off,   ,          00007,    On when cold"},
      {{kBlkAV, "ALongBlockName1", 14, "LongUnitsText", 123456, "x"},
       "ALongBlockName1,AV,    ##.####,  LongUnitsText,123456,   x"},
      {{kBlkAV, "P", 15, "u", 0, "no picture"}, "P,            AV,    ,         u,         00000,    no picture"},
      {{kBlkSTA, "S", 0, "", 1, ""}, "S,            STA,   ####,     ,          00001,    "},
  };
  for (const Case &c : cases) {
    ExpDevice d({c.block});
    const std::vector<std::string> lines = ExpLines(BlockListText(*d.device, *d.comm));
    // Three lines of node, device and PROCID, a blank one and two heading lines precede the block,
    // which is therefore line index 6. The ASSERT also keeps lines[6] within the vector.
    ASSERT_EQ(lines.size(), 7u) << c.line;
    EXPECT_EQ(lines[6], c.line);
  }
}

TEST(DeviceExportFiles, BlockListHeaderProcIdAndBlockOrder) {
  // Pump is added first but expected second: the list follows the order the device keeps, not the
  // order of insertion.
  ExpDevice d({{kBlkDV, "Pump", 0, "", 7, "b"}, {kBlkAV, "Temp", 1, "DegF", 40, "a"}});
  // The change stamp (all ones) is the high half, the blocks stamp the low one.
  DeviceStamps stamps;
  // The definition stamp is set to a conspicuous value because it must have no effect on PROCID.
  stamps.Definition = 123456789;
  stamps.Blocks = 1;
  stamps.Change = -1;
  d.device->SetStamps(stamps.ToDefStamps());
  EXPECT_EQ(BlockListText(*d.device, *d.comm),
            "Node Name: bus\r\n"
            "Device: AHU1(05)\r\n"
            "PROCID:-4294967295\r\n"
            "\r\n"
            "Block Name,   Type,  Format,   Units,     MB Reg#,  Description\r\n"
            "------------, ----,  -------,  --------,  -------,  --------------------------\r\n"
            "Temp,         AV,    ##.#,     DegF,      00040,    a\r\n"
            "Pump,         DV,    On/Off,   ,          00007,    b\r\n");
  // The largest positive low half under a small high half: 2 * 4294967296 + 2147483647 =
  // 10737418239.
  stamps.Blocks = 0x7fffffff;
  stamps.Change = 2;
  d.device->SetStamps(stamps.ToDefStamps());
  EXPECT_EQ(ExpLines(BlockListText(*d.device, *d.comm))[2], "PROCID:10737418239");
}

// The first two rows fix the precedence: digital wins over Float32, and Float32 wins over the
// scale, so format 2 gives "Float32" there but "X100" for a plain value. Rows expecting an empty
// text are formats whose scale is 1, including the indexes 15 and -3.
TEST(DeviceExportFiles, ModbusFormatTextByKindAndScale) {
  struct Case {
    int32_t type;
    int32_t format;
    int32_t valueType;
    const char *text;
  } cases[] = {
      {kBlkDV, 3, FncBlkDef::kValueFloat32, "(0)Off/(1)On"}, {kBlkAV, 2, FncBlkDef::kValueFloat32, "Float32"},
      {kBlkAV, 0, 0, ""},        {kBlkAV, 1, 0, "X10"},   {kBlkAV, 2, 0, "X100"},  {kBlkAV, 3, 0, ""},
      {kBlkAV, 6, 0, "X1000"},   {kBlkAV, 7, 0, ""},      {kBlkAV, 11, 0, "X10000"}, {kBlkAV, 12, 0, "X100"},
      {kBlkAV, 14, 0, "X10000"}, {kBlkAV, 15, 0, ""},     {kBlkAV, -3, 0, ""},
  };
  for (const Case &c : cases) {
    RefHolder<FncBlkDef> block(CreateFncBlkDef(c.type, "B", 0));
    ASSERT_TRUE(block);
    block->Format.SetFormatIndex(c.format);
    block->ValueType = c.valueType;
    EXPECT_EQ(ModbusFormatText(*block), c.text) << c.type << " " << c.format;
  }
}

// Registers 0, -4, 65537 and none must be left out, while the bounds 1 and 65536 are listed. The
// blocks are given out of register order so that the sort is exercised; Twin1 and Twin2 share
// register 50 and must keep their order. Flow, a Float32 block on 100, also takes 101.
TEST(DeviceExportFiles, ModbusAddressesListRegistersOneToFullRangeInRegisterOrder) {
  constexpr int32_t kFloat = FncBlkDef::kValueFloat32;
  ExpDevice d({{kBlkAV, "Zero", 0, "", 0, ""},
               {kBlkAV, "None", 0, "", FncBlkDef::kNoRegister, ""},
               {kBlkAV, "Neg", 0, "", -4, ""},
               {kBlkAV, "Over", 0, "", 65537, ""},
               {kBlkAV, "Top", 1, "%", 65536, "last"},
               {kBlkAV, "Flow", 2, "gpm", 100, "supply", kFloat},
               {kBlkAV, "First", 0, "", 1, ""},
               {kBlkDV, "Twin1", 0, "", 50, "same register"},
               {kBlkDV, "Twin2", 0, "", 50, "same register"},
               {kBlkAV, "ALongBlockName1", 6, "LongUnitsText", 60, "wide"}});
  EXPECT_EQ(ModbusAddressText(*d.device, *d.comm),
            "Modbus Addresses for Device: bus.AHU1(05)\r\n"
            "MB Reg, Block Name,   Units,     Format,         Description\r\n"
            "-----,  ------------, --------,  -------------,  --------------------------\r\n"
            "00001,  First,        ,          ,               \r\n"
            "00050,  Twin1,        ,          (0)Off/(1)On,   same register\r\n"
            "00050,  Twin2,        ,          (0)Off/(1)On,   same register\r\n"
            "00060,  ALongBlockName1,LongUnitsText,X1000,          wide\r\n"
            "00100,  Flow,         gpm,       Float32,        supply\r\n"
            "00101\r\n"
            "65536,  Top,          %,         X10,            last\r\n");
}

// Line lengths are in digits, two a byte: 65 bytes give a line of 128 and one of 2, and 128 bytes
// give two full lines with no empty third.
TEST(DeviceExportFiles, ProgramHexTextBreaksBeforeEverySixtyFourthByte) {
  struct Case {
    int32_t count;
    std::vector<size_t> lineLengths;
  } cases[] = {{0, {}}, {1, {2}}, {63, {126}}, {64, {128}}, {65, {128, 2}}, {128, {128, 128}}, {130, {128, 128, 4}}};
  for (const Case &c : cases) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.count));
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    const std::string text = ProgramHexText(bytes.data(), c.count);
    std::vector<size_t> lengths;
    for (const std::string &line : ExpLines(text))
      lengths.push_back(line.size());
    EXPECT_EQ(lengths, c.lineLengths) << c.count;
    // Needed besides the lengths, because ExpLines gives the same lines with or without a closing
    // CR LF. A text shorter than two characters is compared from its start, which keeps substr in
    // range.
    EXPECT_NE(text.substr(text.size() < 2 ? 0 : text.size() - 2), "\r\n") << c.count;
  }
  // Bytes below 0x10 show that the leading zero is kept, and 0x5C shows that the high digit comes
  // first.
  const uint8_t some[] = {0x00, 0x0A, 0xAB, 0xFF, 0x5C};
  EXPECT_EQ(ProgramHexText(some, 5), "000AABFF5C");
  EXPECT_EQ(ProgramHexText(nullptr, 5), "");
}

// Round trip through an outside decoder: the hex text is written to a file, its line breaks are
// stripped, and xxd must restore the same 1000 bytes. That size gives 15 full lines and a last one
// of 40 bytes.
TEST(DeviceExportFiles, XxdReadsTheHexTextBackToTheImage) {
  SKIP_WITHOUT_PEER(RunPeer("command -v xxd >/dev/null").has_value(), "xxd");
  TempFolder folder;
  std::string image;
  // The i / 7 term keeps the pattern from repeating every 256 bytes, so lost or swapped lines
  // would change the result.
  for (int i = 0; i < 1000; ++i)
    image += static_cast<char>((i * 131 + i / 7) & 0xFF);
  const std::string text = ProgramHexText(reinterpret_cast<const uint8_t *>(image.data()), 1000);
  std::string error;
  ASSERT_TRUE(WriteExportFile(folder / "p.txt", text, error)) << error;
  // Lines joined, as the field tools read them.
  const std::optional<std::string> back =
      RunPeer("tr -d '\\r\\n' < " + (folder / "p.txt") + " | xxd -r -p > " + (folder / "p.bin") + " && echo ok");
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(ExpFileBytes(folder / "p.bin"), image);
}

TEST(DeviceExportFiles, FileReportsCrLfLineEnds) {
  SKIP_WITHOUT_PEER(RunPeer("command -v file >/dev/null").has_value(), "file");
  TempFolder folder;
  // The Float32 block makes the address list include a line holding only a register, so that
  // line's ending is checked as well.
  ExpDevice d({{kBlkAV, "Flow", 2, "gpm", 100, "supply", FncBlkDef::kValueFloat32}});
  std::string error;
  ASSERT_TRUE(WriteExportFile(folder / "b.txt", BlockListText(*d.device, *d.comm), error)) << error;
  ASSERT_TRUE(WriteExportFile(folder / "m.txt", ModbusAddressText(*d.device, *d.comm), error)) << error;
  for (const char *name : {"b.txt", "m.txt"}) {
    const std::optional<std::string> kind = RunPeer("file -b " + (folder / name));
    ASSERT_TRUE(kind.has_value());
    // The whole phrase is matched because the tool words a mix of CR LF and bare LF differently,
    // so a single wrong line end fails the test.
    EXPECT_NE(kind->find("with CRLF line terminators"), std::string::npos) << name << ": " << *kind;
  }
}

TEST(DeviceExportFiles, FieldUtilityRecordPythonReadsImage) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  // Holds control bytes and 0xFF to show that the image is copied as raw bytes. It is 23 bytes
  // long, so the body is 27 bytes and the file, with its 12-byte header, 39.
  const std::string image = "project image \x01\x02\xff bytes";
  std::string error;
  ASSERT_TRUE(WriteFieldUtilityFile(folder / "f.bin", reinterpret_cast<const uint8_t *>(image.data()),
                                    static_cast<int32_t>(image.size()), error))
      << error;
  // The record as the uploader reads it: type, version, body length, n, n bytes.
  const std::optional<std::string> read = RunPeer(
      "python3 -c \"import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "t,v,b,n=struct.unpack_from('<IIii',d)\n"
      "assert len(d)==12+b and b==4+n, (len(d),b,n)\n"
      "sys.stdout.write('%d %d %d '%(t,v,n)+d[16:16+n].hex())\" " +
      (folder / "f.bin"));
  ASSERT_TRUE(read.has_value());
  std::ostringstream hex;
  // The loop variable is unsigned so that 0xFF shifted right by four is 15; as a negative char it
  // would index before the digit string.
  for (unsigned char c : image)
    hex << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
  EXPECT_EQ(*read, "3025 100 " + std::to_string(image.size()) + " " + hex.str());
}

// The folder "missing" is never made, so neither writer can create its file. Both must return
// false and put the complete path in the message.
TEST(DeviceExportFiles, AFileThatCannotBeCreatedIsNamed) {
  TempFolder folder;
  std::string error;
  EXPECT_FALSE(WriteExportFile(folder / "missing/b.txt", "text", error));
  EXPECT_NE(error.find(folder / "missing/b.txt"), std::string::npos) << error;
  // Cleared so that the second check sees only what WriteFieldUtilityFile reports.
  error.clear();
  EXPECT_FALSE(WriteFieldUtilityFile(folder / "missing/f.bin", reinterpret_cast<const uint8_t *>("x"), 1, error));
  EXPECT_NE(error.find(folder / "missing/f.bin"), std::string::npos) << error;
}

// Only the separators change, one for one: the dots of "../../etc" stay, but with no separator
// left they are part of a single name. An empty text stays empty.
TEST(DeviceExportFiles, FileNameStemKeepsTheNameInItsFolder) {
  const std::pair<std::string, std::string> cases[] = {
      {"AHU1_BLOCKS.txt", "AHU1_BLOCKS.txt"},
      {"../../etc/AHU1_BLOCKS.txt", ".._.._etc_AHU1_BLOCKS.txt"},
      {"a\\b/c", "a_b_c"},
      {"", ""},
  };
  for (const auto &[text, stem] : cases)
    EXPECT_EQ(FileNameStem(text), stem) << text;
}

} // namespace
