/*
 * Tests device definitions from creation to storage: default blocks per model, block naming and
 * numbering, register assignment, change reports and stamps, remote references, and the stored
 * record format. A typical test builds a device with CreateDeviceDef, adds blocks through AddBlock
 * and then checks what the device derived from them. Where changes or references travel between
 * devices, a FakeComm joins them, so a device has to be added to it before its reports are
 * counted. The record tests compare whole byte strings and also feed in a hand-written older
 * record, so the order of the fields written there is part of the test.
 */
#include "project/DeviceDef.h"

#include "DeviceFixtures_test.h"
#include "base/NameList.h"
#include "base/vlString.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/WRVFncBlkDef.h"
#include "project/DisplayParmList.h"
#include "project/MarloEDisplayDef.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <string>
#include <vector>

using namespace devicefixtures;
using Strings = std::vector<std::string>;

// Each expected list is compared as a whole vector, so the order of the default blocks counts as
// much as their presence. Model 21 is the odd case in the table: it starts with no blocks and with
// scanning off.
TEST(DeviceDef, DefaultBlocksPerModel) {
  struct Case {
    int32_t model;
    Strings blocks;
  };
  const std::vector<Case> cases = {
      {0, {"SYS:ADD"}},
      {3, {"AI:Tint:-3", "SYS:ADD"}},
      {11, {"AI:Tint:-3", "SYS:ADD", "PIR:PIR:-1"}},
      {19, {"AI:Tint:-3", "AI:PCL:-2", "DI:MPB:-1", "SYS:ADD"}},
      {21, {}},
      {23, {"AI:POT2:-12", "AI:POT1:-11", "DI:MPB:-1", "SYS:ADD"}},
      {999, {"AI:TC:-9", "SYS:ADD"}},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = CreateDeviceDef(c.model, "Dev", 5, 0);
    EXPECT_EQ(BlockList(*device), c.blocks) << c.model;
    EXPECT_EQ(device->GetScanMode(), c.model == 21 ? kScanOff : kScanAuto);
    EXPECT_EQ(device->GetParamA(), 100000);
  }
  RefHolder<DeviceDef> rerov = CreateDeviceDef(3, "T", 1, 0);
  // The block was created as "Tint"; finding it as "TINT" shows that the lookup ignores case.
  auto tint = rerov->FindBlock("TINT");
  EXPECT_EQ(tint->Register, 101);
  // The cast is valid because the table above shows that model 3 creates Tint as an AI block;
  // FindBlock itself only hands back the base type.
  EXPECT_EQ(static_cast<AIFncBlkDef *>(tint.get())->KindMask, 777);
  EXPECT_EQ(rerov->FindBlock("ADD")->Column, -100000);
  EXPECT_EQ(tint->Parent, rerov.get());

  // The same model 21 gets an ADD block when created this way, while CreateDeviceDef leaves it
  // with none.
  RefHolder<DeviceDef> owned = CreateDeviceDefForController(21, nullptr, 4, 0);
  EXPECT_EQ(BlockList(*owned), Strings{"SYS:ADD"});
}

