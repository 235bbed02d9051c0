// The simulated device: values, lookups, registers, the non-volatile file
// and its bounds.
#include "simulator/DevSimRT.h"

#include "base/RecordFiles.h"
#include "base/TestPeer.h"
#include "project/RTResultCodes.h"
#include "runtime/HostedFixtures_test.h"
#include "simulator/SimFixtures_test.h"
#include "simulator/SimNVFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace devsimtests {

using simtest::ByIndex;
using simtest::ByName;
using simtest::DeviceCordOf;
using simtest::MakeSimDevice;
using simtest::SimBlockCase;
using simtest::SimCommCord;

// Held as raw bits so that each 16-bit register half can be compared exactly: 0xBDC2 is the low
// half and 0xFCF0 the high half.
constexpr uint32_t kNoValueBits = 0xFCF0BDC2;

// Fixture for tests of one simulated device at address 7. The devices are locals of the test
// bodies, so they are destroyed before the fixture and its clock.
class DevSim : public ::testing::Test {
protected:
  // Time stands at kStartUtc until a test advances it, so value times and save times can be
  // compared for equality.
  DevSim() : clock(true, simtest::kStartUtc) {}

  /// The test's device: AV "Temp" (Int16, decimals 1, register 10), AV
  /// "Big" (Float32 at 40), AV "Other" (Float32 at 50), DI "Door", SNP
  /// "Snap", read-only AV "Fixed" at 60.
  RefHolder<DeviceDef> Definition(int32_t scanMode = 1) {
    // The six blocks get indices 0 to 5 in the device's own order, not in the order listed here,
    // so tests look indices up by name. A Float32 block takes two registers: "Big" answers at 40
    // and 41, "Other" at 50 and 51.
    return MakeSimDevice(7,
                         {{kBlkAV, "Temp", 10, FncBlkDef::kValueInt16, 1},
                          {kBlkAV, "Big", 40, FncBlkDef::kValueFloat32},
                          {kBlkAV, "Other", 50, FncBlkDef::kValueFloat32},
                          {kBlkDI, "Door"},
                          {kBlkSNP, "Snap"},
                          {kBlkAV, "Fixed", 60, FncBlkDef::kValueInt16, 0, true}},
                         scanMode);
  }
  // Leaves an existing values file in place, so the new device loads it. Tests of a restart must
  // use this and not MakeClean.
  std::unique_ptr<DevSimRT> Make(DeviceDef &definition, const char *controller = "Plant",
                                 const char *comm = "Sim") {
    return std::unique_ptr<DevSimRT>(CreateDevSimRT(definition, nullptr, SimCommCord(controller, comm), 1.0));
  }
  /// A fresh device with no file left by an earlier test.
  std::unique_ptr<DevSimRT> MakeClean(DeviceDef &definition, const char *controller = "Plant") {
    // The file must go before the device is created, because a device loads its values on
    // creation. The "Sim" here has to match the default comm name of Make, or another file would
    // be removed.
    simtest::ForgetRecFile(SimNVFileName(controller, "Sim", definition.GetAddress()));
    return Make(definition, controller);
  }
  // Reads by block name, so the stamp and index checks don't take part. A failed read marks the
  // test failed and names the block, but the test goes on.
  float Get(DevSimRT &device, const char *block) {
    float value = 0;
    FILETIME time = 0;
    EXPECT_TRUE(device.GetV(ByName(7, block), value, time).IsOK()) << block;
    return value;
  }
  // Writes by name through SetV, which unlike a register write also changes a read-only block and
  // takes the value unscaled.
  void Set(DevSimRT &device, const char *block, float value) {
    EXPECT_TRUE(device.SetV(ByName(7, block), value).IsOK()) << block;
  }
  // Tells whether there is something to save. With saved given, it also hands out the time of the
  // last save, which a reloaded device takes from its file.
  bool Dirty(DevSimRT &device, FILETIME *saved = nullptr) {
    uint8_t dirty = 0;
    FILETIME time = 0;
    EXPECT_TRUE(device.DirtyNV(dirty, time).IsOK());
    if (saved)
      *saved = time;
    return dirty != 0;
  }

  ManualRTClock clock;
};

// Checks code and text together, since callers get both. The first check prints the text, which
// shows what was really answered when the codes differ.
void ExpectResult(const StatusResult &result, int32_t code, const char *text) {
  EXPECT_EQ(result.code, code) << result.text;
  EXPECT_STREQ(result.text, text);
}

