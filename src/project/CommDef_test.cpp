/*
 * Exercises a comm definition: its device list, port settings, change stamps, name and address
 * texts, and its stored form. Storage tests pass a comm through Stored to bytes and through
 * ReadBackComm to a new object, then compare the two. Tests of change tracking first get known
 * stamps from WithStamps, because edits set stamps from the clock, and then attach a
 * FakeController and look at what it recorded. The controller is mostly attached after the devices
 * are in, since each insertion into an attached comm is recorded as well. A test environment
 * registered at start-up supplies the settings store that the comms read.
 */
#include "project/CommDef.h"

#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "base/RecordBytes_test.h"
#include "blocks/AVFncBlkDef.h"
#include "project/DeviceDefCopy.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;
using Strings = std::vector<std::string>;

/// Comms read the default serial time-out from the settings store: every
/// test of this program that does not choose a store of its own gets a
/// temporary one, never the user's.
class TemporarySettingsStore : public ::testing::Environment {
public:
  // A QUILLON_HOME already set is kept. Both holders then stay empty, and resetting them in
  // TearDown does nothing.
  void SetUp() override {
    if (!std::getenv("QUILLON_HOME")) {
      folder_ = std::make_unique<TempFolder>();
      home_ = std::make_unique<ScopedEnv>("QUILLON_HOME", folder_->Path());
    }
  }
  void TearDown() override {
    // Released in the reverse order of creation: home_ was built from the folder's path, so it
    // goes before the folder.
    home_.reset();
    folder_.reset();
  }

private:
  std::unique_ptr<TempFolder> folder_;
  std::unique_ptr<ScopedEnv> home_;
};
// The variable exists only so that the registration runs during static initialisation, before
// RUN_ALL_TESTS sets up the environments. GoogleTest owns and deletes the object, so it must not
// be deleted here.
[[maybe_unused]] ::testing::Environment *const theStore =
    ::testing::AddGlobalTestEnvironment(new TemporarySettingsStore);

/// A controller that records what its comms ask of it.
struct FakeController : CommDefParent {
  // One entry per call, in call order, so comparing the whole vector also proves that nothing was
  // reported twice. Tests clear it to drop the reports of their own preparation.
  std::vector<int32_t> changes;
  Strings relinks;
  bool simulating = false;
  DeviceDef *internal = nullptr;

  void CommDefChanged(int32_t flags) override { changes.push_back(flags); }
  // Answers with a cord at comm level: address 0 and no block. The comm's stamps are passed
  // through unchanged, while the controller's are the fixed pair 7 and 8, which a test can
  // recognise in the cord it gets back.
  void GetCommCord(Cord &out, CommDef *comm, const DefStamps &commStamps) override {
    out.Set("Ctl", comm->GetName(), 0, nullptr);
    out.CommStamps() = commStamps;
    out.ControllerStamps() = DefStamps(7, 8);
  }
  CommDef *FindComm(const char *) override { return nullptr; }
  NameList *GetCommNames() override { return nullptr; }
  DeviceDef *GetInternalDevice() override { return internal; }
  // A null name is recorded as "<all>", because a std::string cannot be built from a null pointer.
  void RelinkInternalRefs(const char *name) override { relinks.emplace_back(name ? name : "<all>"); }
  bool IsSimulating() override { return simulating; }
};

// Returns the bytes that Write produces for the comm. With withDevices false the stored device
// count is 0, while the name and port settings are still there.
Bytes Stored(CommDef &comm, bool withDevices = true) {
  return InRecord([&](pStreamW &p) { comm.Write(p, withDevices); });
}

RefHolder<CommDef> ReadBackComm(const Bytes &bytes) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadCommDef(top);
}

/// The comm's own record (3002) of stored bytes, as a reader into them.
struct CommRecord {
  // Opening a child reader on top moves top past that child. The name record comes first and is
  // opened only to be passed over, so the second child is the comm's own record. The readers work
  // on the caller's bytes, which must outlive this object.
  explicit CommRecord(const Bytes &bytes) : top(bytes.data(), static_cast<int32_t>(bytes.size())) {
    pStreamReader name(&top);
    record = std::make_unique<pStreamReader>(&top);
  }
  // Declared before record, so it is built first and destroyed last; record is opened on it.
  pStreamReader top;
  std::unique_ptr<pStreamReader> record;
};

/// The comm as stored with the given stamps, read back.
RefHolder<CommDef> WithStamps(CommDef &comm, int64_t first, int64_t second) {
  Bytes bytes = Stored(comm);
  CommRecord at(bytes);
  // The stamps are the first 16 bytes of the comm's record, so the unread position of the reader
  // is where they start. The position is a pointer into bytes, and subtracting the start gives an
  // offset that does not depend on the length of the name record before it.
  const auto offset = static_cast<size_t>(at.record->Next() - bytes.data());
  std::memcpy(bytes.data() + offset, &first, 8);
  std::memcpy(bytes.data() + offset + 8, &second, 8);
  return ReadBackComm(bytes);
}

// The last argument of CreateDeviceDef is the internal flag, 0 here. Tests that need it set call
// that function directly.
RefHolder<DeviceDef> Device(const char *name, int32_t address, int32_t model = 3) {
  return CreateDeviceDef(model, name, address, 0);
}

// Gives entries such as "Pump@12" in list order, so one comparison covers names, addresses and
// order together.
Strings DeviceList(CommDef &comm) {
  Strings out;
  for (int32_t i = 0; i < comm.DeviceCount(); ++i)
    out.push_back(std::string(comm.GetDevice(i)->GetName()) + "@" + std::to_string(comm.GetDevice(i)->GetAddress()));
  return out;
}