// Adding a block fills in its Row and, for some kinds, a default Register. The registers given
// depend on those already taken, so the order of the AddBlock calls below matters.
TEST(DeviceDef, AddBlockNumbersChannelsAndGivesDefaultRegisters) {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "D", 1, 0);
  auto ai1 = RefHolder<FncBlkDef>(new AIFncBlkDef("A", 4));
  auto ai2 = RefHolder<FncBlkDef>(new AIFncBlkDef("B", 1));
  auto out = RefHolder<FncBlkDef>(new DOFncBlkDef("O", -8));
  // AddBlock returns the index at which the block was inserted, not the new count.
  EXPECT_EQ(device->AddBlock(ai1), 0);
  EXPECT_EQ(device->AddBlock(ai2), 0); // lower channel sorts first
  device->AddBlock(out);
  // Rows follow the order of adding within a kind, not the sorted position: ai1 keeps row 1
  // although ai2 now stands before it. The output block counts separately and starts at 1 again.
  EXPECT_EQ(ai1->Row, 1);
  EXPECT_EQ(ai2->Row, 2);
  EXPECT_EQ(out->Row, 1);
  EXPECT_EQ(out->Register, 121);

  // Channels 2 and 8 share the default register 102. The first block added gets it, and the second
  // is left without a register instead of being moved to the next free one.
  auto ao2 = RefHolder<FncBlkDef>(new AOFncBlkDef("P", 2));
  auto ao8 = RefHolder<FncBlkDef>(new AOFncBlkDef("Q", 8));
  auto ao9 = RefHolder<FncBlkDef>(new AOFncBlkDef("R", 9));
  device->AddBlock(ao2);
  device->AddBlock(ao8);
  device->AddBlock(ao9);
  EXPECT_EQ(ao2->Register, 102);
  EXPECT_EQ(ao8->Register, FncBlkDef::kNoRegister); // 102 is taken
  EXPECT_EQ(ao9->Register, 103);

  // The raw pointers are read after their temporary holders are gone, so the reference kept by the
  // device is what keeps the blocks alive.
  auto pidOn = new PIDFncBlkDef("PID1");
  pidOn->Action = BlkInput::Constant(1.0);
  auto pidOff = new PIDFncBlkDef("PID2");
  auto pidLinked = new PIDFncBlkDef("PID3");
  // The default register of a PID block depends on its Action: constant 1.0 gives 104 and the
  // untouched default gives 105. A linked action has no fixed value to choose by, and the block
  // gets no register.
  pidLinked->Action = BlkInput::Linked();
  device->AddBlock(RefHolder<FncBlkDef>(pidOn));
  device->AddBlock(RefHolder<FncBlkDef>(pidOff));
  device->AddBlock(RefHolder<FncBlkDef>(pidLinked));
  EXPECT_EQ(pidOn->Register, 104);
  EXPECT_EQ(pidOff->Register, 105);
  EXPECT_EQ(pidLinked->Register, FncBlkDef::kNoRegister);
}

TEST(DeviceDef, BlockNames) {
  RefHolder<DeviceDef> device = CreateDeviceDef(3, "D", 1, 0);
  // A block name holds 15 characters. The 17-character base is cut to 14 to leave room for the
  // digit.
  EXPECT_STREQ(device->MakeUniqueBlockName("TEMPERATURESENSOR"), "TEMPERATURESEN1");
  // Stored in lower case on purpose: the name still counts as taken, so the next call moves on to
  // 2.
  device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("temperaturesen1")));
  EXPECT_STREQ(device->MakeUniqueBlockName("TEMPERATURESENSOR"), "TEMPERATURESEN2");

  // The index counts from 0 and the name from 1, so index 2 gives "AI3".
  EXPECT_STREQ(device->MakeIOBlockName(3, kBlkAI, 2, -1), "AI3");
  device->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("AI3", 2)));
  EXPECT_STREQ(device->MakeIOBlockName(3, kBlkAI, 2, -1), "AI3-1");
  device->AddBlock(RefHolder<FncBlkDef>(new AIFncBlkDef("AI3-1", 7)));
  // When "AI3-1" is taken too, the next suffix is appended to it instead of replacing the first
  // one.
  EXPECT_STREQ(device->MakeIOBlockName(3, kBlkAI, 2, -1), "AI3-1-2");
  EXPECT_STREQ(device->MakeIOBlockName(3, kBlkCI, 5, -1), "CI6");
  // The last argument picks between the two names of this output: 1 gives "ON1" and 0 gives
  // "OFF1". The other calls pass -1.
  EXPECT_STREQ(device->MakeIOBlockName(4, kBlkDO, 0, 1), "ON1");
  EXPECT_STREQ(device->MakeIOBlockName(4, kBlkDO, 0, 0), "OFF1");
  // Some inputs have a fixed name of their own; plain numbering would have given "AI29" here.
  EXPECT_STREQ(device->MakeIOBlockName(17, kBlkAI, 28, -1), "CO2");
  // An empty string, not null, is the answer when there is no I/O name, be it for the block kind
  // or for the number in the first argument.
  EXPECT_STREQ(device->MakeIOBlockName(3, kBlkAV, 0, -1), "");
  EXPECT_STREQ(device->MakeIOBlockName(2, kBlkAI, 0, -1), "");

  // The caller owns the list that CreateMutableNameList returns, hence the unique_ptr.
  auto names = std::unique_ptr<MutableNameList>(CreateMutableNameList());
  device->CollectBlockNames(*names, kBlkPhysicalInput, kBlkDigital);
  EXPECT_EQ(names->Count(), 3); // Tint, AI3, AI3-1
  EXPECT_EQ(device->BlockCount(kBlkPhysicalInput), 3);
  // All five blocks match this mask: Tint, ADD, temperaturesen1, AI3 and AI3-1.
  EXPECT_EQ(device->BlockCount(63), 5);
  EXPECT_EQ(device->FindBlockIndex("ai3"), 1);
  EXPECT_EQ(device->FindBlockIndex("none"), -1);
  EXPECT_EQ(device->FindBlockByRegister(101), 0);
  EXPECT_EQ(device->FindBlockByRegister(-1), -1);
  EXPECT_EQ(device->IndexOfBlock(device->GetBlock(2).get()), 2);
  // With five blocks the last valid index is 4; one past it gives an empty holder.
  EXPECT_FALSE(device->GetBlock(5));
}