TEST_F(DevSim, ValuesStartAtNoValueUntilAPassAndBlocksAnswerTheirOutputMeanwhile) {
  // Scan mode 2 starts the device with its scan off. With the default mode 1 the passes run
  // without SetScanOn.
  RefHolder<DeviceDef> definition = Definition(2);
  auto device = MakeClean(*definition);
  EXPECT_FALSE(device->IsScanOn());
  uint16_t low = 0;
  uint16_t high = 0;
  ASSERT_TRUE(device->GetRegV(40, low).IsOK());
  ASSERT_TRUE(device->GetRegV(41, high).IsOK());
  // The low half sits at the lower register number, so the float is put together as register 41
  // shifted up by 16, or register 40.
  EXPECT_EQ(static_cast<uint32_t>(high) << 16 | low, kNoValueBits);
  EXPECT_EQ(Get(*device, "Big"), 0.0f); // the block's own output
  device->Run(true);                    // scan mode 2: nothing runs
  ASSERT_TRUE(device->GetRegV(41, high).IsOK());
  EXPECT_EQ(high, kNoValueBits >> 16);

  // With the scan on, one pass brings the block outputs into the value array. The output 0.0f has
  // all bits clear, so the high half turns from 0xFCF0 to 0.
  device->SetScanOn(true);
  device->Run(true);
  ASSERT_TRUE(device->GetRegV(41, high).IsOK());
  EXPECT_EQ(high, 0);
}

TEST_F(DevSim, BlockByNameForAnyStampOrIndexMinusOneElseByCheckedIndex) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  // Looked up in the definition, because the device sorts its blocks and the position in the list
  // above says nothing about the index.
  const int32_t temp = definition->FindBlockIndex("Temp");
  Set(*device, "Temp", 21.0f);
  float value = 0;
  FILETIME time = 0;

  ASSERT_TRUE(device->GetV(ByIndex(7, temp), value, time).IsOK());
  EXPECT_EQ(value, 21.0f);
  EXPECT_EQ(time, static_cast<FILETIME>(simtest::kStartUtc));

  // The stamp 0x999 doesn't match the definition. With index -1 that doesn't matter, because the
  // name decides.
  Cord byNameStale = ByIndex(7, -1, 0x999);
  byNameStale.SetBlockName("Temp");
  ASSERT_TRUE(device->GetV(byNameStale, value, time).IsOK()); // index -1: by name, stamp not checked
  EXPECT_EQ(value, 21.0f);

  // The same wrong stamp with a valid index is refused: an index has a meaning only for the
  // definition it was taken from. An unknown name gets the same answer as a wrong stamp.
  ExpectResult(device->GetV(ByIndex(7, temp, 0x999), value, time), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->SetV(ByIndex(7, temp, 0x999), 1.0f), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->GetV(ByName(7, "Nope"), value, time), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->SetV(ByName(7, "Nope"), 1.0f), kRTDeviceOutOfSync, "Device out of sync");
}

TEST_F(DevSim, ABlockIndexOutsideTheBlocksIsRefused) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  float value = 0;
  FILETIME time = 0;
  // Six blocks make 5 the last valid index, so 6 is the first one outside. -1 is left out here
  // because GetV and SetV take it as a lookup by name.
  for (int32_t index : {6, 7, 512, 100000}) {
    ExpectResult(device->GetV(ByIndex(7, index), value, time), kRTDeviceOutOfSync, "Device out of sync");
    ExpectResult(device->SetV(ByIndex(7, index), 1.0f), kRTDeviceOutOfSync, "Device out of sync");
  }
  // Here -1 belongs to the refused values: the cord carries no block name that could be looked up
  // instead.
  for (int32_t index : {-1, 6, 9999})
    ExpectResult(device->SetBlkAutoManV(ByIndex(7, index), true), kRTDeviceOutOfSync, "Device out of sync");
}

TEST_F(DevSim, ADefinitionOfMoreThan512BlocksIsRefusedWhole) {
  // 513 is one more than the limit. The blocks get registers 1000 to 1512, so the first and the
  // last one can be probed by number below.
  std::vector<SimBlockCase> blocks;
  for (int i = 0; i < 513; ++i)
    blocks.push_back({kBlkAV, "B" + std::to_string(i), 1000 + i});
  RefHolder<DeviceDef> definition = MakeSimDevice(7, blocks);
  // The definition itself holds all 513 blocks, so the refusals that follow come from the device.
  ASSERT_EQ(definition->BlockCount(63), 513);
  auto device = MakeClean(*definition);
  // A pass must neither fail on the refused definition nor make some of its blocks usable.
  device->Run(true);
  float value = 0;
  FILETIME time = 0;
  uint16_t reg = 0;
  int32_t count = 0;
  std::vector<uint8_t> flags;
  // "B3" lies well within the first 512 and is refused too: the device doesn't keep a part of the
  // blocks. Registers answer "out of sync" here and not "No block with Reg No.", although 1000 and
  // 1512 are in the definition.
  ExpectResult(device->GetV(ByName(7, "B3"), value, time), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->SetV(ByIndex(7, 512), 1.0f), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->GetRegV(1000, reg), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->SetRegV(1512, 1), kRTDeviceOutOfSync, "Device out of sync");
  ExpectResult(device->GetBlkAutoManV(DeviceCordOf(7), count, flags), kRTDeviceOutOfSync, "Device out of sync");

  // The project saved meanwhile: the values kept for the blocks stay.
  const std::vector<uint8_t> kept = BuildSimNVRecord({{"B3", 4.0f, definition->GetBlock(3)->BlockId}}, 5);
  const std::string file = device->GetNVName();
  ASSERT_TRUE(WriteRecFile(file.c_str(), kept.data(), static_cast<int64_t>(kept.size()), nullptr));
  // The save reports success although it leaves the file alone, so a project save isn't stopped by
  // such a device.
  EXPECT_TRUE(device->SaveNVDroppingOthers().IsOK());
  // The buffer is 16 bytes larger than the record, so a file that had grown would show in the
  // returned length and not be cut to the expected size.
  std::vector<uint8_t> after(kept.size() + 16);
  EXPECT_EQ(ReadRecFile(file.c_str(), after.data(), static_cast<int64_t>(after.size()), nullptr),
            static_cast<int64_t>(kept.size()));
  after.resize(kept.size());
  EXPECT_EQ(after, kept);
}