// Fills sections of several port kinds at once, whichever kind is selected. A round trip can then
// show that the settings of a kind not in use are kept too.
void FillPortSettings(COMMPortDef &p) {
  p.GetSerial()->SetPortName("COM6");
  p.GetSerial()->SetBaudRate(115200);
  p.GetMBGateway()->SetHost("gw.example");
  p.GetMeshelnet()->SetUserName("user");
  p.GetMeshelnet()->SetTcp(true);
  p.GetWendal()->SetPortName("COM8");
  p.GetWendal()->SetMacAddress(0xBEEF);
  p.GetServerGateway()->SetHost("sg.example");
  p.GetServerGateway()->SetNetworkId(3);
}

TEST(CommDef, NewCommHasItsSettingsAndNoDevices) {
  RefHolder<CommDef> comm = CreateCommDef(kPortMBGateway, true, "InternalComm");
  EXPECT_STREQ(comm->GetName(), "InternalComm");
  EXPECT_EQ(comm->GetFlag(), 1);
  EXPECT_EQ(comm->GetDefType(), kDefComm);
  EXPECT_EQ(comm->DeviceCount(), 0);
  EXPECT_TRUE(comm->GetStamps().Equals(DefStamps()));
  EXPECT_EQ(comm->GetPortSettings()->GetKind(), kPortMBGateway);
  EXPECT_FALSE(comm->IsSimulating());
  EXPECT_EQ(comm->GetPortMode(), 0);
  // 300 characters go in and 255 come out: the name field of the stored record has 256 bytes,
  // which leaves room for the terminating zero.
  EXPECT_EQ(CreateCommDef(kPortSerial, false, std::string(300, 'n').c_str())->GetName(), std::string(255, 'n'));

  FakeController controller;
  comm->SetParent(&controller);
  // Simulation is switched at the controller and only masks the comm's own settings.
  // GetPortSettings answers with the simulated kind while it is on, and with the gateway kind
  // again once it is off, so the user's choice must not be overwritten.
  controller.simulating = true;
  EXPECT_TRUE(comm->IsSimulating());
  EXPECT_EQ(comm->GetPortSettings()->GetKind(), kPortSimulated);
  EXPECT_EQ(comm->GetPortMode(), 2);
  controller.simulating = false;
  EXPECT_EQ(comm->GetPortSettings()->GetKind(), kPortMBGateway);
  // Port mode 2 is also reached without a simulating controller, when the comm's own kind is the
  // simulated one.
  comm->GetPortSettings()->SetKind(kPortSimulated);
  EXPECT_EQ(comm->GetPortMode(), 2);
}

// Covers each port kind with three device lists: plain devices only, with a mirror added, and with
// an ESP32-family device added. The last two make the comm store kind tags, so both record layouts
// go through the round trip.
TEST(CommDef, WriteReadWriteIsByteIdenticalWithStampsKept) {
  for (int32_t kind = kPortSerial; kind <= kPortSimulated; ++kind) {
    for (int variant = 0; variant < 3; ++variant) {
      RefHolder<CommDef> made = CreateCommDef(kind, false, "Field bus");
      FillPortSettings(*made->GetPortSettings());
      // Set again after the sections are filled, so the kind compared at the end does not depend
      // on what filling them did to it.
      made->GetPortSettings()->SetKind(kind);
      RefHolder<DeviceDef> source = Device("Boiler", 4);
      made->InsertDevice(source, -1);
      made->InsertDevice(Device("Pump", 12, 0), -1);
      if (variant == 1)
        made->InsertDevice(CreateDeviceDefCopy(13, *source), -1);
      if (variant == 2)
        made->InsertDevice(Device("Node", 30, 26), -1);
      // The two stamps differ in each byte pair, so a swapped or shifted read would show up in the
      // comparisons below.
      RefHolder<CommDef> comm = WithStamps(*made, 0x1111222233334444, 0x5555666677778888);
      const DefStamps stamps = comm->GetStamps();
      ASSERT_EQ(stamps.First(), 0x1111222233334444);

      // Writing must leave the stamps alone; otherwise saving a comm would make it look changed,
      // and a second save would give different bytes.
      const Bytes first = Stored(*comm);
      EXPECT_TRUE(comm->GetStamps().Equals(stamps));
      RefHolder<CommDef> back = ReadBackComm(first);
      EXPECT_EQ(Stored(*back), first) << "kind " << kind << " variant " << variant;
      EXPECT_TRUE(back->GetStamps().Equals(stamps));
      EXPECT_EQ(DeviceList(*back), DeviceList(*made));
      EXPECT_EQ(back->GetPortSettings()->GetKind(), kind);
      EXPECT_EQ(back->GetPortSettings()->GetWendal()->GetMacAddress(), 0xBEEF);
      for (int32_t i = 0; i < back->DeviceCount(); ++i)
        EXPECT_TRUE(back->GetDevice(i)->GetStamps().Equals(comm->GetDevice(i)->GetStamps()));
    }
  }
}