// Each unique name, once a block stores it, is still a name of its own: the
// base gives way to the number when both do not fit a block name. Bases
// short enough keep their whole text and the plain numbering.
TEST(DeviceDef, UniqueBlockNamesStayUniqueOnceStored) {
  struct Case {
    const char *base;
    int count;
    std::vector<std::pair<int, const char *>> expected; ///< name n (from 1) and its text
  } cases[] = {
      {"Vorlauftempera", 120,
       {{1, "Vorlauftempera1"}, {9, "Vorlauftempera9"}, {10, "Vorlauftemper10"}, {99, "Vorlauftemper99"},
        {100, "Vorlauftempe100"}, {120, "Vorlauftempe120"}}},
      {"TEMPERATURESENSOR", 12, {{1, "TEMPERATURESEN1"}, {10, "TEMPERATURESE10"}, {12, "TEMPERATURESE12"}}},
      {"AV", 12, {{1, "AV1"}, {10, "AV10"}, {12, "AV12"}}},
      {"Thirteen13chr", 12, {{9, "Thirteen13chr9"}, {10, "Thirteen13chr10"}, {12, "Thirteen13chr12"}}},
  };
  for (const Case &c : cases) {
    RefHolder<DeviceDef> device = CreateDeviceDef(3, "D", 1, 0);
    std::vector<std::string> made;
    // Each name must be stored before the next one is made, because MakeUniqueBlockName only
    // avoids names that the device already holds.
    for (int n = 0; n < c.count; ++n) {
      const std::string name = device->MakeUniqueBlockName(c.base);
      auto *block = new AVFncBlkDef(name.c_str());
      device->AddBlock(RefHolder<FncBlkDef>(block));
      // If the block cut the name on storing it, two long names could become equal even though
      // they differed when made.
      EXPECT_EQ(block->GetName(), name) << c.base << ": the block stores the whole name";
      made.push_back(name);
    }
    // A set drops duplicates, so its size equals the vector's only if no name was made twice.
    EXPECT_EQ(std::set<std::string>(made.begin(), made.end()).size(), made.size()) << c.base;
    for (const auto &[n, text] : c.expected)
      EXPECT_EQ(made[static_cast<size_t>(n - 1)], text) << c.base << " #" << n;
  }
}

// A conflict is reported for the block that comes second, and a 32-bit value occupies two
// registers, so blocks with different Register values can still collide.
TEST(DeviceDef, RegisterConflictIsTheLaterBlock) {
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "D", 1, 0);
  EXPECT_FALSE(device->FindRegisterConflict());
  auto a = new AVFncBlkDef("A");
  a->Register = 300;
  a->ValueType = FncBlkDef::kValueFloat32; // 300 and 301
  auto b = new AVFncBlkDef("B");
  b->Register = 301;
  auto far = new AVFncBlkDef("C");
  far->Register = 5000; // outside 1..4095 occupies nothing
  device->AddBlock(RefHolder<FncBlkDef>(far));
  device->AddBlock(RefHolder<FncBlkDef>(a));
  EXPECT_FALSE(device->FindRegisterConflict());
  device->AddBlock(RefHolder<FncBlkDef>(b));
  EXPECT_STREQ(device->FindRegisterConflict()->GetName(), "B");
  // B has 301 as its own Register, yet A is found: the search also counts the second register of
  // A's float.
  EXPECT_STREQ(device->FindBlockUsingRegister(301)->GetName(), "A");
}