TEST_F(DevSim, Int16RegistersScaleByTheDecimals) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  // 21.46 with one decimal is 214.6, which rounds to 215; cutting off would give 214. The register
  // shows it without a pass in between, so SetV also updates the value array.
  Set(*device, "Temp", 21.46f);
  uint16_t reg = 0;
  ASSERT_TRUE(device->GetRegV(10, reg).IsOK());
  EXPECT_EQ(reg, 215);
  ASSERT_TRUE(device->SetRegV(10, 215).IsOK());
  EXPECT_FLOAT_EQ(Get(*device, "Temp"), 21.5f);
  // Registers are unsigned on the wire, so -35 travels as 65501. It has to be taken back as a
  // signed number before the division by 10, or the block would get 6550.1.
  ASSERT_TRUE(device->SetRegV(10, static_cast<uint16_t>(-35)).IsOK());
  EXPECT_FLOAT_EQ(Get(*device, "Temp"), -3.5f);
  ASSERT_TRUE(device->GetRegV(10, reg).IsOK());
  EXPECT_EQ(static_cast<int16_t>(reg), -35);
}

// A NaN in an Int16 block (a value written as "nan", a block computing 0/0)
// reads as 0 through its register; infinities as the ends of its range.
TEST_F(DevSim, Int16RegistersOfNaNAndInfiniteValues) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  struct Case {
    float value;
    int16_t expected;
  };
  // Scaling by 10 leaves NaN and the infinities what they are, so the conversion to 16 bits has to
  // handle them before the cast, which C++ leaves undefined for such values.
  const Case cases[] = {{std::numeric_limits<float>::quiet_NaN(), 0},
                        {std::numeric_limits<float>::infinity(), 32767},
                        {-std::numeric_limits<float>::infinity(), -32768}};
  for (const Case &c : cases) {
    Set(*device, "Temp", c.value);
    // Starts at 1, which is none of the expected values, so the 0 for NaN must really come from
    // the call.
    uint16_t reg = 1;
    ASSERT_TRUE(device->GetRegV(10, reg).IsOK()) << c.value;
    EXPECT_EQ(static_cast<int16_t>(reg), c.expected) << c.value;
  }
}

TEST_F(DevSim, Float32RegistersAreTwoHalvesAndTheHighHalfCompletesAWrite) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  Set(*device, "Big", 1234.5f);
  // 1234.5f is 0x449A5000, so register 40 must hold 0x5000 and register 41 0x449A.
  const uint32_t bits = std::bit_cast<uint32_t>(1234.5f);
  uint16_t low = 0;
  uint16_t high = 0;
  ASSERT_TRUE(device->GetRegV(40, low).IsOK());
  ASSERT_TRUE(device->GetRegV(41, high).IsOK());
  EXPECT_EQ(low, bits & 0xFFFF);
  EXPECT_EQ(high, bits >> 16);

  // -0.125f is 0xBE000000 with a low half of 0. Applied at once, that half would turn the value
  // into 0x449A0000, which is 1232.0, and a reader between the two writes would see a number
  // nobody wrote.
  const uint32_t wanted = std::bit_cast<uint32_t>(-0.125f);
  ASSERT_TRUE(device->SetRegV(40, static_cast<uint16_t>(wanted)).IsOK());
  EXPECT_EQ(Get(*device, "Big"), 1234.5f); // the low half alone changes nothing
  ASSERT_TRUE(device->SetRegV(41, static_cast<uint16_t>(wanted >> 16)).IsOK());
  EXPECT_EQ(Get(*device, "Big"), -0.125f);

  uint16_t reg = 0;
  // 39 is just below the pair of "Big", so this also checks the lower end of the range a Float32
  // block answers to.
  ExpectResult(device->GetRegV(39, reg), kRTAddressError, "No block with Reg No.(39) found");
  // Blocks without a register ("Door", "Snap") answer to no register number.
  ExpectResult(device->GetRegV(0, reg), kRTAddressError, "No block with Reg No.(0) found");
  // Register 1 is tested beside 0 because a two-register block taken to sit at 0 would answer to
  // both.
  ExpectResult(device->GetRegV(1, reg), kRTAddressError, "No block with Reg No.(1) found");
  ExpectResult(device->SetRegV(39, 1), kRTAddressError, "No block with Reg No.(39) found");
}

