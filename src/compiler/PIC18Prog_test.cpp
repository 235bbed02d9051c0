/*
 * Builds PIC18 images from small devices and compares their bytes, sizes and resource figures with
 * expected values. Most tests fill a device, pass it through BuildPic18 and read the result at
 * fixed offsets: Pic18U16 reads header and row words, and Pic18Record follows a block's row to its
 * record. The fixture test takes a second route and lets a Python script decode the whole image
 * into named fields. Offsets such as 94, 29 and 16 are literals here, so changing a constant in
 * PIC18Layout does not move the expectations along with it.
 */
#include "compiler/PIC18Prog.h"

#include "base/ErrorHandler.h"
#include "base/NumberText.h"
#include "base/TestPeer.h"
#include "blocks/CIFncBlkDef.h"
#include "blocks/FIFncBlkDef.h"
#include "blocks/LCDBRIGHTNESSFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/ImageChecks_test.h"
#include "compiler/ImageDecoder_test.h"
#include "compiler/RevodFixtures_test.h"
#include "project/DeviceModels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Pic18Program = std::unique_ptr<qnHwProg>;
using revodfixtures::Add;
using revodfixtures::Linked;

// The result can be null: version 16 yields no program, as the factory test shows. Tests that go
// on to read bytes must therefore ask for 0 or for a version from 17 to 29.
Pic18Program BuildPic18(DeviceDef &device, int32_t version = 29, const char *project = "Proj") {
  return Pic18Program(CompileDeviceProgram(project, &device, version, nullptr, "", false));
}

// Low byte first, so the bytes 0x5E 0x00 read as 94. There is no bounds check; the caller must
// keep at + 1 inside the image.
uint32_t Pic18U16(const qnHwProg &p, int32_t at) { return p.Data()[at] | p.Data()[at + 1] << 8; }

// The bytes of block index's record: up to the next record, or up to the
// display header for the last one.
std::vector<uint8_t> Pic18Record(const qnHwProg &p, int32_t index) {
  // The block count is a single byte, 48 bytes into the info section, which puts it at image
  // offset 77.
  const int32_t count = p.Data()[29 + 48];
  // Header word 7 is the start of the record area. The offsets in the block rows count from there,
  // not from the start of the image.
  const int32_t code = static_cast<int32_t>(Pic18U16(p, 7));
  // Bytes 5 and 6 of a block's row hold the record offset, so index must be below count or this
  // reads past the table.
  const int32_t from = code + static_cast<int32_t>(Pic18U16(p, 94 + 16 * index + 5));
  // The last block has no following row to end its record, so header word 9, the display header's
  // address, ends it. With a single PIR block the record runs from 94 + 16 = 110 to 118.
  const int32_t to = index + 1 < count ? code + static_cast<int32_t>(Pic18U16(p, 94 + 16 * (index + 1) + 5))
                                       : static_cast<int32_t>(Pic18U16(p, 9));
  return std::vector<uint8_t>(p.Data() + from, p.Data() + to);
}

// Copies the float in the host's own byte order. The comparison with image bytes therefore holds
// on little-endian hosts, where 1.0f gives 00 00 80 3F.
std::vector<uint8_t> F32Bytes(float v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  return {b[0], b[1], b[2], b[3]};
}

// The fields of an image as the decoder of the documented layout reads them.
class Pic18Decoded : public DecodedImage {
public:
  explicit Pic18Decoded(const qnHwProg &program) : DecodedImage(program, "pic18_decode.py") {}
};

/// The plant of the Revod fixtures with PIC18 models: Main (model 20) holds
/// a block of every type, Peer (model 20) the points Main reads.
struct Pic18Plant : revodfixtures::Plant {
  // Replaces devices 0 and 1 of the base plant with PIC18 ones and adds block types the tests
  // need. Index 1 is removed before index 0 so that the first removal does not shift the other
  // device. Main gets address 1 and Peer address 2, the numbers the remote references are checked
  // against.
  explicit Pic18Plant(int32_t mainModel = 20, int32_t peerModel = 20) {
    field->RemoveDevice(1);
    field->RemoveDevice(0);
    main = CreateDeviceDef(mainModel, "Main", 1, 0);
    peer = CreateDeviceDef(peerModel, "Peer", 2, 0);
    FillMain(*main);
    FillPeer(*peer);
    auto *ci = Add(*main, new CIFncBlkDef("Cnt", 4));
    ci->UnitsPerPulse = 2.5f;
    ci->Reset = "Door";
    ci->ResetEdge = 1;
    Add(*main, new FIFncBlkDef("Freq", -3))->UnitsPerHz = 0.5f;
    // Writes to block "Temp" on device 2. The write target is expected as {0, 2, index of Temp,
    // 0}.
    auto *wav = Add(*main, new WAVFncBlkDef("Wav"));
    wav->Input = Linked("Tint");
    wav->Source.Transport = RemoteSource::kQuillonRS485;
    std::strcpy(wav->Source.Comm, "field");
    wav->Source.DevAddr = 2;
    wav->Source.Name = "Temp";
    // Targets a register instead of a named block. Register 100 is expected in the image as 99,
    // because registers are stored counting from zero.
    auto *wdv = Add(*main, new WDVFncBlkDef("Wdv"));
    wdv->Source.DevAddr = 3;
    wdv->Source.Register = 100;
    // A target inside the same device. Its encoding depends on the version: {255, 1, 0, 0} up to
    // 28, and the real block index in 29.
    auto *local = Add(*main, new WAVFncBlkDef("WavLocal"));
    local->Source.Transport = RemoteSource::kLocalBlock;
    local->Source.Name = "Sp";
    Add(*main, new LCDBRIGHTNESSFncBlkDef());
    auto *sch = Add(*main, new SCHFncBlkDef("Week"));
    // 480 lies inside the day and must come through unchanged, while the next two values lie
    // outside it: 2000 is expected as 1440, the minutes in a day, and -5 as 0.
    sch->Start[0] = 480;
    sch->End[0] = 2000;
    sch->Start[1] = -5;
    field->InsertDevice(main, -1);
    field->InsertDevice(peer, -1);
    main->SetStamps(DefStamps(7, 0x1122334455667788));
  }
};