TEST(DeviceDef, ChangeReportsAndStamps) {
  FakeComm comm;
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "D", 7, 0);
  comm.Add(device);
  // Zeroed stamps give a known start, so any later non-zero value must come from a change made
  // below.
  device->SetStamps(DefStamps());

  // Three calls that change nothing: an index one past the last block, the password already set
  // and the default of ParamA. None of them may send a report.
  device->RemoveBlock(device->BlockCount(63));
  device->SetPassword("");
  device->SetParamA(100000);
  EXPECT_TRUE(comm.reports.empty());

  device->SetPassword("secret-password-long");
  // The stored password is cut to 15 characters.
  EXPECT_STREQ(device->GetPassword(), "secret-password");
  // The device already has address 7, yet the call is still passed on as an address change, unlike
  // the setters above that skip equal values.
  device->SetAddress(7);
  device->SetScanMode(kScanOn);
  // An ASSERT, because the lines below index into the reports and would run past the end if one
  // were absent.
  ASSERT_EQ(comm.reports.size(), 3u);
  EXPECT_EQ(comm.reports[0].flags, 0);
  EXPECT_EQ(comm.reports[1].flags, kChangeDeviceList);
  EXPECT_EQ(comm.reports[2].address, -1);
  EXPECT_EQ(comm.addressChanges.size(), 1u);
  DeviceStamps stamps = DeviceStamps::FromDefStamps(device->GetStamps());
  // Password, address and scan mode leave both the block and the definition stamp alone.
  EXPECT_EQ(stamps.Blocks, 0);
  EXPECT_EQ(stamps.Definition, 0);

  device->RemoveBlock(0);
  EXPECT_EQ(comm.reports.back().flags, kChangeBlocks);
  // The report names the removed block although it is no longer in the device.
  EXPECT_EQ(comm.reports.back().name, "ADD");
  stamps = DeviceStamps::FromDefStamps(device->GetStamps());
  // The bound only tells a stamp taken from the clock from the zero set above.
  EXPECT_GT(stamps.Blocks, 1600000000);
  EXPECT_EQ(stamps.Change, stamps.Blocks);
  EXPECT_EQ(stamps.Definition, 0);
  device->SetName("Renamed");
  EXPECT_GT(DeviceStamps::FromDefStamps(device->GetStamps()).Definition, 0);

  const uint8_t notes[] = {'h', 'i', 0};
  device->SetAuxValue("Notes", notes, 3, kChangeDeviceOther);
  const size_t count = comm.reports.size();
  // Storing the same bytes under the same key again is no change and sends no report.
  device->SetAuxValue("Notes", notes, 3, kChangeDeviceOther);
  EXPECT_EQ(comm.reports.size(), count);
  int32_t length = 0;
  EXPECT_STREQ(reinterpret_cast<const char *>(device->GetAuxValue("Notes", length)), "hi");
  EXPECT_EQ(length, 3);
  EXPECT_EQ(device->GetAuxValue("None", length), nullptr);

  Cord cord;
  // The device has no blocks left, so index 5 names nothing. The cord still has block level and
  // the device address, and its text ends after the dot with no block name.
  device->GetBlockCord(cord, 5);
  EXPECT_EQ(cord.GetLevel(), kDefBlock);
  EXPECT_EQ(cord.GetDevAddr(), 7);
  EXPECT_STREQ(device->CordText(cord), "Renamed(07).");
}