TEST_F(DevSim, TheLowHalfWaitsPerBlockSoInterleavedWritesKeepTheirValues) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  // 3.75f is 0x40700000 and -1e6f is 0xC9742400. With one waiting low half for the whole device,
  // the second write would replace the first, and "Big" would become 0x40702400, about 3.7522.
  const uint32_t a = std::bit_cast<uint32_t>(3.75f);
  const uint32_t b = std::bit_cast<uint32_t>(-1e6f);
  ASSERT_TRUE(device->SetRegV(40, static_cast<uint16_t>(a)).IsOK());
  ASSERT_TRUE(device->SetRegV(50, static_cast<uint16_t>(b)).IsOK());
  ASSERT_TRUE(device->SetRegV(41, static_cast<uint16_t>(a >> 16)).IsOK());
  ASSERT_TRUE(device->SetRegV(51, static_cast<uint16_t>(b >> 16)).IsOK());
  EXPECT_EQ(Get(*device, "Big"), 3.75f);
  EXPECT_EQ(Get(*device, "Other"), -1e6f);
}

TEST_F(DevSim, AReadOnlyBlockAcceptsAndIgnoresRegisterWrites) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  Set(*device, "Fixed", 5.0f);
  // The write succeeds although it is dropped, so a master writing a range of registers gets no
  // error from a read-only one. SetV isn't bound by this, as the line before shows.
  EXPECT_TRUE(device->SetRegV(60, 99).IsOK());
  EXPECT_EQ(Get(*device, "Fixed"), 5.0f);
}

TEST_F(DevSim, ManualFlagsAreReportedPerBlock) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  int32_t count = 0;
  std::vector<uint8_t> flags;
  // The cord names just the device. The answer covers blocks of every type, with or without a
  // register, so count is 6.
  ASSERT_TRUE(device->GetBlkAutoManV(DeviceCordOf(7), count, flags).IsOK());
  EXPECT_EQ(count, 6);
  EXPECT_EQ(flags, std::vector<uint8_t>(6, 0)); // the flags start at -1e37, which reads as automatic
  const int32_t big = definition->FindBlockIndex("Big");
  ASSERT_TRUE(device->SetBlkAutoManV(ByIndex(7, big), true).IsOK());
  ASSERT_TRUE(device->GetBlkAutoManV(DeviceCordOf(7), count, flags).IsOK());
  std::vector<uint8_t> expected(6, 0);
  // The flags are ordered by block index. Comparing the whole vector also shows that no neighbour
  // was switched along.
  expected[static_cast<size_t>(big)] = 1;
  EXPECT_EQ(flags, expected);
  // The flags are tied to block order, so a wrong stamp is refused here as it is for an access by
  // index.
  ExpectResult(device->GetBlkAutoManV(DeviceCordOf(7, 0x5), count, flags), kRTDeviceOutOfSync,
               "Device out of sync");
}

// --- the non-volatile file ---------------------------------------------------