// A device of the model without the blocks a new device starts with.
RefHolder<DeviceDef> EmptyPic18Device(int32_t model, const char *name) {
  RefHolder<DeviceDef> device = CreateDeviceDef(model, name, 1, 0);
  // Taking index 0 each time works because the remaining blocks move down. Tests rely on the empty
  // start: the first block they add has index 0 and the row at 94.
  while (device->BlockCount(63) > 0)
    device->RemoveBlock(0);
  return device;
}

// The index in the device is also the row and record number in the image, so the result can go
// straight to Pic18Record.
int32_t IndexOf(DeviceDef &device, const char *name) { return device.FindBlockIndex(name); }

} // namespace

// Checks which versions the factory accepts, with cases on both sides of the limits 17 and 29, and
// then that the general compile entry agrees with it.
TEST(PIC18Factory, VersionsAndTheEntry) {
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "D");
  struct Case {
    int32_t asked, built; // 0: no builder
  };
  for (const Case &c : {Case{0, 29}, Case{16, 0}, Case{17, 17}, Case{24, 24}, Case{29, 29}, Case{30, 0},
                        Case{-1, 0}}) {
    // The factory hands over ownership, so the pointer goes straight into a unique_ptr.
    std::unique_ptr<PIC18ProgImpl> program(CreatePIC18Prog("p", device.get(), c.asked, false));
    EXPECT_EQ(program != nullptr, c.built != 0) << c.asked;
    if (!program)
      continue;
    EXPECT_EQ(program->ProgramVersion(), c.built);
    EXPECT_EQ(program->ImageVersion(), 29);
    // Byte 23 is the image version, fixed at 29, while byte 24 follows the requested program
    // version. A build for 17 therefore carries 29 and 17.
    EXPECT_EQ(program->Data()[23], 29);
    EXPECT_EQ(program->Data()[24], c.built);
  }
  RefHolder<DeviceDef> marlo = EmptyPic18Device(19, "M");
  Pic18Program built = BuildPic18(*marlo, 0);
  ASSERT_TRUE(built);
  EXPECT_EQ(built->ProgramVersion(), 29);
  EXPECT_EQ(built->ModelType(), 19);
  EXPECT_FALSE(BuildPic18(*marlo, 16));
}