TEST(DeviceDef, EveryChangeWithinOneSecondGivesANewProgramStamp) {
  // The stamps count whole seconds: a device that took the program of the
  // first change would pass as in step with the next one, made in the same
  // second, and keep running the older program.
  FakeComm comm;
  RefHolder<DeviceDef> device = CreateDeviceDef(0, "D", 7, 0);
  comm.Add(device);
  std::set<int64_t> seen;
  for (int i = 0; i < 5; ++i) {
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(("A" + std::to_string(i)).c_str())));
    const DeviceStamps stamps = DeviceStamps::FromDefStamps(device->GetStamps());
    EXPECT_EQ(stamps.Blocks, stamps.Change);
    // insert().second is false for a value already in the set, so this fails as soon as two
    // changes share a stamp.
    EXPECT_TRUE(seen.insert(device->GetStamps().Second()).second) << "change " << i;
  }
  // A device change that is no block change moves the change stamp on too.
  const int64_t before = device->GetStamps().Second();
  device->SetAuxValue("Notes", reinterpret_cast<const uint8_t *>("x"), 2, kChangeDeviceOther);
  EXPECT_NE(device->GetStamps().Second(), before);
  // A stamp at the end of its range takes the clock's second again.
  DeviceStamps last;
  // One second more would not fit an int32_t, so counting on from here is impossible.
  last.Change = std::numeric_limits<int32_t>::max();
  EXPECT_GT(last.NextChange(), 1600000000);
}

// The reader gets one block for each way of referring to a point: by name, by register, in the
// internal device, and as a write. Each collector must pick up only its own kind.
TEST(DeviceDef, RemoteReferencesAndRelinking) {
  FakeComm comm;
  RefHolder<DeviceDef> internal = CreateDeviceDef(14, "IO", 247, 1);
  internal->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
  comm.internal = internal.get();

  RefHolder<DeviceDef> reader = CreateDeviceDef(0, "R", 1, 0);
  RefHolder<DeviceDef> other = CreateDeviceDef(0, "O", 2, 0);
  comm.Add(reader);
  comm.Add(other);
  auto byName = new RAVFncBlkDef("N");
  std::strcpy(byName->Source.Comm, "comm");
  byName->Source.DevAddr = 2;
  byName->Source.Name = "Out";
  auto byRegister = new RAVFncBlkDef("G");
  byRegister->Source.Transport = RemoteSource::kModbusRS485;
  byRegister->Source.DevAddr = 9;
  byRegister->Source.Register = 40;
  auto internalRef = new RDVFncBlkDef("I");
  std::strcpy(internalRef->Source.Comm, kInternalCommName);
  internalRef->Source.Name = "setpoint";
  auto writer = new WAVFncBlkDef("W");
  writer->Source.Transport = RemoteSource::kQuillonRS485;
  std::strcpy(writer->Source.Comm, "comm");
  writer->Source.DevAddr = 3;
  writer->Source.Name = "In";
  // The casts give the braced list one common element type, without which the loop would not
  // compile.
  for (FncBlkDef *b : {static_cast<FncBlkDef *>(byName), static_cast<FncBlkDef *>(byRegister),
                       static_cast<FncBlkDef *>(internalRef), static_cast<FncBlkDef *>(writer)})
    reader->AddBlock(RefHolder<FncBlkDef>(b));

  DeviceNameRefSet reads, writes;
  // Only the block that reads by name lands in this set; the register and internal reads are
  // collected separately below.
  reader->CollectReadRefs(reads);
  reader->CollectWriteRefs(writes);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads.begin()->DeviceAddress, 2);
  EXPECT_EQ(reads.begin()->Point, "Out");
  ASSERT_EQ(writes.size(), 1u);
  EXPECT_EQ(writes.begin()->DeviceAddress, 3);
  DeviceRegisterRefSet regs;
  // The other device has no references itself; what it collects is the reader's, reached through
  // the comm they share.
  other->CollectCommRegisterRefs(regs); // through the comm
  ASSERT_EQ(regs.size(), 1u);
  EXPECT_EQ(regs.begin()->Register, 40);
  DeviceInternalRefSet internals;
  reader->CollectInternalRefs(internals);
  ASSERT_EQ(internals.size(), 1u);
  EXPECT_EQ(internals.begin()->Point, "setpoint");

  // Only a device that reads or writes the changed one is stamped.
  reader->SetStamps(DefStamps());
  other->SetStamps(DefStamps());
  // Address 2 is read by block N and address 3 written by block W. The stamps are cleared on each
  // pass so that the second cannot succeed on what the first left behind.
  for (int32_t address : {2, 3}) {
    reader->SetStamps(DefStamps());
    reader->OnDeviceChanged(kChangeBlocks, address);
    EXPECT_NE(DeviceStamps::FromDefStamps(reader->GetStamps()).Change, 0) << address;
  }
  reader->SetStamps(DefStamps());
  reader->OnDeviceChanged(kChangeDeviceOther, 2);
  // Neither call may stamp the reader: the first is no block change, and device 9 is referred to
  // only by register, so a change to its blocks does not affect the reader.
  reader->OnDeviceChanged(kChangeBlocks, 9);
  EXPECT_EQ(DeviceStamps::FromDefStamps(reader->GetStamps()).Change, 0);

  const uint32_t id = internal->FindBlock("Setpoint")->BlockId;
  // The result tells whether a reference to that name was found. The name is matched without
  // regard to case.
  EXPECT_FALSE(reader->RelinkInternalRefs("Other"));
  EXPECT_TRUE(reader->RelinkInternalRefs("SETPOINT"));
  // The 32-bit id is folded to 16 bits by adding its upper half to its lower and dropping the
  // carry: 0x00012345 gives 0x2345 + 1 = 0x2346.
  EXPECT_EQ(internalRef->Source.FuncCode, static_cast<int32_t>((id + (id >> 16)) & 0xFFFF));
  EXPECT_NE(DeviceStamps::FromDefStamps(reader->GetStamps()).Change, 0);
}