TEST_F(DevSim, SaveWritesOnlyWhenDirtyAndANewDeviceReloadsTheSettableValues) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  const std::string file = device->GetNVName();
  // A device without a file counts as dirty although no value was changed, so the first save
  // creates the file.
  EXPECT_TRUE(Dirty(*device)); // no file yet
  ASSERT_TRUE(device->SaveNV().IsOK());
  EXPECT_FALSE(Dirty(*device));
  // Deleting the file makes a write visible: if it is there again after a save, the save wrote it.
  // The device doesn't notice the deletion and stays not dirty.
  ASSERT_TRUE(DeleteRecFile(file.c_str(), nullptr));

  ASSERT_TRUE(device->SaveNV().IsOK()); // nothing changed: nothing written
  EXPECT_FALSE(RecFileExists(file.c_str()));
  // A project save writes it again: the end of another program on the same
  // project takes the file of a device its saved project did not name yet.
  ASSERT_TRUE(device->SaveNVDroppingOthers().IsOK());
  EXPECT_TRUE(RecFileExists(file.c_str()));
  ASSERT_TRUE(DeleteRecFile(file.c_str(), nullptr));

  Set(*device, "Door", 1.0f); // not settable: not dirty
  EXPECT_FALSE(Dirty(*device));
  // An AV and an SNP are both settable, so a change to them is worth saving, unlike the DI above.
  Set(*device, "Temp", 19.5f);
  Set(*device, "Snap", 3.0f);
  EXPECT_TRUE(Dirty(*device));
  // The clock moves so that the save time differs from the start. 60000 ms are 600000000 units of
  // 100 ns, the unit of FILETIME.
  clock.Advance(60000);
  ASSERT_TRUE(device->SaveNV().IsOK());
  FILETIME saved = 0;
  EXPECT_FALSE(Dirty(*device, &saved));
  EXPECT_EQ(saved, static_cast<FILETIME>(simtest::kStartUtc + 600000000));
  EXPECT_TRUE(RecFileExists(file.c_str()));

  // The first device is gone before the second is made, so what the second knows can come only
  // from the file. Make is used because MakeClean would delete it.
  device.reset();
  auto again = Make(*definition);
  EXPECT_FALSE(Dirty(*again, &saved));
  EXPECT_EQ(saved, static_cast<FILETIME>(simtest::kStartUtc + 600000000));
  EXPECT_EQ(Get(*again, "Temp"), 19.5f);
  EXPECT_EQ(Get(*again, "Snap"), 3.0f); // an SNP value survives the restart
  EXPECT_EQ(Get(*again, "Door"), 0.0f); // a DI is not kept
  uint16_t reg = 0;
  // No pass has run on the new device. 19.5 with one decimal reads as 195 and not as the "no
  // value" pattern.
  ASSERT_TRUE(again->GetRegV(10, reg).IsOK()); // loaded values are in the value array at once
  EXPECT_EQ(reg, 195);
}

// The block identities lie between the entries and the time, where a reader
// of version 102 (the time at the end, less 8) passes over them.
TEST_F(DevSim, TheFileIsRecord101Version103AsPythonReadsIt) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  Set(*device, "Temp", 19.5f);
  Set(*device, "Snap", -2.25f);
  ASSERT_TRUE(device->SaveNV().IsOK());
  // An independent reader of the layout, little-endian throughout: type, version and the byte
  // count after these 12 bytes; the number of entries; for each entry a name length that includes
  // the closing zero, the name and a float; then one identity per entry and the time as two
  // halves. For the five stored blocks that is 12 + 4 + 66 + 20 + 8 = 110 bytes with a length
  // field of 98. A failed assert ends the script before it prints, so the comparison below fails.
  const std::string script =
      "import struct,sys\n"
      "d=open(sys.argv[1],'rb').read()\n"
      "t,v,n=struct.unpack_from('<III',d,0)\n"
      "assert n==len(d)-12\n"
      "c,=struct.unpack_from('<i',d,12)\n"
      "o=16\n"
      "out=[str(t),str(v),str(c)]\n"
      "for i in range(c):\n"
      "  l,=struct.unpack_from('<i',d,o);o+=4\n"
      "  name=d[o:o+l];o+=l\n"
      "  assert name[-1]==0\n"
      "  f,=struct.unpack_from('<f',d,o);o+=4\n"
      "  out.append('%s=%g'%(name[:-1].decode(),f))\n"
      "ids=struct.unpack_from('<%dI'%c,d,o);o+=4*c\n"
      "out.append(','.join(str(i) for i in ids))\n"
      "assert struct.unpack_from('<II',d,len(d)-8)==struct.unpack_from('<II',d,o)\n"
      "lo,hi=struct.unpack_from('<II',d,o);o+=8\n"
      "assert o==len(d)\n"
      "out.append(str(hi<<32|lo))\n"
      "print(' '.join(out))\n";
  const std::string scriptPath = RecFilePath("decode_nv").append(".py");
  std::ofstream(scriptPath) << script;
  std::optional<std::string> decoded = RunPeer("python3 '" + scriptPath + "' '" + RecFilePath(device->GetNVName().c_str()) + "'");
  ASSERT_TRUE(decoded);
  // Settable blocks in block order (the device sorts by type, then name):
  // the AVs, then the SNP; the DI is not stored.
  std::string expected = "101 103 5";
  std::string ids;
  // The expected text is built from the definition's own order and identities, because neither is
  // fixed by this test. Identities are gathered apart, since the file holds them in a run after
  // the last entry.
  for (int32_t i = 0; i < definition->BlockCount(63); ++i) {
    const RefHolder<FncBlkDef> block = definition->GetBlock(i);
    const std::string name = block->GetName();
    if (name == "Door")
      continue;
    // The script prints with %g, so an untouched 0.0 appears as "0". "Fixed" is in the file too:
    // read-only applies to its register, not to keeping its value.
    expected += " " + name + "=" + (name == "Temp" ? "19.5" : name == "Snap" ? "-2.25" : "0");
    ids += (ids.empty() ? "" : ",") + std::to_string(block->BlockId);
  }
  // The script prints the time as one 64-bit number, and its print adds the newline.
  expected += " " + ids + " " + std::to_string(simtest::kStartUtc) + "\n";
  EXPECT_EQ(*decoded, expected);
}