TEST(PIC18Image, FixtureDecodesFieldByField) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  // The list spans the format changes checked below: 17 has its own format byte, 24 the narrow
  // display texts, and 28 and 29 the wide ones.
  for (int32_t version : {17, 24, 28, 29}) {
    SCOPED_TRACE(version);
    Pic18Plant plant;
    DeviceDef &main = *plant.main;
    Pic18Program program = BuildPic18(main, version);
    ASSERT_TRUE(program);
    Pic18Decoded d(*program);
    ASSERT_TRUE(d.Ok());
    for (const auto &[key, value] : d.Fields()) {
      // The decoder reports its own consistency checks as fields with the prefix "check."; "1"
      // means that the check held.
      if (key.rfind("check.", 0) == 0) {
        EXPECT_EQ(value, "1") << key;
      }
    }
    EXPECT_EQ(d.Int("header.zero"), 0);
    EXPECT_EQ(d.Int("header.info"), 29);
    EXPECT_EQ(d.Int("header.blocks"), 94);
    EXPECT_EQ(d.Int("header.rowsize"), 16);
    EXPECT_EQ(d.Int("header.ff"), 255);
    EXPECT_EQ(d.Int("header.inputrow"), 2);
    EXPECT_EQ(d.Int("header.model"), 20);
    EXPECT_EQ(d.Int("header.image"), 29);
    EXPECT_EQ(d.Int("header.version"), version);
    EXPECT_EQ(d.Int("header.dsprow"), PIC18DisplayRowSize(version, 20));
    EXPECT_EQ(d.Int("size"), program->Size());
    // Comes to 120, the same amount the resource usage test adds behind the rounded image.
    EXPECT_EQ(d.Int("header.snapshot"), (2 * 3 + 6) * 10);
    EXPECT_EQ(d.Str("info.project"), "Proj");
    EXPECT_EQ(d.Str("info.device"), "Main");
    EXPECT_EQ(d.Str("info.software"), "V636");
    EXPECT_EQ(d.Str("info.password"), "ffffffffffffffff");
    EXPECT_EQ(d.Int("info.blocks"), main.BlockCount(63));
    EXPECT_EQ(d.Int("info.analogwords"), program->AnalogCount());
    // Digital values are reserved in 32-bit words: 1 to 32 values take 4 bytes and 33 take 8.
    EXPECT_EQ(d.Int("info.digitalbytes"), (program->DigitalCount() + 31) / 32 * 4);
    int32_t inputs = 0; // AI and DI blocks add an input row; CI does not
    for (int32_t i = 0; i < main.BlockCount(63); ++i)
      inputs += main.GetBlock(i)->GetType() == kBlkAI || main.GetBlock(i)->GetType() == kBlkDI;
    EXPECT_EQ(d.Int("info.inputs"), inputs);
    // Every row against its block.
    for (int32_t i = 0; i < main.BlockCount(63); ++i) {
      RefHolder<FncBlkDef> block = main.GetBlock(i);
      const std::string key = "block." + std::to_string(i);
      EXPECT_EQ(d.Int(key + ".type"), block->GetType()) << key;
      // Registers count from 1 in the project and from 0 in the image: 40 becomes 39, and a block
      // without a register gets 65535.
      EXPECT_EQ(d.Int(key + ".mb"), block->Register >= 1 ? block->Register - 1 : 65535) << key;
      EXPECT_EQ(static_cast<uint32_t>(d.Int(key + ".id")), block->BlockId) << key;
      // 3 means both access bits are set, that is, neither read-only flag is on. The override test
      // below shows which flag clears which bit.
      EXPECT_EQ(d.Int(key + ".access"), 3) << key;
      // 255 marks a block without a manual override bit.
      EXPECT_EQ(d.Int(key + ".obyte"), 255) << key;
      // The upper half of this byte holds the digital marker or the decimals, and bit 0 the
      // broadcast flag. Version 17 marks digital blocks with 0x80 and keeps decimals in two bits,
      // limited to 2; later versions use 0xF0 and the full four bits. A block with 3 decimals thus
      // gives 0x20 in version 17 and 0x30 in 18, before bit 0 is added.
      const long format = d.Int(key + ".format");
      if (block->IsDigital())
        EXPECT_EQ(format & 0xF0, version == 17 ? 0x80 : 0xF0) << key;
      else if (version == 17)
        EXPECT_EQ((format >> 4) & 3, std::min(block->Format.GetDecimals() & 15, 2)) << key;
      else
        EXPECT_EQ(format >> 4, block->Format.GetDecimals() & 15) << key;
      EXPECT_EQ(format & 1, block->AcceptBroadcasts) << key;
    }
    const std::string pwm = "rec." + std::to_string(IndexOf(main, "Pwm"));
    EXPECT_EQ(d.Int(pwm + ".v1.block"), IndexOf(main, "Loop"));
    // Constant times reach the record in seconds, whatever unit the block was given.
    EXPECT_EQ(d.Num(pwm + ".t2.seconds"), 120.0);
    EXPECT_EQ(d.Int(pwm + ".option"), 1);
    const std::string pid = "rec." + std::to_string(IndexOf(main, "Loop"));
    EXPECT_EQ(d.Int(pid + ".v4.ref"), 1); // unset constant
    EXPECT_EQ(d.Num(pid + ".v5.const"), 0.5);
    EXPECT_EQ(d.Num(pid + ".v7.const"), 1.5);
    EXPECT_EQ(d.Int(pid + ".d10.block"), IndexOf(main, "Mode"));
    EXPECT_EQ(d.Num(pid + ".time"), 120.0);
    const std::string ci = "rec." + std::to_string(IndexOf(main, "Cnt"));
    EXPECT_EQ(d.Num(ci + ".scale"), 2.5);
    EXPECT_EQ(d.Int(ci + ".reset"), IndexOf(main, "Door"));
    EXPECT_EQ(d.Int(ci + ".port"), 12);
    const std::string wv = "rec." + std::to_string(IndexOf(main, "Wv"));
    EXPECT_EQ(d.Int(wv + ".first"), 255);
    EXPECT_EQ(d.Int(wv + ".second"), 255);
    EXPECT_EQ(d.Int(wv + ".option1"), 0);
    // The schedule values from the plant after limiting them to one day: 480 stays, 2000 becomes
    // 1440 and -5 becomes 0.
    const std::string sch = "rec." + std::to_string(IndexOf(main, "Week"));
    EXPECT_EQ(d.Int(sch + ".first0"), 480);
    EXPECT_EQ(d.Int(sch + ".second0"), 1440);
    EXPECT_EQ(d.Int(sch + ".first1"), 0);
    const std::string txt = "rec." + std::to_string(IndexOf(main, "Txt"));
    EXPECT_EQ(d.Int(txt + ".entries"), 3);
    EXPECT_EQ(d.Num(txt + ".threshold1"), 1.5);
    // Labels are padded with spaces to a fixed width, here 8 characters, so the padding belongs to
    // the expected text.
    EXPECT_EQ(d.Str(txt + ".label2"), "Auto    ");
    // Display: "Sp" and "tout" (the entry naming no block writes no row).
    EXPECT_EQ(d.Int("display.rows"), 2);
    EXPECT_EQ(d.Int("display.blank"), 300);
    EXPECT_EQ(d.Int("display.rotate"), 0);
    EXPECT_EQ(d.Int("display.return"), 0);
    EXPECT_EQ(d.Int("display.0.block"), IndexOf(main, "Sp"));
    EXPECT_EQ(d.Num("display.0.min"), -9999.0);
    EXPECT_EQ(d.Num("display.0.max"), 30.0);
    EXPECT_EQ(d.Int("display.0.flags"), 0x01 | 0x04);
    EXPECT_EQ(d.Int("display.1.flags"), 0x02 | 0x08); // "degF"
    // The wide format pads label and units on the right to 16 characters. The narrow one has 8 for
    // the label and 4 for the units, and the units are right-aligned: "C" becomes "   C", while
    // "degF" fills the field.
    if (version >= 28) {
      EXPECT_EQ(d.Int("display.labelwidth"), 16);
      EXPECT_EQ(d.Str("display.0.label"), "Sp" + std::string(14, ' '));
      EXPECT_EQ(d.Str("display.0.units"), "C" + std::string(15, ' '));
    } else if (version >= 26) {
      EXPECT_EQ(d.Str("display.0.units"), "C" + std::string(15, ' '));
    } else {
      EXPECT_EQ(d.Str("display.0.label"), "Sp      ");
      EXPECT_EQ(d.Str("display.0.units"), "   C");
      EXPECT_EQ(d.Str("display.1.units"), "degF");
    }
  }
}