// Equal references merge into one, so two reads that differ only in function or comm must stay
// apart, or one of them would be lost.
TEST(DeviceDef, RegisterReferencesKeepFunctionAndComm) {
  // Register 40 of device 9 read with functions 3 and 4 on "comm", with 3
  // through "other", and once more like the first: three references.
  devicefixtures::FakeComm comm;
  RefHolder<DeviceDef> reader = CreateDeviceDef(0, "R", 1, 0);
  comm.Add(reader);
  struct Read {
    const char *name;
    int32_t function;
    const char *comm;
  };
  for (const Read &r : {Read{"F3", 3, "comm"}, Read{"F4", 4, "comm"}, Read{"Other", 3, "other"},
                        Read{"Again", 3, "comm"}}) {
    auto *block = new RAVFncBlkDef(r.name);
    block->Source.Transport = RemoteSource::kModbusRS485;
    std::strcpy(block->Source.Comm, r.comm);
    block->Source.DevAddr = 9;
    block->Source.Register = 40;
    block->Source.FuncCode = r.function;
    reader->AddBlock(RefHolder<FncBlkDef>(block));
  }
  DeviceRegisterRefSet regs;
  reader->CollectCommRegisterRefs(regs);
  std::vector<std::pair<int32_t, std::string>> keys;
  for (const DeviceRegisterRef &ref : regs)
    keys.emplace_back(ref.Parameter, ref.Comm);
  // The set runs in order of function first and comm second, which is why {3, "other"} stands
  // before {4, "comm"}.
  EXPECT_EQ(keys, (std::vector<std::pair<int32_t, std::string>>{{3, "comm"}, {3, "other"}, {4, "comm"}}));
}

TEST(DeviceDef, InternalReferencesKeepValueIndex) {
  // The internal point "setpoint" read into value indices 1 and 2, and once
  // more into 1: two references, one per index.
  devicefixtures::FakeComm comm;
  RefHolder<DeviceDef> reader = CreateDeviceDef(0, "R", 1, 0);
  comm.Add(reader);
  struct Read {
    const char *name;
    int32_t index;
  };
  for (const Read &r : {Read{"One", 1}, Read{"Two", 2}, Read{"Again", 1}}) {
    auto *block = new RDVFncBlkDef(r.name);
    std::strcpy(block->Source.Comm, kInternalCommName);
    block->Source.Name = "setpoint";
    // For an internal source the FuncCode of the block arrives as Value in the collected
    // reference.
    block->Source.FuncCode = r.index;
    reader->AddBlock(RefHolder<FncBlkDef>(block));
  }
  DeviceInternalRefSet internals;
  reader->CollectInternalRefs(internals);
  std::vector<std::pair<std::string, int32_t>> keys;
  for (const DeviceInternalRef &ref : internals)
    keys.emplace_back(ref.Point, ref.Value);
  EXPECT_EQ(keys, (std::vector<std::pair<std::string, int32_t>>{{"setpoint", 1}, {"setpoint", 2}}));
}