TEST_F(DevSim, ClearNVDeletesTheFileClearsTheBlocksAndMarksTheDeviceDirty) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  Set(*device, "Temp", 19.5f);
  Set(*device, "Door", 1.0f);
  ASSERT_TRUE(device->SaveNV().IsOK());
  // Clearing is the opposite of loading, so it touches the same blocks: "Temp" goes back to 0,
  // while "Door", which is never in the file, keeps its 1.
  ASSERT_TRUE(device->ClearNV().IsOK());
  EXPECT_FALSE(RecFileExists(device->GetNVName().c_str()));
  EXPECT_EQ(Get(*device, "Temp"), 0.0f);
  EXPECT_EQ(Get(*device, "Door"), 1.0f);
  EXPECT_TRUE(Dirty(*device));
  // The file is already gone, so the second deletion fails and the caller is told.
  ExpectResult(device->ClearNV(), kRTAddressError, "Error deleting file");
}

TEST_F(DevSim, AMissingEmptyOrOldFileLeavesTheDefinitionValuesAndMarksTheDeviceDirty) {
  RefHolder<DeviceDef> definition = Definition();
  const std::string file = SimNVFileName("Plant", "Sim", 7);
  // Byte 4 is the low byte of the version, the second 32-bit field. Just that byte is changed, so
  // the version alone causes the refusal.
  std::vector<uint8_t> v100 = BuildSimNVRecord({{"Temp", 4.0f}}, 5);
  v100[4] = 100;
  std::vector<uint8_t> v101 = BuildSimNVRecord({{"Temp", 4.0f}}, 5);
  v101[4] = 101;
  // The last 8 bytes are the time. Byte 8 is the low byte of the length field, which counts what
  // follows the 12-byte header and must be set again after the cut: 41 bytes become 33, and the
  // length 21. One byte is enough while the record stays below 256 bytes.
  v101.resize(v101.size() - 8);
  v101[8] = static_cast<uint8_t>(v101.size() - 12);
  struct Case {
    const char *what;
    std::optional<std::vector<uint8_t>> bytes;
    float temp;
    bool dirty;
  };
  // "missing" writes no file at all, while "empty" writes one of length zero. "cut short" drops 3
  // bytes but keeps the length 21, so the length no longer fits the 18 bytes left.
  const Case cases[] = {
      {"missing", std::nullopt, 0.0f, true},
      {"empty", std::vector<uint8_t>{}, 0.0f, true},
      {"one byte", std::vector<uint8_t>{1}, 0.0f, true},
      {"version 100", v100, 0.0f, true},
      {"version 101, no time", v101, 4.0f, false},
      {"cut short", std::vector<uint8_t>(v101.begin(), v101.end() - 3), 0.0f, true},
  };
  for (const Case &c : cases) {
    simtest::ForgetRecFile(file);
    if (c.bytes)
      ASSERT_TRUE(WriteRecFile(file.c_str(), c.bytes->data(), static_cast<int64_t>(c.bytes->size()), nullptr));
    // Make and not MakeClean, which would remove the file just written.
    auto device = Make(*definition);
    EXPECT_EQ(Get(*device, "Temp"), c.temp) << c.what;
    // An older version that could be read leaves the device clean; a file that gave no values
    // leaves it dirty, so the next save replaces it.
    EXPECT_EQ(Dirty(*device), c.dirty) << c.what;
  }
}