// Covers the limits of the layout: a device without blocks, rounding of sizes, capped counts, and
// the placing of non-volatile values and override bits.
TEST(PIC18Image, LayoutEdgeCases) {
  RefHolder<DeviceDef> empty = EmptyPic18Device(20, "E");
  Pic18Program none = BuildPic18(*empty, 27);
  // Without blocks there are no rows and no records, so the record area and the display header
  // both start at 94, directly behind the info section.
  EXPECT_EQ(Pic18U16(*none, 7), 94u);
  EXPECT_EQ(Pic18U16(*none, 9), 94u);
  EXPECT_EQ(Pic18U16(*none, 11), 104u);
  EXPECT_EQ(none->Data()[29 + 48], 0);
  EXPECT_EQ(none->Data()[29 + 49], 0);

  // 94 + 16 + 8 (PIR) + 12 = 130, announced as 256.
  RefHolder<DeviceDef> small = EmptyPic18Device(20, "S");
  Add(*small, new PIRFncBlkDef("Pir"));
  Pic18Program p130 = BuildPic18(*small, 29);
  EXPECT_EQ(p130->Size(), 130);
  // Header word 18 holds the size rounded up to a multiple of 128, so 130 bytes are announced as 2
  // * 128.
  EXPECT_EQ(Pic18U16(*p130, 18), 256u);

  RefHolder<DeviceDef> digitals = EmptyPic18Device(20, "D");
  for (int i = 0; i < 33; ++i)
    Add(*digitals, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
  // One value more than a 32-bit word holds, so a second word is reserved: (33 + 31) / 32 * 4 = 8.
  EXPECT_EQ(BuildPic18(*digitals)->Data()[29 + 49], 8);

  RefHolder<DeviceDef> analogs = EmptyPic18Device(20, "A");
  for (int i = 0; i < 150; ++i)
    Add(*analogs, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
  Pic18Program many = BuildPic18(*analogs);
  // The info byte stops at the family's capacity of 120, while AnalogCount() keeps the true
  // number. Code that looks for an overrun must use the latter.
  EXPECT_EQ(many->Data()[29 + 50], 120);
  EXPECT_EQ(many->AnalogCount(), 150);

  // Settable blocks, digital first then analog: the digital offset moves
  // behind the analog total.
  RefHolder<DeviceDef> settable = EmptyPic18Device(20, "N");
  Add(*settable, new FXDFncBlkDef("Dig"))->NonVolatile = 1;
  Add(*settable, new FXFncBlkDef("Ana"))->NonVolatile = 1;
  Pic18Program nv = BuildPic18(*settable);
  // Bytes 7 and 8 of the row are the place in non-volatile storage. "Dig" comes first in the
  // device but lies behind the 8 bytes of "Ana", so its final offset is known only after all
  // analog blocks are counted.
  EXPECT_EQ(Pic18U16(*nv, 94 + 16 * IndexOf(*settable, "Dig") + 7), 8u);
  EXPECT_EQ(Pic18U16(*nv, 94 + 16 * IndexOf(*settable, "Ana") + 7), 0u);
  EXPECT_EQ(dynamic_cast<PIC18ProgImpl &>(*nv).DigitalNonVolatile(), 5);
  EXPECT_EQ(dynamic_cast<PIC18ProgImpl &>(*nv).AnalogNonVolatile(), 8);
  // Up to version 20 the type's settable flag counts as well.
  RefHolder<DeviceDef> counter = EmptyPic18Device(20, "C");
  Add(*counter, new CTRFncBlkDef("Ctr"))->NonVolatile = 0;
  // Guards the premise: if the counter type lost this flag, versions 20 and 21 would not differ
  // and the two checks below would fail for an unrelated reason.
  ASSERT_NE(BlkTypeFlagsOf(kBlkCTR) & kBlkNonVolatile, 0);
  EXPECT_EQ(Pic18U16(*BuildPic18(*counter, 20), 94 + 7), 0u);
  // 0xFFFF means that the block has no place in non-volatile storage. From version 21 the block's
  // own NonVolatile = 0 decides.
  EXPECT_EQ(Pic18U16(*BuildPic18(*counter, 21), 94 + 7), 0xFFFFu);

  // Override bits and access bits.
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "O");
  for (int i = 0; i < 10; ++i) {
    auto *av = Add(*device, new AVFncBlkDef(("A" + std::to_string(i)).c_str()));
    // The odd blocks get an override bit, five in all: A1, A3, A5, A7 and A9 take bits 0 to 4 in
    // that order.
    av->ManualOverride = i % 2;
    av->ReadOnly1 = i == 1;
    av->ReadOnly2 = i == 3;
  }
  Pic18Program overrides = BuildPic18(*device);
  const uint8_t *d = overrides->Data();
  // Row byte 9 is the number of the override byte, with 0xFF for none, and row byte 10 is the mask
  // within it. A9 holds the fifth bit, so its mask is 1 << 4.
  EXPECT_EQ(d[94 + 16 * 0 + 9], 0xFF);
  EXPECT_EQ(d[94 + 16 * 1 + 9], 0);
  EXPECT_EQ(d[94 + 16 * 1 + 10], 1);
  EXPECT_EQ(d[94 + 16 * 9 + 10], 1 << 4);
  // Both access bits start set. ReadOnly1 clears bit 0 and leaves 2; ReadOnly2 clears bit 1 and
  // leaves 1.
  EXPECT_EQ(d[94 + 16 * 1 + 15], 2);
  EXPECT_EQ(d[94 + 16 * 3 + 15], 1);
  // Five override bits would fit in one byte, but the area is rounded up to 4. With no other data
  // in this device, those 4 bytes are also the whole DataSize().
  EXPECT_EQ(d[29 + 64], 4);
  EXPECT_EQ(Pic18U16(*overrides, 29 + 62), 0u); // no state, no scratch
  EXPECT_EQ(overrides->DataSize(), 4);
}

// Checks that curves are placed in order of first use and shared by inputs of the same kind. A
// curve takes one count byte and 8 bytes per point, so 9 points need 73 bytes and 6 need 49.
TEST(PIC18Image, InputCurves) {
  struct Case {
    int32_t model;
    std::vector<int32_t> kinds;
    std::vector<uint32_t> positions;
    uint32_t size;
    float firstRaw; // the first curve's first point
  };
  // In the last row the third input reuses the curve at 0, so the area holds two curves: 57 bytes
  // for 7 points and 41 for 5.
  const Case cases[] = {
      {20, {13, 13}, {0, 0}, 73, 13},
      {20, {14, 12}, {0, 49}, 98, 13},
      {19, {13}, {0}, 73, 9},
      {19, {12, 14, 12}, {0, 57, 0}, 57 + 41, 9},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = EmptyPic18Device(c.model, "C");
    for (size_t i = 0; i < c.kinds.size(); ++i)
      Add(*device, new AIFncBlkDef(("T" + std::to_string(i)).c_str(), 3))->InputKind = c.kinds[i];
    Pic18Program program = BuildPic18(*device);
    for (size_t i = 0; i < c.kinds.size(); ++i) {
      const std::vector<uint8_t> rec = Pic18Record(*program, static_cast<int32_t>(i));
      // Kinds 12, 13 and 14 all appear in the record as 11. What tells them apart is the curve
      // position in bytes 19 and 20.
      EXPECT_EQ(rec[0], 11) << c.model << "/" << i;
      EXPECT_EQ(static_cast<uint32_t>(rec[19] | rec[20] << 8), c.positions[i]) << c.model << "/" << i;
    }
    EXPECT_EQ(Pic18U16(*program, 27), c.size) << c.model;
    // Header word 25 is the address of the curve area and word 27 its size. The area comes last,
    // so the two must add up to the image size.
    const uint32_t area = Pic18U16(*program, 25);
    // The kind less 12 selects the curve: kind 13 on model 19 is curve 1 of set 0.
    const PIC18Curve first = PIC18CurveOf(c.model == 19 ? 0 : 1, c.kinds[0] - 12);
    EXPECT_EQ(program->Data()[area], first.count);
    float raw = 0;
    // The first point starts right behind the count byte, at an address that need not be aligned
    // for a float; hence the memcpy.
    std::memcpy(&raw, program->Data() + area + 1, 4);
    EXPECT_EQ(raw, c.firstRaw);
    EXPECT_EQ(static_cast<uint32_t>(program->Size()), area + c.size);
  }
  int32_t points = 0;
  for (int set = 0; set < 2; ++set)
    for (int curve = 0; curve < 3; ++curve)
      points += PIC18CurveOf(set, curve).count;
  // Point counts of curves 0 to 2, first for set 0 and then for set 1.
  EXPECT_EQ(points, 7 + 9 + 5 + 6 + 9 + 6);
  EXPECT_EQ(PIC18CurveOf(1, 1).points[6][1], 5.87f);
}

TEST(PIC18Encoders, SharedOperandEncodings) {
  struct Case {
    const char *what;
    BlkInput input;
    std::vector<uint8_t> bytes;
  };
  // An operand takes 6 bytes: a float, a reference flag and a block index. The flag is 0 for a
  // constant, and 255 is the index when no block is named.
  auto bytes = [](float f, uint8_t ref, uint8_t index) {
    std::vector<uint8_t> b = F32Bytes(f);
    b.push_back(ref);
    b.push_back(index);
    return b;
  };
  // -1e37 stands for "not set". It is written as value 0 with the flag at 1 and index 255, exactly
  // like a link to nothing, so the image does not tell the two apart.
  const Case cases[] = {
      {"unset constant", BlkInput::Constant(-1e37), bytes(0, 1, 255)},
      {"constant 2.5", BlkInput::Constant(2.5), bytes(2.5f, 0, 255)},
      {"linked", Linked("Src"), bytes(0, 1, 0)},
      {"linked to nothing", Linked("--none--"), bytes(0, 1, 255)},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = EmptyPic18Device(20, "E");
    Add(*device, new AVFncBlkDef("Src"));
    // This block's record is the operand alone, so the whole record can be compared. "Src" is
    // added first to give the link index 0 and this block index 1.
    Add(*device, new LCDBRIGHTNESSFncBlkDef())->Brightness = c.input;
    Pic18Program program = BuildPic18(*device);
    EXPECT_EQ(Pic18Record(*program, 1), c.bytes) << c.what;
  }
  struct TimeCase {
    BlkTimeInput input;
    float seconds;
    uint8_t code;
  };
  // A constant is converted to seconds and gets code 0, so 1.5 hours give 5400. A linked time has
  // no value yet at build time: the seconds stay 0 and the code carries the unit, 2 for minutes
  // and 3 for hours. Code 1 marks an unset constant.
  for (const TimeCase &c : {TimeCase{BlkTimeInput(nullptr, false, 2, BlkTimeInput::kMinutes), 120, 0},
                            TimeCase{BlkTimeInput("Src", true, 2, BlkTimeInput::kMinutes), 0, 2},
                            TimeCase{BlkTimeInput("Src", true, 2, BlkTimeInput::kHours), 0, 3},
                            TimeCase{BlkTimeInput(nullptr, false, -1e37, BlkTimeInput::kSeconds), 0, 1},
                            TimeCase{BlkTimeInput(nullptr, false, 1.5, BlkTimeInput::kHours), 5400, 0}}) {
    RefHolder<DeviceDef> device = EmptyPic18Device(20, "E");
    Add(*device, new AVFncBlkDef("Src"));
    Add(*device, new PWMFncBlkDef("Pwm"))->CycleTime = c.input;
    Pic18Program program = BuildPic18(*device);
    const std::vector<uint8_t> rec = Pic18Record(*program, 1);
    ASSERT_EQ(rec.size(), 15u); // a PWM record is 15 bytes
    // The first 6 bytes of a PWM record are its first operand, so the cycle time starts at byte 6
    // and its code follows the float at byte 10.
    EXPECT_EQ(std::vector<uint8_t>(rec.begin() + 6, rec.begin() + 10), F32Bytes(c.seconds));
    EXPECT_EQ(rec[10], c.code);
  }
}

// Traces one small formula byte by byte in version 24 and then checks how the record's size
// changes between versions.
TEST(PIC18Encoders, FormulaByVersion) {
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "F");
  Add(*device, new FXFncBlkDef("Calc"))->SetFormula("a + 1");
  Pic18Program v24 = BuildPic18(*device, 24);
  // Builds a 5-byte operand: a kind byte and up to 4 bytes of content, filled with zeros at the
  // end.
  auto operand = [](uint8_t kind, std::vector<uint8_t> rest) {
    std::vector<uint8_t> b{kind};
    b.insert(b.end(), rest.begin(), rest.end());
    b.resize(5, 0);
    return b;
  };
  std::vector<uint8_t> expected{2, 2, 0, 0};
  auto append = [&](std::vector<uint8_t> b) { expected.insert(expected.end(), b.begin(), b.end()); };
  // The first of two operations: one code byte and three operands, 16 bytes together. The device
  // has no block named "a", so that operand carries 255; the 1 of the formula is stored as a float
  // with kind 0.
  expected.push_back(1);
  append(operand(1, {1}));
  append(operand(2, {255}));
  append(operand(0, F32Bytes(1.0f)));
  expected.push_back(0);
  append(operand(1, {1 - 1}));
  append(operand(1, {1}));
  append(operand(1, {0}));
  EXPECT_EQ(Pic18Record(*v24, 0), expected);
  // Before version 19 no state storage; 25 to 27 four operands; from 28
  // counted operands.
  struct Case {
    int32_t version;
    size_t size;
  };
  // Versions 25 to 27 spend 1 + 4 * 5 = 21 bytes per operation however many operands it uses. From
  // 28 an operation takes 2 + 5 * n bytes: 17 for three operands and 12 for two, so the record
  // shrinks from 46 to 33 bytes.
  for (const Case &c : {Case{18, 2 + 2 * 16u}, Case{24, 4 + 2 * 16u}, Case{25, 4 + 2 * 21u}, Case{27, 4 + 2 * 21u},
                        Case{28, 4 + 17u + 12u}}) {
    Pic18Program program = BuildPic18(*device, c.version);
    EXPECT_EQ(Pic18Record(*program, 0).size(), c.size) << c.version;
  }
  Pic18Program v28 = BuildPic18(*device, 28);
  const std::vector<uint8_t> rec = Pic18Record(*v28, 0);
  // Behind the 4-byte head come the code and the operand count. The first operation is 17 bytes
  // long, so the second begins at 4 + 17.
  EXPECT_EQ(rec[4], 1);
  EXPECT_EQ(rec[5], 3);
  EXPECT_EQ(rec[4 + 17], 0);
  EXPECT_EQ(rec[4 + 18], 2);
  // if() keeps its else operand from version 25 on.
  RefHolder<DeviceDef> branch = EmptyPic18Device(20, "I");
  Add(*branch, new FXFncBlkDef("If"))->SetFormula("if(x, 1, 2)");
  const std::vector<uint8_t> old = Pic18Record(*BuildPic18(*branch, 24), 0);
  const std::vector<uint8_t> now = Pic18Record(*BuildPic18(*branch, 25), 0);
  // Byte 0 is the number of operations; the size checks below multiply by it.
  ASSERT_GE(old[0], 1);
  EXPECT_EQ(old.size(), 4 + 16u * old[0]);
  EXPECT_EQ(now.size(), 4 + 21u * now[0]);
  bool hasElse = false;
  // Looks for a constant operand holding 2.0, that is, kind 0 followed by the float. The search
  // goes through all offsets and does not depend on where the operation lies in the record.
  for (size_t i = 0; i + 5 <= now.size(); ++i)
    hasElse = hasElse || (now[i] == 0 && std::vector<uint8_t>(now.begin() + i + 1, now.begin() + i + 5) == F32Bytes(2));
  EXPECT_TRUE(hasElse);
}