TEST(DeviceDef, RegisterReferencesCarryDropScanOnError) {
  devicefixtures::FakeComm comm;
  RefHolder<DeviceDef> reader = CreateDeviceDef(0, "R", 1, 0);
  comm.Add(reader);
  // Two different registers keep the references from merging, so each flag can be checked by
  // itself.
  for (int32_t reg : {40, 41}) {
    auto *block = new RAVFncBlkDef(reg == 40 ? "Keep" : "Drop");
    block->Source.Transport = RemoteSource::kModbusRS485;
    std::strcpy(block->Source.Comm, "comm");
    block->Source.DevAddr = 9;
    block->Source.Register = reg;
    block->Source.DropScanOnError = reg == 41 ? 1 : 0;
    reader->AddBlock(RefHolder<FncBlkDef>(block));
  }
  DeviceRegisterRefSet regs;
  // Collected from the device directly here, not through the comm as in the tests above.
  reader->CollectRegisterRefs(regs);
  std::vector<std::pair<int32_t, int>> flags;
  for (const DeviceRegisterRef &ref : regs)
    flags.emplace_back(ref.Register, ref.Flag);
  EXPECT_EQ(flags, (std::vector<std::pair<int32_t, int>>{{40, 0}, {41, 1}}));
}

// Sets fields of many kinds to values other than their defaults, so that one lost or reordered in
// reading or writing shows up in the bytes.
TEST(DeviceDef, RecordRoundTripIsByteIdentical) {
  RefHolder<DeviceDef> device = CreateDeviceDef(19, "Thermostat", 12, 0);
  device->SetPassword("pw");
  device->SetParamB(-3);
  device->SetOptionFlag(1);
  device->InitScanMode(kScanOn);
  device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Set")));
  const uint8_t notes[] = "first line";
  // sizeof counts the ending zero, so 11 bytes are stored for the ten characters.
  device->SetAuxValue("Notes", notes, sizeof notes, 0);
  device->GetDisplayParmList().EntryAt(device->GetDisplayParmList().EnsureEntry(0))->BlockName = "Set";
  device->GetMarloEDisplayDef().EnsureEntry(0);
  // Set last, since the edits above can move the stamps. Fixed values in place of clock times also
  // make the bytes repeatable.
  device->SetStamps(DefStamps(0x0123456789, (int64_t{1700000001} << 32) | 1700000000));

  const Bytes bytes = Stored(*device);
  RefHolder<DeviceDef> back = ReadStoredDevice(bytes);
  // Comparing the bytes also covers fields that have no check of their own below.
  EXPECT_EQ(Stored(*back), bytes);
  EXPECT_FALSE(back->IsCopy());
  EXPECT_STREQ(back->GetName(), "Thermostat");
  EXPECT_EQ(back->GetAddress(), 12);
  EXPECT_EQ(back->GetScanMode(), kScanOn);
  EXPECT_EQ(back->GetOptionFlag(), 1);
  EXPECT_STREQ(back->GetPassword(), "pw");
  EXPECT_EQ(BlockList(*back), BlockList(*device));
  // The parent must be the device just read, not the one that was written.
  EXPECT_EQ(back->GetBlock(0)->Parent, back.get());
  EXPECT_TRUE(back->GetStamps() == device->GetStamps());
  EXPECT_EQ(back->GetMarloEDisplayDef().Count(), 1);

  // The kind tag: a record 0/0 holding 3001 before the QNDef record.
  int32_t kind = 0;
  // The offset depends on what is stored ahead of the tag, so a change to the record headers moves
  // it. memcpy avoids reading an int32_t through an unaligned pointer.
  std::memcpy(&kind, bytes.data() + 24, 4);
  EXPECT_EQ(kind, kDeviceKindFull);
  RefHolder<DeviceDef> clone = DeviceDefClone(*device);
  EXPECT_EQ(Stored(*clone), bytes);
  EXPECT_NE(clone.get(), device.get());
}