// The record has two layouts. Version 107 stores the device records directly, while version 108
// puts a small tag record before each device. One mirror or one ESP32-family device is enough to
// switch the whole list to 108, and a list of plain devices stays at 107.
TEST(CommDef, KindTagsOnlyWhenADeviceNeedsThem) {
  struct Case {
    const char *what;
    std::function<void(CommDef &, RefHolder<DeviceDef> &)> add;
    uint32_t version;
  };
  const std::vector<Case> cases = {
      {"plain devices", [](CommDef &, RefHolder<DeviceDef> &) {}, 107},
      {"a mirror",
       [](CommDef &c, RefHolder<DeviceDef> &s) { c.InsertDevice(CreateDeviceDefCopy(9, *s), -1); }, 108},
      {"an ESP32-family device", [](CommDef &c, RefHolder<DeviceDef> &) { c.InsertDevice(Device("Kel", 9, 31), -1); },
       108},
  };
  for (const Case &c : cases) {
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "comm");
    RefHolder<DeviceDef> source = Device("Src", 2);
    comm->InsertDevice(source, -1);
    c.add(*comm, source);
    EXPECT_EQ(comm->NeedsKindTags(), c.version == 108) << c.what;
    const Bytes bytes = Stored(*comm);
    CommRecord at(bytes);
    EXPECT_EQ(at.record->Type(), 3002u);
    EXPECT_EQ(at.record->Version(), c.version) << c.what;
    // Passes over the two 8-byte stamps, the 256-byte name and the flag byte, 273 bytes in all, to
    // reach the device count.
    at.record->Skip(8 + 8 + 256 + 1);
    int32_t count = 0;
    at.record->GetInt32(&count);
    EXPECT_EQ(count, comm->DeviceCount());
    // The first child after the count tells the layouts apart: a tag record of type 0 in version
    // 108, the device's own record in version 107. The first device is the plain source in each
    // case, so its tag is the full-device one even when a later device is what called for tags.
    pStreamReader firstEntry(at.record.get());
    if (c.version == 108) {
      int32_t tag = 0;
      firstEntry.GetInt32(&tag);
      EXPECT_EQ(firstEntry.Type(), 0u);
      EXPECT_EQ(tag, kDeviceKindFull);
    } else {
      EXPECT_EQ(firstEntry.Type(), QNDef::kRecordType);
    }
    RefHolder<CommDef> back = ReadBackComm(bytes);
    EXPECT_EQ(DeviceList(*back), DeviceList(*comm)) << c.what;
    for (int32_t i = 0; i < back->DeviceCount(); ++i)
      EXPECT_EQ(back->GetDevice(i)->IsCopy(), comm->GetDevice(i)->IsCopy());
  }
}

TEST(CommDef, WithoutDevicesStoresCountZeroButThePortSettings) {
  RefHolder<CommDef> comm = CreateCommDef(kPortWendal, false, "Radio");
  comm->GetPortSettings()->GetWendal()->SetPortName("COM5");
  comm->InsertDevice(Device("A", 1), -1);
  comm->InsertDevice(Device("B", 2), -1);
  const Bytes bytes = Stored(*comm, false);
  CommRecord at(bytes);
  at.record->Skip(8 + 8 + 256 + 1);
  // Starts at -1 so that a read that delivers nothing cannot pass for a stored count of 0.
  int32_t count = -1;
  at.record->GetInt32(&count);
  EXPECT_EQ(count, 0);
  RefHolder<CommDef> back = ReadBackComm(bytes);
  EXPECT_EQ(back->DeviceCount(), 0);
  EXPECT_STREQ(back->GetName(), "Radio");
  EXPECT_EQ(back->GetPortSettings()->GetKind(), kPortWendal);
  EXPECT_STREQ(back->GetPortSettings()->GetWendal()->GetPortName(), "COM5");
}

// Flag 0x20 moves the first stamp and 0x10 the second; 0x30 moves both. The low flags 0x01, 0x02
// and 0x08 move neither, yet the controller still hears of each change once, with the flags
// unaltered.
TEST(CommDef, DeviceReportsMoveExactlyTheNamedStamps) {
  struct Case {
    int32_t flags;
    bool first, second;
  };
  const std::vector<Case> cases = {{0x01, false, false}, {0x02, false, false}, {0x08, false, false},
                                   {0x10, false, true},  {0x20, true, false},  {0x30, true, true}};
  for (const Case &c : cases) {
    RefHolder<CommDef> made = CreateCommDef(kPortSerial, false, "comm");
    made->InsertDevice(Device("D", 5), -1);
    // Taken after the insertion, because inserting a device moves a stamp itself. From here on, a
    // stamp still at 1 or 2 has not been touched.
    RefHolder<CommDef> comm = WithStamps(*made, 1, 2);
    FakeController controller;
    comm->SetParent(&controller);
    // A moved stamp holds the time of the change, so it must lie between clock readings taken just
    // before and just after it. Equal values are allowed, since the clock may not advance in
    // between.
    const int64_t before = DefStampNow();
    comm->GetDevice(0)->Changed(c.flags, nullptr);
    const int64_t after = DefStampNow();
    const DefStamps s = comm->GetStamps();
    if (c.first) {
      EXPECT_GE(s.First(), before);
      EXPECT_LE(s.First(), after);
    } else {
      EXPECT_EQ(s.First(), 1) << c.flags;
    }
    if (c.second) {
      EXPECT_GE(s.Second(), before);
      EXPECT_LE(s.Second(), after);
    } else {
      EXPECT_EQ(s.Second(), 2) << c.flags;
    }
    EXPECT_EQ(controller.changes, std::vector<int32_t>{c.flags});
    EXPECT_TRUE(controller.relinks.empty());
  }
}

// Relinking needs both the right comm name and one of the flags 0x02, 0x04 or 0x08. The name is
// compared as a whole without regard to case, so "INTERNALCOMM" matches and "InternalComm2" does
// not. The plain change report goes out in each case, whether or not a relink follows.
TEST(CommDef, InternalCommRelinksInAnyLetterCase) {
  struct Case {
    const char *comm;
    int32_t flags;
    bool relinks;
  };
  const std::vector<Case> cases = {
      {"InternalComm", 0x02, true},  {"internalcomm", 0x02, true}, {"INTERNALCOMM", 0x08, true},
      {"InternalComm", 0x04, true},  {"InternalComm", 0x01, false}, {"InternalComm", 0x10, false},
      {"InternalComm", 0x20, false}, {"comm", 0x02, false},         {"InternalComm2", 0x02, false},
  };
  for (const Case &c : cases) {
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, true, c.comm);
    RefHolder<DeviceDef> io = Device("IO", 247);
    comm->InsertDevice(io, -1);
    FakeController controller;
    comm->SetParent(&controller);
    io->Changed(c.flags, "AI1");
    EXPECT_EQ(controller.relinks, c.relinks ? Strings{"AI1"} : Strings{}) << c.comm << " " << c.flags;
    EXPECT_EQ(controller.changes, std::vector<int32_t>{c.flags});
  }
  // Without a controller nothing is asked, and nothing fails.
  RefHolder<CommDef> alone = CreateCommDef(kPortSerial, true, "InternalComm");
  alone->DeviceDefChanged(0x02, -1, "AI1");
}