TEST(PIC18Encoders, TextRecordsByVersionAndModel) {
  struct Case {
    int32_t model, version;
    const char *table;
    size_t size;
  };
  // A size is the head, 7 bytes up to version 26 and 8 from 27, then 4 bytes per threshold, then
  // the labels. Two texts need one threshold and a single text needs none. Labels are 10 wide up
  // to version 26; from 27 the width depends on the model: 8 for model 20, 10 for 22 and 21 for
  // 30.
  const Case cases[] = {
      {20, 26, "0, Off\n1, Ventilation on\n", 7 + 4 + 10 * 2}, {20, 27, "0, Off\n1, On\n", 8 + 4 + 8 * 2},
      {22, 27, "0, Off\n1, On\n", 8 + 4 + 10 * 2},             {30, 29, "0, Off\n1, On\n", 8 + 4 + 21 * 2},
      {20, 29, "5, One\n", 8 + 8},                              {20, 24, "5, One\n", 7 + 10},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = EmptyPic18Device(c.model, "T");
    Add(*device, new TXTFncBlkDef("Txt"))->Texts.Parse(c.table);
    const std::vector<uint8_t> rec = Pic18Record(*BuildPic18(*device, c.version), 0);
    EXPECT_EQ(rec.size(), c.size) << c.model << "/" << c.version;
    if (c.version <= 26 && std::strstr(c.table, "Ventilation")) {
      // Up to version 26 labels are split: first the 8-character parts of all entries, then their
      // 2-character tails. Behind the 7-byte head and one threshold they start at 11, so the
      // second entry has its front part at 11 + 8 and its tail at 11 + 18. "Ventilation on" is cut
      // to "Ventilatio", and the tail of "Off" is two spaces.
      EXPECT_EQ(std::string(rec.begin() + 11 + 8, rec.begin() + 11 + 16), "Ventilat");
      EXPECT_EQ(std::string(rec.begin() + 11 + 18, rec.begin() + 11 + 20), "io");
      EXPECT_EQ(std::string(rec.begin() + 11 + 16, rec.begin() + 11 + 18), "  ");
    }
  }
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "T");
  auto *tbl = Add(*device, new TBLFncBlkDef("Tbl"));
  tbl->Points.Points.resize(200);
  // The record is 2 + 1024 bytes although the table was set to 200 points, so its length does not
  // simply follow the number of points.
  EXPECT_EQ(Pic18Record(*BuildPic18(*device), 0).size(), 1026u);
}