namespace {

// A device record of an older version, written field by field.
Bytes OldDevice(uint32_t version, int32_t model, const std::string &notes, int32_t scanMode) {
  // The order of the calls is the record format: the reader takes the fields in sequence, so none
  // may be added, dropped or swapped here.
  return InComm(
      [&](pStreamW &p) {
        {
          // The inner braces end the name child before the device child starts; without them the
          // second would open inside the lifetime of the first.
          pStreamWChild name(p, 3000, 101);
          vlString("Old").Write(name);
          name.PutByte(0);
        }
        pStreamWChild r(p, 3001, version);
        r.PutInt64(5);
        r.PutInt32(6);
        // This value comes back as the change stamp in the test below.
        r.PutInt32(7);
        r.PutInt32(model);
        r.PutInt32(3);
        const std::vector<uint8_t> zeros(80, 0);
        r.Write(zeros.data(), 80);
        // The notes sit in a fixed field of 8192 bytes padded with zeros. The text passed in must
        // be shorter than that, or the copy would overrun the buffer or leave no ending zero.
        std::vector<char> text(8192, 0);
        std::memcpy(text.data(), notes.data(), notes.size());
        r.Write(text.data(), 8192);
        // A fixed field as well: four characters and twelve zeros make the 16 bytes.
        r.Write("pass\0\0\0\0\0\0\0\0\0\0\0\0", 16);
        r.PutInt32(100000);
        r.PutInt32(0);
        r.PutInt32(scanMode);
        r.PutByte(0);
        r.PutInt32(0);
        DisplayParmList().Write(r);
        // Nothing is stored under a key here, so a "Notes" value found after reading can only come
        // from the fixed text field. Declared after r, this child is also closed before it.
        pStreamWChild aux(r, 4001, 101);
        aux.PutInt32(0);
      },
      107);
}

} // namespace

TEST(DeviceDef, OlderRecordsReadWithDefaults) {
  RefHolder<DeviceDef> withNotes = ReadStoredDevice(OldDevice(106, 3, "abc", kScanOn), false);
  int32_t length = 0;
  const uint8_t *notes = withNotes->GetAuxValue("Notes", length);
  ASSERT_NE(notes, nullptr);
  // Three characters and the ending zero; the padding of the old field is not carried over.
  EXPECT_EQ(length, 4);
  EXPECT_STREQ(reinterpret_cast<const char *>(notes), "abc");
  EXPECT_STREQ(withNotes->GetPassword(), "pass");
  EXPECT_EQ(withNotes->GetScanMode(), kScanOn);
  // The old record holds no such display data, and reading it leaves the list empty.
  EXPECT_EQ(withNotes->GetMarloEDisplayDef().Count(), 0);
  EXPECT_EQ(DeviceStamps::FromDefStamps(withNotes->GetStamps()).Change, 7);

  RefHolder<DeviceDef> blank = ReadStoredDevice(OldDevice(106, 3, " \t ", kScanOn), false);
  // Notes made up only of blanks and tabs count as none, so no value is created for them.
  EXPECT_EQ(blank->GetAuxValue("Notes", length), nullptr);

  // A generic Modbus device is never scanned, whatever the file says.
  RefHolder<DeviceDef> modbus = ReadStoredDevice(OldDevice(106, 21, "", kScanOn), false);
  EXPECT_EQ(modbus->GetScanMode(), kScanOff);
}

TEST(DeviceDef, KindTags) {
  // Without the tag (comm records up to version 107) a full device is read.
  RefHolder<DeviceDef> device = CreateDeviceDef(3, "D", 2, 0);
  // Writes the bare device into a comm record of version 107, with no tag in front of it.
  const Bytes untagged = InComm([&](pStreamW &p) { device->Write(p); }, 107);
  RefHolder<DeviceDef> back = ReadStoredDevice(untagged, false);
  EXPECT_FALSE(back->IsCopy());
  EXPECT_STREQ(back->GetName(), "D");

  // An ESP32-family device without an owner controller is stored as a full device.
  RefHolder<DeviceDef> esp = CreateDeviceDef(26, "E", 2, 0);
  EXPECT_EQ(DeviceKindTagOf(*esp), kDeviceKindFull);
  EXPECT_EQ(ReadStoredDevice(Stored(*esp))->GetModelType(), 26);
}