// A change to a device is also reported for the mirrors that depend on it. Since mirrors can point
// at each other or at themselves, passing the report on has to stop at a device that has already
// had its turn, or it would recurse without end.
TEST(CommDef, DependentDevicesReportTooAndCyclesEnd) {
  FakeController controller;
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "comm");
  comm->SetParent(&controller);
  RefHolder<DeviceDef> source = Device("Src", 5);
  comm->InsertDevice(source, -1);
  RefHolder<DeviceDef> mirror = CreateDeviceDefCopy(9, *source);
  comm->InsertDevice(mirror, -1);
  EXPECT_EQ(comm->CountDependents(5), 1);
  EXPECT_EQ(comm->CountDependents(9), 0);
  controller.changes.clear();
  source->Changed(kChangeBlocks, nullptr);
  EXPECT_EQ(controller.changes, (std::vector<int32_t>{kChangeBlocks, kChangeBlocks})); // the mirror's own report

  // Two mirrors of each other, and a mirror of itself: each report ends.
  RefHolder<DeviceDef> at7 = Device("x", 7);
  // The plain devices at 7 and 8 never enter the comm; they only give the copies their source
  // addresses. In the comm, the mirror at 7 has source 8 and the mirror at 8 has source 7. A
  // change of a is therefore reported for a and then for b, and ends there: two reports.
  RefHolder<DeviceDef> at8 = Device("y", 8);
  RefHolder<DeviceDef> a = CreateDeviceDefCopy(7, *at8);
  RefHolder<DeviceDef> b = CreateDeviceDefCopy(8, *at7);
  RefHolder<DeviceDef> self = CreateDeviceDefCopy(20, *Device("z", 20));
  comm->InsertDevice(a, -1);
  comm->InsertDevice(b, -1);
  comm->InsertDevice(self, -1);
  controller.changes.clear();
  a->Changed(kChangeBlocks, nullptr);
  EXPECT_EQ(controller.changes.size(), 2u);
  controller.changes.clear();
  self->Changed(kChangeDeviceOther, nullptr);
  EXPECT_EQ(controller.changes, std::vector<int32_t>{kChangeDeviceOther});
}

// Insertion takes a position from 0 to the count, or -1 for the end, and returns the index used. C
// at position 0 moves A and B down, and D at position 3 equals the count and so is appended.
TEST(CommDef, InsertReplaceAndRemove) {
  FakeController controller;
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "comm");
  comm->SetParent(&controller);
  EXPECT_EQ(comm->InsertDevice(Device("A", 1), -1), 0);
  EXPECT_EQ(comm->InsertDevice(Device("B", 2), -1), 1);
  EXPECT_EQ(comm->InsertDevice(Device("C", 3), 0), 0);
  EXPECT_EQ(comm->InsertDevice(Device("D", 4), 3), 3);
  EXPECT_EQ(DeviceList(*comm), (Strings{"C@3", "A@1", "B@2", "D@4"}));
  EXPECT_EQ(controller.changes, std::vector<int32_t>(4, kChangeDeviceList));
  // A position outside -1 to count inserts nothing and reports nothing.
  EXPECT_EQ(comm->InsertDevice(Device("E", 5), 5), -1);
  EXPECT_EQ(comm->InsertDevice(Device("F", 6), -2), -1);
  EXPECT_EQ(comm->InsertDevice(RefHolder<DeviceDef>(), -1), -1);
  EXPECT_EQ(comm->DeviceCount(), 4);

  // The inserted device reports through the comm.
  RefHolder<DeviceDef> e = Device("E", 5);
  comm->InsertDevice(e, -1);
  Cord cord;
  e->GetDeviceCord(cord);
  EXPECT_STREQ(cord.GetCommName(), "comm");
  EXPECT_EQ(cord.GetDevAddr(), 5);

  controller.changes.clear();
  // A separate copy with the five devices and known stamps, so any effect of the rejected calls
  // below would be visible in the stamps as well as in the reports.
  RefHolder<CommDef> before = WithStamps(*comm, 1, 2);
  before->SetParent(&controller);
  // One below the range, the first index past the end, and one far beyond it. Both calls must
  // leave list, stamps and reports as they were.
  for (int32_t bad : {-1, before->DeviceCount(), 100}) {
    before->RemoveDevice(bad);
    before->ReplaceDevice(Device("R", 9), bad);
  }
  EXPECT_EQ(before->DeviceCount(), 5);
  EXPECT_TRUE(before->GetStamps().Equals(DefStamps(1, 2)));
  EXPECT_TRUE(controller.changes.empty());

  RefHolder<DeviceDef> r = Device("R", 9);
  before->ReplaceDevice(r, 1);
  EXPECT_EQ(before->GetDevice(1), r.get());
  EXPECT_EQ(before->IndexOfDevice(r.get()), 1);
  EXPECT_TRUE(controller.changes.empty()); // a replacement reports nothing
  // The controller's name can only reach the cord through the comm, so this shows that a
  // replacement is attached to its comm although it reports nothing.
  r->GetDeviceCord(cord);
  EXPECT_STREQ(cord.GetControllerName(), "Ctl");

  before->RemoveDevice(1);
  EXPECT_EQ(before->IndexOfDevice(r.get()), -1);
  // Only the test's own reference is left, so the comm kept none after the removal.
  EXPECT_EQ(r.useCount(), 1);
  EXPECT_EQ(controller.changes, std::vector<int32_t>{kChangeDeviceList});
  // A change of the device list moves the second stamp only; the first still has its patched
  // value.
  EXPECT_NE(before->GetStamps().Second(), 2);
  EXPECT_EQ(before->GetStamps().First(), 1);
  EXPECT_EQ(before->GetDevice(-1), nullptr);
  EXPECT_EQ(before->GetDevice(before->DeviceCount()), nullptr);
  EXPECT_FALSE(before->GetDeviceHolder(99));
  EXPECT_EQ(before->GetDeviceHolder(0).get(), before->GetDevice(0));
}