// Compares the port of each listed channel with the table the Python script prints, then checks a
// few special DO channels directly.
TEST(PIC18ChannelMaps, MatchTheModelTables) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  auto text = RunPeer(std::string("python3 ") + QUILLON_TESTDATA_DIR + "/compiler/pic18_decode.py --channels");
  ASSERT_TRUE(text.has_value());
  const std::map<std::string, PIC18ChannelKind> kinds{{"AI", PIC18ChannelKind::kAI}, {"CI", PIC18ChannelKind::kCI},
                                                      {"FI", PIC18ChannelKind::kFI}, {"AO", PIC18ChannelKind::kAO},
                                                      {"DI", PIC18ChannelKind::kDI}, {"DO", PIC18ChannelKind::kDO}};
  std::istringstream lines(*text);
  std::string kind, name;
  int model = 0, channel = 0, port = 0, count = 0;
  // Reading stops at the first line that does not fit this pattern, so a damaged list would end
  // the loop early without an error; the count check after the loop catches that.
  while (lines >> kind >> model >> channel >> name >> port) {
    EXPECT_EQ(PIC18ChannelPort(kinds.at(kind), model, channel, name.c_str()), port)
        << kind << " " << model << " " << channel << " " << name;
    ++count;
  }
  EXPECT_GT(count, 2000);
  // The "oF" rule is case-sensitive: that name gives 5 - (-8) = 13, while "OF" on the same channel
  // gives 58.
  EXPECT_EQ(PIC18ChannelPort(PIC18ChannelKind::kDO, 22, -8, "oF"), 13);
  EXPECT_EQ(PIC18ChannelPort(PIC18ChannelKind::kDO, 22, -8, "OF"), 58);
  EXPECT_EQ(PIC18ChannelPort(PIC18ChannelKind::kDO, 30, -19, "x"), 19);
  EXPECT_EQ(PIC18ChannelPort(PIC18ChannelKind::kDO, 20, -8, "oF"), 13 /* 5 - (-8) */);
}