// Each value goes with its block's identity: a block of the same name that
// is another block finds none. A file of version 102 holds no identities:
// each block takes the value kept under its name, once, as the next save
// writes them by identity, dirty or not, without the names no block has.
TEST_F(DevSim, ValuesFollowTheBlocksIdentityAndAnEarlierFileIsReadByNameOnce) {
  RefHolder<DeviceDef> definition = Definition();
  const uint32_t tempId = definition->GetBlock(definition->FindBlockIndex("Temp"))->BlockId;
  // Uses EXPECT because the ASSERT macros can't be used in a function that returns a value. A
  // failed read hands back an empty content, which the checks of the caller then report.
  auto readFile = [](const std::string &file) {
    std::vector<uint8_t> bytes(4096);
    const int64_t read = ReadRecFile(file.c_str(), bytes.data(), static_cast<int64_t>(bytes.size()), nullptr);
    SimNVContent content;
    EXPECT_GT(read, 0) << "no values file";
    EXPECT_TRUE(read > 0 && ParseSimNVRecord(bytes.data(), static_cast<size_t>(read), content));
    return content;
  };
  // Returns a copy, or nothing if the name isn't there, so a missing entry can be told from one
  // with the value 0.
  auto entry = [](const SimNVContent &content, const char *name) {
    const auto found = std::find_if(content.entries.begin(), content.entries.end(),
                                    [name](const SimNVEntry &e) { return e.name == name; });
    return found == content.entries.end() ? std::optional<SimNVEntry>() : std::optional<SimNVEntry>(*found);
  };
  const std::string file = SimNVFileName("Plant", "Sim", 7);
  {
    auto device = MakeClean(*definition);
    Set(*device, "Temp", 3.0f);
    ASSERT_TRUE(device->SaveNV().IsOK());
  }
  const SimNVContent written = readFile(file);
  EXPECT_EQ(written.version, 103u);
  ASSERT_TRUE(entry(written, "Temp"));
  EXPECT_EQ(entry(written, "Temp")->blockId, tempId);
  // Each call of Definition gives its blocks new identities, so this stands for a device whose
  // blocks were deleted and made again under the same names.
  RefHolder<DeviceDef> sameNames = Definition(); // the same names, other blocks
  EXPECT_EQ(Get(*Make(*sameNames), "Temp"), 0.0f) << "another block of the name";
  EXPECT_EQ(Get(*Make(*definition), "Temp"), 3.0f) << "the block itself";

  std::vector<uint8_t> v102 = BuildSimNVRecord({{"Temp", 4.0f}, {"Gone", 6.0f}}, 5);
  v102[4] = 102;
  // The record ends with two identities of 4 bytes and the time of 8. Taking out the 8 bytes
  // before the time gives the layout of version 102.
  v102.erase(v102.end() - 16, v102.end() - 8); // no identities
  v102[8] = static_cast<uint8_t>(v102.size() - 12);
  simtest::ForgetRecFile(file);
  ASSERT_TRUE(WriteRecFile(file.c_str(), v102.data(), static_cast<int64_t>(v102.size()), nullptr));
  {
    auto device = Make(*definition);
    EXPECT_EQ(Get(*device, "Temp"), 4.0f) << "by name";
    // Reading by name doesn't make the device dirty, yet the SaveNV below must write, or the names
    // would be matched again on the next start.
    EXPECT_FALSE(Dirty(*device));
    ASSERT_TRUE(device->SaveNV().IsOK());
  }
  const SimNVContent rewritten = readFile(file);
  EXPECT_EQ(rewritten.version, 103u);
  ASSERT_TRUE(entry(rewritten, "Temp"));
  EXPECT_EQ(entry(rewritten, "Temp")->blockId, tempId);
  EXPECT_FALSE(entry(rewritten, "Gone")) << "a name no block has";
  // Before the save this definition would have taken 4.0 by name. Now the file holds identities,
  // so just the block that took the value finds it again.
  EXPECT_EQ(Get(*Make(*sameNames), "Temp"), 0.0f) << "another block of the name, after the save";
  EXPECT_EQ(Get(*Make(*definition), "Temp"), 4.0f);

  // Identities cut short: not a record.
  std::vector<uint8_t> cut = BuildSimNVRecord({{"Temp", 4.0f, tempId}, {"Big", 2.0f, 1}}, 5);
  // Removes the second identity and keeps the time, then corrects the length field, so the one
  // thing wrong is two entries with a single identity.
  cut.erase(cut.end() - 12, cut.end() - 8);
  cut[8] = static_cast<uint8_t>(cut.size() - 12);
  SimNVContent content;
  EXPECT_FALSE(ParseSimNVRecord(cut.data(), cut.size(), content));
}

TEST_F(DevSim, ThePeriodicCheckSavesAtPass7202AndOnlyWhenDirty) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  const std::string file = device->GetNVName();
  // The device is dirty from the start because it has no file, so the missing file after 7201
  // passes shows that the check hasn't come yet.
  for (int pass = 1; pass <= 7201; ++pass)
    device->Run(true);
  EXPECT_FALSE(RecFileExists(file.c_str()));
  device->Run(true); // 7202
  EXPECT_TRUE(RecFileExists(file.c_str()));
  EXPECT_FALSE(Dirty(*device));

  ASSERT_TRUE(DeleteRecFile(file.c_str(), nullptr));
  // The count starts again after each check, so the next one falls at the end of another 7202
  // passes.
  for (int pass = 1; pass <= 7202; ++pass)
    device->Run(true);
  EXPECT_FALSE(RecFileExists(file.c_str())); // clean: the check writes nothing
  // Set directly after a check, so the change waits a full period before it is written.
  Set(*device, "Temp", 2.0f);
  for (int pass = 1; pass <= 7202; ++pass)
    device->Run(true);
  EXPECT_TRUE(RecFileExists(file.c_str()));
}