// The first argument is the stamp the caller expects to find. With 20 held, 19 is refused and
// leaves 20 in place, while 20 is accepted and stores the new value. Passing -1 skips the
// comparison, and storing the value already held still counts as success.
TEST(CommDef, SetSecondStamp) {
  RefHolder<CommDef> made = CreateCommDef(kPortSerial, false, "comm");
  RefHolder<CommDef> comm = WithStamps(*made, 10, 20);
  EXPECT_FALSE(comm->SetSecondStamp(19, 30));
  EXPECT_EQ(comm->GetStamps().Second(), 20);
  EXPECT_TRUE(comm->SetSecondStamp(20, 30));
  EXPECT_EQ(comm->GetStamps().Second(), 30);
  EXPECT_TRUE(comm->SetSecondStamp(-1, 40));
  EXPECT_TRUE(comm->SetSecondStamp(-1, 40));
  EXPECT_TRUE(comm->GetStamps().Equals(DefStamps(10, 40)));
}

// The search runs from the start address up to 254, goes on at 1, and gives 0 when nothing is
// free. With 250 to 254 taken and a start of 250 it therefore finds 1, or 2 if 1 is taken as well.
// A start outside 1 to 254 counts as 1, so 300 on an empty comm gives 1.
TEST(CommDef, NextFreeAddress) {
  struct Case {
    const char *what;
    std::vector<int32_t> used;
    int32_t start, expected;
  };
  std::vector<int32_t> all;
  for (int32_t a = 1; a <= 254; ++a)
    all.push_back(a);
  std::vector<int32_t> allBut17 = all;
  // Index 16 holds address 17, as the list starts at 1. Searching from 100 then has to pass the
  // top and come round to find it.
  allBut17.erase(allBut17.begin() + 16);
  const std::vector<Case> cases = {
      {"empty comm", {}, 1, 1},
      {"start taken", {5, 6}, 5, 7},
      {"start free", {5, 6}, 4, 4},
      {"top taken", {250, 251, 252, 253, 254}, 250, 1},
      {"top and 1 taken", {1, 250, 251, 252, 253, 254}, 250, 2},
      {"all taken", all, 1, 0},
      {"all taken from 200", all, 200, 0},
      {"one left below start", allBut17, 100, 17},
      {"start below 1", {1}, 0, 2},
      {"start above 254", {}, 300, 1},
  };
  for (const Case &c : cases) {
    RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "comm");
    for (int32_t a : c.used)
      comm->InsertDevice(Device("D", a, 0), -1);
    EXPECT_EQ(comm->NextFreeAddress(c.start), c.expected) << c.what;
    if (c.expected != 0) {
      EXPECT_TRUE(comm->IsAddressFree(c.expected)) << c.what;
    }
    for (int32_t a : c.used)
      EXPECT_FALSE(comm->IsAddressFree(a)) << c.what;
  }
}

TEST(CommDef, PortSettingsChangesAreReportedOnlyWhenSomethingChanges) {
  FakeController controller;
  RefHolder<CommDef> comm = WithStamps(*CreateCommDef(kPortSerial, false, "comm"), 1, 2);
  comm->SetParent(&controller);
  COMMPortDef *held = comm->GetPortSettings();

  held->GetSerial()->SetBaudRate(19200); // the value it has
  held->SetKind(kPortSerial);
  EXPECT_TRUE(controller.changes.empty());
  EXPECT_TRUE(comm->GetStamps().Equals(DefStamps(1, 2)));

  // A real change of the port settings moves the first stamp and leaves the second, the opposite
  // of a change to the device list.
  held->GetSerial()->SetBaudRate(9600);
  EXPECT_EQ(controller.changes, std::vector<int32_t>{kChangePortSettings});
  EXPECT_NE(comm->GetStamps().First(), 1);
  EXPECT_EQ(comm->GetStamps().Second(), 2);

  // The same settings again: nothing changes, the held object stays.
  RefHolder<CommDef> quiet = WithStamps(*comm, 1, 2);
  quiet->SetParent(&controller);
  controller.changes.clear();
  // Copied without a parent, so later edits to same report to nobody and the reports counted below
  // come from the comm alone.
  RefHolder<COMMPortDef> same = CopyCommPortDef(quiet->GetPortSettings(), nullptr);
  COMMPortDef *kept = quiet->GetPortSettings();
  quiet->SetPortSettings(same.get());
  EXPECT_EQ(quiet->GetPortSettings(), kept);
  EXPECT_TRUE(controller.changes.empty());
  EXPECT_TRUE(quiet->GetStamps().Equals(DefStamps(1, 2)));

  // Other settings: a copy is held, the change reported once.
  same->SetKind(kPortServerGateway);
  same->GetServerGateway()->SetHost("sg.example");
  quiet->SetPortSettings(same.get());
  EXPECT_EQ(controller.changes, std::vector<int32_t>{kChangePortSettings});
  EXPECT_NE(quiet->GetPortSettings(), same.get());
  EXPECT_EQ(quiet->GetPortSettings()->GetKind(), kPortServerGateway);
  // The comm holds its own copy, so editing the object that was handed in must not reach it.
  same->GetServerGateway()->SetHost("other");
  EXPECT_STREQ(quiet->GetPortSettings()->GetServerGateway()->GetHost(), "sg.example");
  quiet->GetPortSettings()->GetServerGateway()->SetPort(1);
  EXPECT_EQ(controller.changes.size(), 2u); // the copy reports to the comm
  // Null is ignored: the settings stay and no third report appears.
  quiet->SetPortSettings(nullptr);
  EXPECT_EQ(controller.changes.size(), 2u);
}