// Checks how blocks point to other devices, in the oldest and the newest version, and what remains
// of those references in an address-only build.
TEST(PIC18Encoders, RemoteReferencesAndScanLists) {
  for (int32_t version : {17, 29}) {
    SCOPED_TRACE(version);
    Pic18Plant plant;
    DeviceDef &main = *plant.main;
    Pic18Program program = BuildPic18(main, version);
    auto remote = [&](const char *name) {
      const std::vector<uint8_t> rec = Pic18Record(*program, IndexOf(main, name));
      return std::vector<int>(rec.begin(), rec.begin() + 4);
    };
    // Peer keeps Temp as analog 0 behind its 4 digital bytes, Fan as digital 0.
    EXPECT_EQ(remote("RemT"), (std::vector<int>{5, 2, 4, 0}));
    // Byte 2 is the place in the peer's data and byte 3 the bit mask. A digital value needs the
    // mask, here 1 for bit 0, while an analog one has 0.
    EXPECT_EQ(remote("RemF"), (std::vector<int>{5, 2, 0, 1}));
    // Read by register instead of by block name: register 40 is stored as 39.
    EXPECT_EQ(remote("RemReg"), (std::vector<int>{4, 2, 39, 0}));
    EXPECT_EQ(Pic18Record(*program, IndexOf(main, "RemT")).size(), 19u);
    DeviceDef *internal = plant.internal;
    const int32_t internalAddress = internal->GetAddress();
    // Internal sources are referenced by their block id folded to 16 bits, not by a position, so
    // the reference depends on that id.
    const uint32_t fold = Fold16(internal->GetBlock(internal->FindBlockIndex("Setpoint"))->BlockId) & 0xFFFF;
    for (const char *name : {"RemInt", "RemInt2"}) {
      const std::vector<int> r = remote(name);
      const RVFncBlkDef *rv = dynamic_cast<RVFncBlkDef *>(main.GetBlock(IndexOf(main, name)).get());
      // Which of the two blocks reads the internal device depends on the fixture, so the address
      // is compared first and other sources are passed over.
      if (rv->Source.DevAddr == internalAddress) {
        EXPECT_EQ(r[0], 6) << name;
        // Kelvar models are addressed as 247, whatever address the project gives them.
        EXPECT_EQ(r[1], IsKelvarDeviceType(internal->GetModelType()) ? 247 : internalAddress) << name;
        EXPECT_EQ(static_cast<uint32_t>(r[2] | r[3] << 8), fold) << name;
      }
    }
    // SCAN: list 1 {address, page, 0} then list 2 {address, function, register - 1}.
    const std::vector<uint8_t> scan = Pic18Record(*program, IndexOf(main, "Scan"));
    ASSERT_GE(scan.size(), 21u);
    // Byte 18 is the number of scan entries. They start at byte 21 and take 4 bytes each, so five
    // entries make a record of 41 bytes.
    const int k = scan[18];
    ASSERT_EQ(scan.size(), 21u + 4u * k);
    std::vector<std::vector<int>> entries;
    for (int i = 0; i < k; ++i)
      entries.push_back(std::vector<int>(scan.begin() + 21 + 4 * i, scan.begin() + 25 + 4 * i));
    const std::vector<std::vector<int>> expected{
        {1, 5, 0, 0}, {2, 5, 0, 0}, {1, 3, 9, 0}, {1, 4, 9, 0}, {2, 4, 39, 0}};
    EXPECT_EQ(entries, expected);
    // Write targets by version.
    const std::vector<uint8_t> wav = Pic18Record(*program, IndexOf(main, "Wav"));
    // The write target starts at byte 24 of the record. For a named block on a peer it carries the
    // block's index there, unlike the read references above, which carry a data position.
    EXPECT_EQ(std::vector<int>(wav.begin() + 24, wav.begin() + 28),
              (std::vector<int>{0, 2, plant.peer->FindBlockIndex("Temp"), 0}));
    const std::vector<uint8_t> wdv = Pic18Record(*program, IndexOf(main, "Wdv"));
    EXPECT_EQ(std::vector<int>(wdv.begin() + 24, wdv.begin() + 28), (std::vector<int>{2, 3, 99, 0}));
    const std::vector<uint8_t> local = Pic18Record(*program, IndexOf(main, "WavLocal"));
    // Up to version 28 a local target is written with 255 and no index. Version 29 gives it the
    // code 3 and the index of the target block.
    if (version <= 28)
      EXPECT_EQ(std::vector<int>(local.begin() + 24, local.begin() + 28), (std::vector<int>{255, 1, 0, 0}));
    else
      EXPECT_EQ(std::vector<int>(local.begin() + 24, local.begin() + 28),
                (std::vector<int>{3, 1, IndexOf(main, "Sp"), 0}));
  }
  // An address-only build fills the address alone.
  Pic18Plant plant;
  Pic18Program clone(CompileDeviceProgram("", plant.main.get(), 29, nullptr, "", true));
  // Kind and position stay 0 and the address 2 remains. The scan list is left empty, so its count
  // is 0.
  const std::vector<uint8_t> rec = Pic18Record(*clone, IndexOf(*plant.main, "RemT"));
  EXPECT_EQ(std::vector<int>(rec.begin(), rec.begin() + 4), (std::vector<int>{0, 2, 0, 0}));
  EXPECT_EQ(Pic18Record(*clone, IndexOf(*plant.main, "Scan"))[18], 0);
}