TEST(SimNVFileName, DistinctControllerCommAndAddressNeverShareAFileAndNoNameIsRefused) {
  struct Triple {
    const char *controller;
    const char *comm;
    int32_t address;
  };
  // Two names of 48 characters that differ in the last one; shortening them to fit a length limit
  // would give both the same file.
  const std::string longName(48, 'x');
  const std::string longOther = std::string(47, 'x') + "y";
  // The triples are picked to meet under simple ways of joining. "Comm1" with 12 and "Comm11" with
  // 2 both run together as "Comm112"; "a/b" with the slash written as _2F equals "a_2Fb" unless
  // the underscore is escaped too; "Pl.ant" with "x" and "Pl" with "ant.x" are the same once
  // joined by a dot.
  const Triple triples[] = {
      {"Plant", "Comm1", 12},  {"Plant", "Comm11", 2},       {"Other", "Comm1", 12},  {"Plant", "Comm1", 2},
      {"Plant", "a/b", 1},     {"Plant", "a_2Fb", 1},        {"Plant", "..", 1},      {"Plant", ".", 1},
      {"Pl.ant", "x", 1},      {"Pl", "ant.x", 1},           {"Plant", "a\\b", 1},    {"Plant", "", 1},
      {"", "Plant", 1},        {"Plant", "Comm 1", 1},       {"Plant", "Comm1", -1},  {"Plant", "\xE4\xF6", 1},
      {longName.c_str(), longName.c_str(), 1}, {longName.c_str(), longOther.c_str(), 1},
  };
  std::set<std::string> names;
  for (const Triple &t : triples) {
    const std::string name = SimNVFileName(t.controller, t.comm, t.address);
    EXPECT_TRUE(names.insert(name).second) << name;
    EXPECT_EQ(name.find('/'), std::string::npos) << name;
    EXPECT_NE(name, "..");
    const uint8_t byte = 1;
    // Creates the file for real, since a name can be distinct and still be refused by the file
    // system. It is deleted at once so that later tests don't find it.
    EXPECT_TRUE(WriteRecFile(name.c_str(), &byte, 1, nullptr)) << name;
    EXPECT_TRUE(DeleteRecFile(name.c_str(), nullptr)) << name;
  }
}

TEST_F(DevSim, DevicesOfTwoControllersWithTheSameCommNameKeepTheirOwnValues) {
  RefHolder<DeviceDef> definition = Definition();
  auto first = MakeClean(*definition, "North");
  auto second = MakeClean(*definition, "South");
  Set(*first, "Temp", 1.0f);
  Set(*second, "Temp", 2.0f);
  // Both are saved before either is read back. With a shared file the second save would win and
  // both would load 2.0.
  ASSERT_TRUE(first->SaveNV().IsOK());
  ASSERT_TRUE(second->SaveNV().IsOK());
  first.reset();
  second.reset();
  EXPECT_EQ(Get(*Make(*definition, "North"), "Temp"), 1.0f);
  EXPECT_EQ(Get(*Make(*definition, "South"), "Temp"), 2.0f);
}

TEST_F(DevSim, AFailedSaveKeepsTheDeviceDirty) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  Set(*device, "Temp", 1.0f);
  // A folder where the file should go makes the write fail.
  const std::string path = RecFilePath(device->GetNVName().c_str());
  // Works because MakeClean has removed the file of that name.
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  // The folder is removed directly after the save, before the checks, since later tests use the
  // same file name.
  const StatusResult result = device->SaveNV();
  ::rmdir(path.c_str());
  EXPECT_EQ(result.code, kRTAddressError);
  EXPECT_NE(std::string(result.text), "");
  EXPECT_TRUE(Dirty(*device));
}

TEST_F(DevSim, EveryPassGoesToTheHistoryRecorder) {
  // Has to be in place before the device is made, because the recorder hears of the device on its
  // creation.
  hostedfixtures::RecorderScope scope;
  scope.recorder->logFiles = true;
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  // Block 0 is taken by its index and not by a fixed name, because the recorded line shows a
  // single value and the order is the device's.
  Set(*device, definition->GetBlock(0)->GetName(), 42.0f);
  device->Run(true);
  device->Run(true);
  // Destroying the device is what sends RemoveDevFile, so this must come before Take.
  device.reset();
  EXPECT_EQ(scope.recorder->Take(),
            (std::vector<std::string>{"AddDevFile(7, 6, 7)", "AddData(42)", "AddData(42)", "RemoveDevFile(7)"}));
}

TEST_F(DevSim, FindBlockAndScanTime) {
  RefHolder<DeviceDef> definition = Definition();
  auto device = MakeClean(*definition);
  EXPECT_EQ(device->FindBlock("Snap"), definition->FindBlockIndex("Snap"));
  // Names are compared with their case, and a null name counts as not found.
  EXPECT_EQ(device->FindBlock("snap"), -1);
  EXPECT_EQ(device->FindBlock(nullptr), -1);
  // The 6 is the number of blocks in the definition, so this gives 122; it changes with the block
  // list of the fixture.
  EXPECT_EQ(device->GetScanTime(), 6 * 12 + 50);
}

} // namespace devsimtests