// SyncDevices brings the list into line with another comm's and hands back the devices dropped on
// the way. A device with equal stamps stays the same object, one with different stamps is replaced
// by a copy, and a new one is copied in, so the two comms never share a device. SyncStamps is the
// counterpart for the port settings.
TEST(CommDef, SyncDevicesAndStamps) {
  RefHolder<CommDef> mine = CreateCommDef(kPortSerial, false, "left");
  RefHolder<DeviceDef> d1 = Device("One", 1), d2 = Device("Two", 2), d3 = Device("Three", 3);
  for (auto *d : {&d1, &d2, &d3})
    mine->InsertDevice(*d, -1);

  RefHolder<CommDef> made = CreateCommDef(kPortMBGateway, false, "right");
  made->GetPortSettings()->GetMBGateway()->SetHost("gw");
  made->InsertDevice(DeviceDefClone(*d2), -1);
  made->InsertDevice(DeviceDefClone(*d3), -1);
  made->InsertDevice(Device("Four", 4), -1);
  // Only "Two" gets other stamps. The clone of "Three" still has those of its original, which is
  // why that one is kept below.
  made->GetDevice(0)->SetStamps(DefStamps(123, 456));
  RefHolder<CommDef> theirs = WithStamps(*made, 11, 22);

  DeviceDefList removed;
  mine->SyncDevices(removed, theirs.get());
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].get(), d1.get());
  EXPECT_EQ(DeviceList(*mine), (Strings{"Two@2", "Three@3", "Four@4"}));
  EXPECT_NE(mine->GetDevice(0), d2.get()); // stamps differed: replaced by a copy
  EXPECT_TRUE(mine->GetDevice(0)->GetStamps().Equals(DefStamps(123, 456)));
  EXPECT_EQ(mine->GetDevice(1), d3.get()); // same stamps: kept
  EXPECT_NE(mine->GetDevice(2), theirs->GetDevice(2));
  Cord cord;
  mine->GetDevice(2)->GetDeviceCord(cord);
  EXPECT_STREQ(cord.GetCommName(), "left");
  // The other comm's stamps are taken over with its devices, although the port settings are not.
  // SyncStamps right afterwards finds the stamps equal and so copies nothing, and the kind stays
  // serial.
  EXPECT_TRUE(mine->GetStamps().Equals(DefStamps(11, 22)));
  EXPECT_EQ(mine->GetPortSettings()->GetKind(), kPortSerial); // devices only

  // Stamps: equal stamps take nothing; differing ones take the settings too.
  mine->SyncStamps(theirs.get());
  EXPECT_EQ(mine->GetPortSettings()->GetKind(), kPortSerial);
  RefHolder<CommDef> newer = WithStamps(*theirs, 11, 23);
  // With a simulating controller, the source comm's GetPortSettings would answer with the
  // simulated kind. The sync has to take the settings underneath, or simulating one comm would
  // lose the link settings of the other.
  FakeController simulating;
  simulating.simulating = true;
  newer->SetParent(&simulating);
  mine->SyncStamps(newer.get());
  EXPECT_EQ(mine->GetPortSettings()->GetKind(), kPortMBGateway); // the user's, not the simulated link
  EXPECT_STREQ(mine->GetPortSettings()->GetMBGateway()->GetHost(), "gw");
  EXPECT_TRUE(mine->GetStamps().Equals(DefStamps(11, 23)));
  mine->SyncStamps(nullptr);
  mine->SyncDevices(removed, nullptr);
  EXPECT_EQ(mine->DeviceCount(), 3);
}

TEST(CommDef, AddressesAndTexts) {
  RefHolder<CommDef> comm = WithStamps(*CreateCommDef(kPortSerial, false, "Bus"), 3, 4);
  RefHolder<DeviceDef> d = Device("Boiler", 5);
  comm->InsertDevice(d, -1);
  const DefStamps stamps = comm->GetStamps();

  Cord cord;
  // Without a controller the comm fills the cord itself, and the controller's name stays empty.
  comm->GetCommCord(cord);
  EXPECT_EQ(cord.GetLevel(), kDefComm);
  EXPECT_STREQ(cord.GetControllerName(), "");
  EXPECT_STREQ(cord.GetCommName(), "Bus");
  EXPECT_TRUE(cord.CommStamps().Equals(stamps));

  FakeController controller;
  comm->SetParent(&controller);
  comm->GetCommCord(cord);
  EXPECT_STREQ(cord.GetControllerName(), "Ctl");
  EXPECT_TRUE(cord.ControllerStamps().Equals(DefStamps(7, 8)));
  // The device's request passes through the comm to the controller, so one cord collects the
  // address and stamps of all three levels.
  d->GetDeviceCord(cord);
  EXPECT_EQ(cord.GetLevel(), kDefDevice);
  EXPECT_EQ(cord.GetDevAddr(), 5);
  EXPECT_TRUE(cord.DeviceStamps().Equals(d->GetStamps()));
  EXPECT_TRUE(cord.CommStamps().Equals(stamps));

  // The text leaves out the controller's name and pads the address to two digits, so 5 becomes
  // "05".
  EXPECT_STREQ(comm->CordText(cord), "Bus.Boiler(05)");
  Cord block;
  d->GetBlockCord(block, 0);
  EXPECT_STREQ(comm->CordText(block), (std::string("Bus.Boiler(05).") + d->GetBlock(0)->GetName()).c_str());
  Cord missing;
  // No device has address 99. The text then stops after the dot, whereas address 0 in level2 means
  // the comm itself and gives no dot.
  missing.Set("Ctl", "Bus", 99, nullptr);
  EXPECT_STREQ(comm->CordText(missing), "Bus.");
  Cord level2;
  level2.Set("Ctl", "Bus", 0, nullptr);
  EXPECT_STREQ(comm->CordText(level2), "Bus");
  RefHolder<CommDef> longName = CreateCommDef(kPortSerial, false, std::string(255, 'c').c_str());
  longName->InsertDevice(Device("D", 1), -1);
  // The cord still says "Bus", but the text starts with the name of the comm that is asked. Its
  // 255 characters and ".D(01)" would make 261, so the result is cut to 255.
  missing.SetDevAddr(1);
  EXPECT_EQ(std::strlen(longName->CordText(missing)), 255u);
}