// Version 17 marks digital blocks differently from 18 and later, so BlockInfo must test the marker
// that belongs to the image's own version.
TEST(PIC18Image, BlockInfoTestsEachVersionsDigitalMarker) {
  for (int32_t version : {17, 18, 29}) {
    Pic18Plant plant;
    Pic18Program program = BuildPic18(*plant.peer, version);
    // Start values that no expected result equals, so an output BlockInfo leaves untouched shows
    // up as a failure.
    uint16_t index = 77, base = 77;
    bool digital = false;
    program->BlockInfo(index, base, digital, plant.peer->FindBlockIndex("Fan"));
    EXPECT_TRUE(digital) << version;
    EXPECT_EQ(index, 0);
    EXPECT_EQ(base, 0);
    program->BlockInfo(index, base, digital, plant.peer->FindBlockIndex("Temp"));
    EXPECT_FALSE(digital) << version;
    // Analog values lie behind the digital ones, so their base is the 4 bytes reserved for the
    // peer's digital values.
    EXPECT_EQ(base, 4);
  }
}

TEST(PIC18Image, ResourceUsageAndListing) {
  // The two versions lie on either side of a change in non-volatile capacity: 736 bytes up to 20
  // and 968 from 21.
  for (int32_t version : {20, 21}) {
    Pic18Plant plant;
    Pic18Program program = BuildPic18(*plant.main, version);
    auto *pic = dynamic_cast<PIC18ProgImpl *>(program.get());
    ResourceUsageRecord usage;
    // ResourceUsage fills in the percentages but must leave the count as the caller set it.
    usage.count = 3;
    program->ResourceUsage(usage);
    EXPECT_FLOAT_EQ(usage.analogs, program->AnalogCount() * 100.0f / 120);
    EXPECT_FLOAT_EQ(usage.digitals, program->DigitalCount() * 100.0f / 128);
    // The snapshot area counts behind the rounded image.
    EXPECT_FLOAT_EQ(usage.program, (RoundUpTo128(program->Size()) + 120) * 100.0f / 16384);
    EXPECT_FLOAT_EQ(usage.data, program->DataSize() * 100.0f / 768);
    EXPECT_FLOAT_EQ(usage.extra,
                    (pic->AnalogNonVolatile() + pic->DigitalNonVolatile()) * 100.0f / (version <= 20 ? 736 : 968));
    EXPECT_EQ(usage.count, 3);
  }
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "L");
  Add(*device, new AVFncBlkDef("NoReg"));
  for (int i = 0; i < 200; ++i)
    Add(*device, new DVFncBlkDef(("V" + std::to_string(i)).c_str()));
  Pic18Program program = BuildPic18(*device);
  const std::string text = ListingText(*program);
  EXPECT_NE(text.find("Number of blocks:201\n"), std::string::npos);
  // 200 digital values need seven 32-bit words: (200 + 31) / 32 * 4 = 28.
  EXPECT_NE(text.find("Number of digital data bytes:28\n"), std::string::npos);
  EXPECT_NE(text.find(",65535,0000 (NoReg):AV\n"), std::string::npos);
  // The device has no AI or DI block, so the heading of the input table is followed by an empty
  // line instead of rows.
  EXPECT_NE(text.find("\nInput Def table\nport, blk\n\n"), std::string::npos);
}

// A device that is too large still yields a program object, so a non-null result does not mean
// success; callers have to look at the overflow state.
TEST(PIC18Image, DeviceThatDoesNotFitIsRefused) {
  const OversizeCase cases[] = {
      {"43 physical inputs", [](DeviceDef &d) { AddInputBlocks(d, 43, 4); }},
      {"256 blocks",
       [](DeviceDef &d) {
         // Goes one past kMaxBlocks. The count is stored in one byte, where 256 would read as 0.
         // At 16 + 8 bytes per block the rows and records come to 6144 bytes, so the image size is
         // not what refuses this device.
         for (int i = 0; i < 256; ++i)
           Add(d, new PIRFncBlkDef(("P" + std::to_string(i)).c_str()));
       }},
      {"more than 65,536 bytes", [](DeviceDef &d) { AddFullTables(d, 70); }},
  };
  for (const OversizeCase &c : cases) {
    RefHolder<DeviceDef> device = EmptyPic18Device(20, "Big");
    c.fill(*device);
    Pic18Program program = BuildPic18(*device);
    ASSERT_TRUE(program) << c.what;
    ExpectRefusedAsTooLarge(*program, PIC18Layout::kImageSize, c.what);
  }
  RefHolder<DeviceDef> device = EmptyPic18Device(20, "Fits");
  // The other side of the limit: 42 inputs still fit, while 43 in the first case above are
  // refused.
  AddInputBlocks(*device, 42, 4);
  EXPECT_FALSE(static_cast<qnHwProgBase &>(*BuildPic18(*device)).Overflowed());
}