TEST(CommDef, LookUpsSortingAndSums) {
  RefHolder<CommDef> comm = CreateCommDef(kPortSerial, false, "comm");
  comm->InsertDevice(Device("beta", 9, 19), -1);
  comm->InsertDevice(Device("Alpha", 3, 3), -1);
  comm->InsertDevice(Device("gamma", 5, 31), -1);
  comm->InsertDevice(Device("Delta", 4, 3), -1);
  EXPECT_EQ(comm->FindDeviceIndex(5), 2);
  EXPECT_EQ(comm->FindDeviceIndex(6), -1);
  EXPECT_EQ(comm->FindDevice(4), comm->GetDevice(3));
  EXPECT_EQ(comm->FindDevice(6), nullptr);
  // Looking up by name respects case, unlike the sort by name further down.
  EXPECT_EQ(comm->FindDeviceIndexByName("Alpha"), 1);
  EXPECT_EQ(comm->FindDeviceIndexByName("alpha"), -1);
  EXPECT_EQ(comm->FindDeviceIndexByName(nullptr), -1);

  DeviceDefList similar;
  // With true, only devices related by model are listed; with false, all others are. The device
  // asked about is left out in both cases. The list is emptied first, as the sizes 1, 3, 1 and 0
  // show, so one list can be used again without clearing it.
  comm->CollectSimilarDevices(similar, comm->GetDevice(1), true);
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_STREQ(similar[0]->GetName(), "Delta");
  comm->CollectSimilarDevices(similar, comm->GetDevice(1), false);
  EXPECT_EQ(similar.size(), 3u);
  comm->CollectSimilarDevices(similar, comm->GetDevice(0), true); // a Marlo6 also lists the MARLOEs
  ASSERT_EQ(similar.size(), 1u);
  EXPECT_STREQ(similar[0]->GetName(), "gamma");
  comm->CollectSimilarDevices(similar, nullptr, false);
  EXPECT_TRUE(similar.empty());

  // Only second stamps are added up: 5 + 7 - 1 + 0 = 11. The 100 sits in a first stamp to show
  // that those are left out.
  comm->GetDevice(0)->SetStamps(DefStamps(0, 5));
  comm->GetDevice(1)->SetStamps(DefStamps(100, 7));
  comm->GetDevice(2)->SetStamps(DefStamps(0, -1));
  comm->GetDevice(3)->SetStamps(DefStamps(0, 0));
  EXPECT_EQ(comm->SumDeviceStamps(), 11);

  comm->SortByAddress();
  EXPECT_EQ(DeviceList(*comm), (Strings{"Alpha@3", "Delta@4", "gamma@5", "beta@9"}));
  // Ignores case: "beta" comes before "Delta", while a comparison by character code would put both
  // capitalised names first.
  comm->SortByName();
  EXPECT_EQ(DeviceList(*comm), (Strings{"Alpha@3", "beta@9", "Delta@4", "gamma@5"}));
  EXPECT_TRUE(comm->NeedsKindTags()); // gamma is of the ESP32 family
}

TEST(CommDef, CloneIsDeep) {
  RefHolder<CommDef> made = CreateCommDef(kPortMeshelnet, true, "InternalComm");
  FillPortSettings(*made->GetPortSettings());
  RefHolder<DeviceDef> source = Device("Src", 2);
  made->InsertDevice(source, -1);
  made->InsertDevice(CreateDeviceDefCopy(3, *source), -1);
  RefHolder<CommDef> comm = WithStamps(*made, 5, 6);
  RefHolder<CommDef> clone = CommDefClone(*comm);
  EXPECT_NE(clone.get(), comm.get());
  // Equal bytes cover name, flag, stamps, devices and port settings in one comparison. The checks
  // after it show that the equal contents are not shared objects.
  EXPECT_EQ(Stored(*clone), Stored(*comm));
  EXPECT_EQ(clone->GetFlag(), 1);
  EXPECT_NE(clone->GetDevice(0), comm->GetDevice(0));
  clone->GetDevice(0)->SetName("Changed");
  EXPECT_STREQ(comm->GetDevice(0)->GetName(), "Src");
  EXPECT_STREQ(clone->GetDevice(1)->GetPassword(), clone->GetDevice(0)->GetPassword());
}

TEST(CommDef, AMirrorComesBackAsAMirrorOfItsSourceAndWritesTheSameAgain) {
  // A comm holding a device at 5 and a mirror of it at 6, stored with the
  // mirror's kind tag as the program writes it, and with the full-device tag
  // that builds before mirrors were always tagged as mirrors put in front of
  // a mirror of an ESP32-family device. Either way the mirror reads back as
  // the mirror of 5, and what it writes reads and writes again to the same
  // bytes.
  struct Case {
    int32_t model;
    uint8_t internalFlag;
    int32_t mirrorTag;
  };
  std::vector<Case> cases;
  // Two tags times six sources give twelve cases. The last source repeats model 31 with the
  // internal flag set.
  for (const int32_t tag : {kDeviceKindMirror, kDeviceKindFull})
    for (const Case c : {Case{3, 0, tag}, Case{19, 0, tag}, Case{26, 0, tag}, Case{29, 0, tag}, Case{31, 0, tag},
                         Case{31, 1, tag}})
      cases.push_back(c);
  for (const Case c : cases) {
    SCOPED_TRACE("source model " + std::to_string(c.model) + " flag " + std::to_string(c.internalFlag) +
                 ", mirror tagged " + std::to_string(c.mirrorTag));
    RefHolder<CommDef> made = CreateCommDef(kPortSerial, false, "Gateway");
    RefHolder<DeviceDef> source = CreateDeviceDef(c.model, "Marlo", 5, c.internalFlag);
    made->InsertDevice(source, -1);
    made->InsertDevice(CreateDeviceDefCopy(6, *source), -1);
    // Set on the mirror itself, so the reading below shows that a mirror's own settings survive
    // next to what it takes from its source.
    made->GetDevice(1)->SetScanMode(kScanOn);
    // The record is put together by hand because CommDef::Write picks the tags itself and would
    // not put the full-device tag in front of a mirror.
    const Bytes stored = InRecord([&](pStreamW &top) {
      // The qualified call writes just the base part, the name record that comes before the comm's
      // own record.
      made->QNDef::Write(top);
      pStreamWChild record(top, CommDef::kRecordType, CommDef::kRecordVersionKindTags);
      record.PutInt64(1);
      record.PutInt64(2);
      // The rest of the array is zero-filled, and all 256 bytes are written, since the field has a
      // fixed size.
      char name[256] = "Gateway";
      record.Write(name, 256);
      record.PutByte(0);
      record.PutInt32(2);
      const int32_t tags[] = {kDeviceKindFull, c.mirrorTag};
      for (int32_t i = 0; i < 2; ++i) {
        {
          // The inner block ends the tag's record before the device is written, so that the two
          // become neighbours in the comm's record and the device is not nested in the tag.
          pStreamWChild tag(record, 0, 0);
          tag.PutInt32(tags[i]);
        }
        made->GetDevice(i)->Write(record);
      }
      made->GetPortSettings()->Write(record);
    });

    RefHolder<CommDef> comm = ReadBackComm(stored);
    const Bytes once = Stored(*comm);
    RefHolder<CommDef> again = ReadBackComm(once);
    for (CommDef *read : {comm.get(), again.get()}) {
      ASSERT_EQ(read->DeviceCount(), 2);
      DeviceDef *mirror = read->GetDevice(1);
      ASSERT_TRUE(mirror->IsCopy());
      EXPECT_EQ(mirror->GetAddress(), 6);
      EXPECT_EQ(mirror->GetSourceAddress(), 5);
      EXPECT_EQ(mirror->GetScanMode(), kScanOn);
      EXPECT_EQ(mirror->GetModelType(), c.model);
      EXPECT_EQ(mirror->BlockCount(63), source->BlockCount(63));
      EXPECT_EQ(DeviceKindTagOf(*mirror), kDeviceKindMirror);
    }
    // Compared with once and not with stored: a mirror stored under the full-device tag is written
    // back under the mirror tag, so the first rewrite may differ from its input, but further ones
    // may not.
    EXPECT_EQ(Stored(*again), once);
  }
}

TEST(CommDef, CutOrCorruptRecordsNeverCrash) {
  RefHolder<CommDef> made = CreateCommDef(kPortSerial, false, "comm");
  FillPortSettings(*made->GetPortSettings());
  RefHolder<DeviceDef> source = Device("Src", 2);
  made->InsertDevice(source, -1);
  made->InsertDevice(CreateDeviceDefCopy(3, *source), -1);
  made->InsertDevice(Device("Other", 4, 0), -1);
  const Bytes bytes = Stored(*made);

  // Cuts at each length up to 400 bytes, where the headers and fixed fields lie close together,
  // and at each seventh length after that to save time. The empty input is included.
  for (size_t n = 0; n <= bytes.size(); n += (n < 400 ? 1 : 7)) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    RefHolder<CommDef> back = ReadBackComm(prefix);
    ASSERT_TRUE(back);
    EXPECT_LE(back->DeviceCount(), 3);
    // Writing the result shows that a partly read comm is still complete enough to be used, not
    // just to be held.
    Stored(*back);
  }
  // The fixed seed gives the same sequence in each run, so a failing round can be repeated.
  std::mt19937 random(777);
  for (int round = 0; round < 300; ++round) {
    Bytes damaged = bytes;
    for (int k = 0; k < 3; ++k)
      damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    RefHolder<CommDef> back = ReadBackComm(damaged);
    ASSERT_TRUE(back);
    Stored(*back);
  }

  // A count far beyond the entries stored: the list ends with the body,
  // and the port settings after the entries are still found.
  for (int32_t count : {2, 5, 1 << 30, -3}) {
    // Only two devices are stored, whatever the count says. With 5 or 1 << 30 the reader has to
    // stop at the first record that is not a device and leave it for the port settings, and it
    // must not reserve space by the count. A count of -3 reads as no devices, and none are written
    // then.
    const Bytes forged = InRecord([&](pStreamW &top) {
      {
        pStreamWChild name(top, QNDef::kRecordType, QNDef::kRecordVersion);
        vlString("bus").Write(name);
        name.PutByte(0);
      }
      pStreamWChild record(top, CommDef::kRecordType, CommDef::kRecordVersion);
      record.PutInt64(1);
      record.PutInt64(2);
      char name[256] = "bus";
      record.Write(name, 256);
      record.PutByte(0);
      record.PutInt32(count);
      if (count > 0) {
        Device("A", 1)->Write(record);
        Device("B", 2)->Write(record);
      }
      RefHolder<COMMPortDef> port = CreateCommPortDef(kPortWendal, nullptr);
      // A value unlike the default, so finding 99 afterwards proves that the stored settings were
      // read and not replaced by fresh ones.
      port->GetWendal()->SetMacAddress(99);
      port->Write(record);
    });
    RefHolder<CommDef> back = ReadBackComm(forged);
    EXPECT_EQ(back->DeviceCount(), count > 0 ? 2 : 0) << count;
    EXPECT_EQ(back->GetPortSettings()->GetKind(), kPortWendal) << count;
    EXPECT_EQ(back->GetPortSettings()->GetWendal()->GetMacAddress(), 99) << count;
    EXPECT_TRUE(back->GetStamps().Equals(DefStamps(1, 2)));
  }

  // A reader with no data still yields a usable comm with defaults: an empty name, no devices and
  // a serial port. Callers therefore get an object, not null, when there is nothing to read.
  pStreamReader empty;
  RefHolder<CommDef> none = ReadCommDef(empty);
  EXPECT_EQ(none->DeviceCount(), 0);
  EXPECT_STREQ(none->GetName(), "");
  EXPECT_EQ(none->GetPortSettings()->GetKind(), kPortSerial);
  EXPECT_EQ(none->GetPortMode(), 0);
}

} // namespace
