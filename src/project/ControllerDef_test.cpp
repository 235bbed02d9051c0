/*
 * Checks the controller definition: its defaults, its stored form, its change stamps, its lists of
 * comms and points, and devices that carry a controller of their own. Most tests build a
 * controller through the factories or the shared fixtures, change it or pass it through stored
 * bytes, and compare the result. Stored forms come from two sources: the current writer, for round
 * trips and cuts, and OldRecord, which lays the fields out by hand so that a record can claim an
 * earlier version. Stamps are read before and after a step, since the tests mostly care which
 * stamp moved and not what value it got.
 */
#include "project/ControllerDef.h"

#include "ControllerFixtures_test.h"
#include "base/NameList.h"
#include "base/TestPeer.h"
#include "base/vlString.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "project/ProjectMgr.h"
#include "project/SimNVKeys.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>

using namespace controllerfixtures;

namespace {

std::vector<std::string> CommNames(ControllerDef &controller) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < controller.CommCount(); ++i)
    names.emplace_back(controller.GetComm(i)->GetName());
  return names;
}

// Turns the points into text so that one comparison covers both their content and their order, and
// a failure prints readable names.
std::vector<std::string> PointTexts(const CordList &points) {
  std::vector<std::string> texts;
  for (const Cord &cord : points)
    texts.emplace_back(cord.ToText());
  return texts;
}

/// A controller record of an older version, with the fields that version
/// has; comms writes the comm list (count included).
Bytes OldRecord(int32_t version, const char *name, int64_t first, int64_t second,
                const std::function<void(pStreamW &)> &comms) {
  // 4096 is only a starting size. The fixed text fields alone take 9088 bytes (four of 256 less
  // one for the old name, one of 8192, two of 64), so the stream has to grow while it is written.
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    // The writers live in nested scopes: def ends before record begins, and all of them are gone
    // before the bytes are copied at the return. Keep that nesting when adding fields.
    pStreamWriter top(s.get(), 0, static_cast<uint32_t>(version));
    {
      pStreamWChild def(top, QNDef::kRecordType, QNDef::kRecordVersion);
      vlString(name).Write(def);
      def.PutByte(0);
    }
    pStreamWChild record(top, ControllerDef::kRecordType, static_cast<uint32_t>(version));
    // Writes a text as a fixed field of n bytes, padded with zeros. At most n - 1 characters are
    // copied, so a zero always ends the text; "pw" in 256 bytes becomes two letters and 254 zeros.
    // n must be at least 1, because size() - 1 would wrap around for an empty field.
    auto raw = [&](const char *text, int32_t n) {
      std::vector<char> field(static_cast<size_t>(n), 0);
      std::strncpy(field.data(), text, field.size() - 1);
      record.Write(field.data(), n);
    };
    // The second stamp goes ahead of the first, the reverse of the parameter order. Swapping these
    // two lines would make the tests that pass 11 and 22 read them back exchanged.
    record.PutInt64(second);
    record.PutInt64(first);
    raw(name, 256);
    raw("192.168.1.9", 256);
    record.PutInt32(8151);
    raw("pw", 256);
    // From here on the version decides which fields exist. A record of 5001 has this byte but
    // neither the old name nor the rate below, so each condition must match the one the reader
    // uses, or everything after it shifts.
    if (version >= 5001)
      record.PutByte(0);
    raw("", 8192);
    raw("", 64);
    raw("", 64);
    record.PutInt32(0);
    record.PutByte(0);
    record.PutInt32(kControllerNetwork);
    comms(record);
    // Read back through GetConnectName: "old-name" for a record of 5005, an empty text for one of
    // 5001.
    if (version >= 5003)
      raw("old-name", 256);
    if (version >= 5004) {
      // The history rate. Records below 5004 end before it, and the reader then falls back to 5.
      record.PutInt32(30);
      record.PutByte(0);
    }
  }
  // The bytes are copied into the result before s lets go of the stream, so the caller's copy does
  // not depend on it.
  return {s->Data(), s->Data() + s->Size()};
}

// A comm list is its count followed by the comms, so a lone zero is a complete empty list.
void NoComms(pStreamW &record) { record.PutInt32(0); }

/// The controller factories install the controller service for devices;
/// the tests of other parts expect none.
class Controller : public testing::Test {
protected:
  // Runs after each test, also when an ASSERT has left the test body early, so the service cannot
  // leak into the next one.
  void TearDown() override { SetDeviceControllerIntf(nullptr); }
};

} // namespace

// Runs the factory once per kind and checks the parts it adds unasked: one comm named InternalComm
// holding one device named IO. The second half pins the plain defaults of a network controller.
TEST_F(Controller, NewControllerPerKind) {
  SteppingClock clock;
  struct Case {
    int32_t kind;
    bool builtIn;
    int32_t model;
    int32_t address;
    int32_t mode;
  };
  // The cases differ where the factory branches: the built-in hosted controller puts its device at
  // 248 instead of 247, and the ESP kind takes another device model and connection mode 2.
  for (const Case &c : {Case{kControllerNetwork, false, kModelNetDevPC, 247, 0},
                        Case{kControllerHosted, true, kModelNetDevPC, 248, 0},
                        Case{kControllerESP, false, kModelSaberE, 247, 2}}) {
    RefHolder<ControllerDef> controller = CreateControllerDef(c.kind, c.builtIn, "C");
    ASSERT_EQ(controller->CommCount(), 1) << c.kind;
    CommDef *internal = controller->GetFirstComm();
    EXPECT_STREQ(internal->GetName(), "InternalComm");
    EXPECT_EQ(internal->GetFlag(), 1);
    DeviceDef *io = controller->GetInternalDevice();
    ASSERT_NE(io, nullptr);
    EXPECT_STREQ(io->GetName(), "IO");
    EXPECT_EQ(io->GetFlag(), 1);
    EXPECT_EQ(io->GetModelType(), c.model);
    EXPECT_EQ(io->GetAddress(), c.address);
    EXPECT_EQ(controller->GetFlag(), c.builtIn ? 1 : 0);
    EXPECT_EQ(controller->GetConnection().ConnectionMode, c.mode);
    // Adding the internal device of an ESP32-family controller counts as a change of its network services.
    EXPECT_EQ(controller->GetStamps().First() != 0, c.kind == kControllerESP);
    EXPECT_NE(controller->GetStamps().Second(), 0);
    EXPECT_EQ(controller->GetRunMode(), c.kind);
    EXPECT_EQ(controller->IsStandalone(), true);
  }
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "C");
  const ControllerConnection connection = controller->GetConnection();
  EXPECT_STREQ(connection.Host, "localhost");
  EXPECT_EQ(connection.Port, 8150);
  EXPECT_STREQ(connection.SerialPort, "COM1");
  // These are the defaults of a new controller, not of an old record: the rate is 60 here, while a
  // record too old to store one reads as 5.
  EXPECT_EQ(controller->GetCloudHistRate(), 60);
  EXPECT_EQ(controller->GetCloudHistPlan(), -1);
  EXPECT_EQ(controller->GetRecordingCost(), -1.0f);
  EXPECT_EQ(controller->GetMqttSettings().Port, 1883);
  EXPECT_EQ(controller->GetStoredVersion(), 5018);
  // A new controller starts with its history settings marked as changed. Tests that watch this
  // mark have to clear it first.
  EXPECT_TRUE(controller->HistSettingsChanged());
  // Simulation overrides the run mode, which otherwise equals the kind.
  controller->SetSimulating(true);
  EXPECT_EQ(controller->GetRunMode(), 1);
}

// Writes a controller with many parts, reads it, and writes it again. Equal bytes cover every
// stored field at once; the single checks after that show which part went wrong and catch a value
// that is lost in memory but still stored alike.
TEST_F(Controller, RecordRoundTripsByteForByteWithStampsUnchanged) {
  SteppingClock clock;
  RefHolder<ControllerDef> controller = RichController();
  const Bytes first = Stored(*controller);
  RefHolder<ControllerDef> read = ReadStoredController(first);
  EXPECT_EQ(Stored(*read), first);

  // Building the comms and devices while reading must not count as a change, so the stamps have to
  // equal the stored ones at all three levels: controller, comm and device.
  EXPECT_TRUE(read->GetStamps() == controller->GetStamps());
  ASSERT_EQ(read->CommCount(), controller->CommCount());
  for (int32_t c = 0; c < read->CommCount(); ++c) {
    CommDef *a = controller->GetComm(c);
    CommDef *b = read->GetComm(c);
    EXPECT_STREQ(a->GetName(), b->GetName());
    EXPECT_TRUE(a->GetStamps() == b->GetStamps()) << a->GetName();
    EXPECT_EQ(a->GetPortSettings()->GetKind(), b->GetPortSettings()->GetKind());
    ASSERT_EQ(a->DeviceCount(), b->DeviceCount());
    for (int32_t d = 0; d < a->DeviceCount(); ++d)
      EXPECT_TRUE(a->GetDevice(d)->GetStamps() == b->GetDevice(d)->GetStamps());
  }
  // The stored list is grouped by device.
  EXPECT_EQ(PointTexts(read->GetRecordedPoints()),
            (std::vector<std::string>{"Plant.bus.DevAddr(1).Blk(Setpoint)", "Plant.bus.DevAddr(1).Blk(Tint)",
                                      "Plant.bus.DevAddr(2).Blk(Tint)", "Plant.InternalComm.DevAddr(248).Blk(ADD)"}));
  EXPECT_EQ(PointTexts(read->GetPublishedPoints()), PointTexts(controller->GetPublishedPoints()));
  EXPECT_EQ(read->GetRecordedListStamp(), controller->GetRecordedListStamp());
  const ControllerConnection connection = read->GetConnection();
  EXPECT_STREQ(connection.Host, "10.0.0.7");
  EXPECT_EQ(connection.Options[1], 1);
  EXPECT_STREQ(connection.Text, "bt-plant");
  EXPECT_EQ(connection.ConnectionMode, 1);
  EXPECT_STREQ(read->GetMqttSettings().Password, "secret");
  EXPECT_STREQ(read->GetCloudHistAccount(), "account");
  EXPECT_EQ(read->GetCloudHistRateMode(), 2);
  EXPECT_EQ(read->GetRecordingCost(), 1.5f);

  // The ESP32 device came back with a controller of its own that holds it.
  DeviceDef *esp = read->GetComm(1)->GetDevice(read->GetComm(1)->FindDeviceIndex(40));
  ASSERT_NE(esp, nullptr);
  ControllerDef *owner = esp->GetOwnerController();
  ASSERT_NE(owner, nullptr);
  EXPECT_STREQ(owner->GetName(), "Esp1");
  EXPECT_EQ(owner->GetInternalDevice(), esp);
  // A controller reached through its device is not standalone, unlike one made directly by the
  // factory, which reports true.
  EXPECT_FALSE(owner->IsStandalone());

  // The clone must be a separate object that stores to the same bytes, so it keeps the stamps as
  // well.
  RefHolder<ControllerDef> clone = ControllerDefClone(*controller);
  EXPECT_NE(clone.get(), controller.get());
  EXPECT_EQ(Stored(*clone), first);
}

// Passing false to Stored drops the devices but keeps the comms, with their names and order. The
// recorded points go too, since a point is kept only while its block can be found.
TEST_F(Controller, WithoutDevicesStoresEveryCommEmpty) {
  RefHolder<ControllerDef> controller = RichController();
  RefHolder<ControllerDef> read = ReadStoredController(Stored(*controller, false));
  ASSERT_EQ(CommNames(*read), CommNames(*controller));
  for (int32_t c = 0; c < read->CommCount(); ++c)
    EXPECT_EQ(read->GetComm(c)->DeviceCount(), 0);
  // The points no longer name a block, so none of them is kept.
  EXPECT_TRUE(read->GetRecordedPoints().empty());
}

// Which stamps a change reported by a device moves, and that the project
// is marked changed every time.
TEST_F(Controller, ChangeReportsMoveTheStampsOfTheFlagTable) {
  // One bit per stamp, so that a whole outcome fits in one number. Blocks, change and the
  // controller's first stamp together give 2 + 4 + 32 = 38.
  enum Moves { kDevDef = 1, kDevBlocks = 2, kDevChange = 4, kCommFirst = 8, kCommSecond = 16, kCtlFirst = 32, kCtlSecond = 64 };
  struct Case {
    int32_t flags;
    bool onInternalComm;
    int32_t kind;
    int moves;
  };
  // The same flags give different results by place and kind. 0x04 on an ordinary comm of a network
  // controller moves only the device's change stamp; on the internal comm, or on either kind of
  // comm tried for ESP, the controller's first stamp moves too. Flag 0 moves no stamp, yet the
  // project must still become changed.
  const Case cases[] = {
      {0, false, kControllerNetwork, 0},
      {0x01, false, kControllerNetwork, kDevDef},
      {0x02, false, kControllerNetwork, kDevBlocks | kDevChange},
      {0x04, false, kControllerNetwork, kDevChange},
      {0x08, false, kControllerNetwork, kDevChange},
      {0x10, false, kControllerNetwork, kCommSecond},
      {0x20, false, kControllerNetwork, kCommFirst},
      {0x80, false, kControllerNetwork, kCtlFirst},
      {0x400, false, kControllerNetwork, kCtlSecond},
      {0x01, true, kControllerNetwork, kDevDef},
      {0x02, true, kControllerNetwork, kDevBlocks | kDevChange | kCtlFirst},
      {0x04, true, kControllerNetwork, kDevChange | kCtlFirst},
      {0x10, true, kControllerNetwork, kCommSecond},
      {0x01, false, kControllerESP, kDevDef},
      {0x04, false, kControllerESP, kDevChange | kCtlFirst},
      {0x10, false, kControllerESP, kCommSecond | kCtlFirst},
  };
  SteppingClock clock;
  TempFolder folder;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "flags " << c.flags << (c.onInternalComm ? " on InternalComm" : "")
                                    << " kind " << c.kind);
    // Each row gets its own controller and project, so a stamp moved by one row cannot hide or
    // fake a move in the next.
    RefHolder<ControllerDef> controller = CreateControllerDef(c.kind, false, "Ctl");
    RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
    controller->InsertComm(bus, -1);
    bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "A", 1, 0), -1);
    bus->InsertDevice(CreateDeviceDef(kModelRerov5A, "B", 2, 0), -1);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    project->AddController(controller);
    // Saved, the project holds no change before the one reported.
    const char *error = nullptr;
    // Saving comes after the last insert, because building the controller and adding it are
    // changes too. Without a clean start, the check at the end of the loop would pass whatever
    // Changed did.
    ASSERT_TRUE(project->SaveAs((folder / "ctl.prj").c_str(), &error)) << (error ? error : "");
    ASSERT_FALSE(project->IsChanged());

    CommDef *comm = c.onInternalComm ? controller->GetFirstComm() : bus.get();
    DeviceDef *device = comm->GetDevice(0);
    // Taken by value, so these snapshots stay as they were while the device, comm and controller
    // move on. The device's stamps are split into three parts here, as the table tells them apart.
    const DeviceStamps device0 = DeviceStamps::FromDefStamps(device->GetStamps());
    const DefStamps comm0 = comm->GetStamps();
    const DefStamps controller0 = controller->GetStamps();
    device->Changed(c.flags);
    const DeviceStamps device1 = DeviceStamps::FromDefStamps(device->GetStamps());
    const DefStamps comm1 = comm->GetStamps();
    const DefStamps controller1 = controller->GetStamps();

    // Builds the outcome in the same bits as the table. For 0x02 on the bus, Blocks and Change
    // differ and the rest are equal, which gives 2 | 4 = 6, the value that row expects.
    const int moved = (device0.Definition != device1.Definition ? kDevDef : 0) |
                      (device0.Blocks != device1.Blocks ? kDevBlocks : 0) |
                      (device0.Change != device1.Change ? kDevChange : 0) |
                      (comm0.First() != comm1.First() ? kCommFirst : 0) |
                      (comm0.Second() != comm1.Second() ? kCommSecond : 0) |
                      (controller0.First() != controller1.First() ? kCtlFirst : 0) |
                      (controller0.Second() != controller1.Second() ? kCtlSecond : 0);
    EXPECT_EQ(moved, c.moves);
    EXPECT_TRUE(project->IsChanged());
  }
}

// Changes made on the controller itself, in contrast to those reported by a device. The MQTT
// settings move only the first stamp and the comm list only the second; connection, rate and name
// move neither.
TEST_F(Controller, OwnChangesReportTheirFlags) {
  SteppingClock clock;
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "Ctl");
  // Refreshed before each step, so that every check sees the effect of that step alone.
  DefStamps before = controller->GetStamps();
  controller->SetMqttSettings(MqttSettings());
  EXPECT_NE(controller->GetStamps().First(), before.First());
  EXPECT_EQ(controller->GetStamps().Second(), before.Second());

  before = controller->GetStamps();
  controller->InsertComm(CreateCommDef(0, false, "c2"), -1);
  EXPECT_EQ(controller->GetStamps().First(), before.First());
  EXPECT_NE(controller->GetStamps().Second(), before.Second());

  before = controller->GetStamps();
  controller->SetConnection(controller->GetConnection());
  controller->SetCloudHistRate(30);
  controller->SetName("Renamed");
  EXPECT_TRUE(controller->GetStamps() == before);

  before = controller->GetStamps();
  // Both positions lie outside the list: one before the start, one just past the last of the two
  // comms. They must be ignored without a stamp moving.
  controller->RemoveComm(-1);
  controller->RemoveComm(controller->CommCount());
  EXPECT_TRUE(controller->GetStamps() == before);
  EXPECT_EQ(controller->CommCount(), 2);

  // The first argument is the stamp the caller believes is current. A wrong one is refused and the
  // right one is replaced by 5; after that -1 is accepted although the stamp is 5, so it skips the
  // comparison.
  EXPECT_FALSE(controller->SetFirstStamp(before.First() + 1, 5));
  EXPECT_TRUE(controller->SetFirstStamp(before.First(), 5));
  EXPECT_TRUE(controller->SetFirstStamp(-1, 6));
  EXPECT_EQ(controller->GetStamps().First(), 6);
}

// Reads records of several versions built by hand and checks what fills the fields they lack. The
// internal comm is added only if both conditions hold: a version below 5002 and the name
// "DefaultController". The next two records each break one of them and stay without comms.
TEST_F(Controller, OlderRecordsTakeTheDefaultsOfTheirVersion) {
  SteppingClock clock;
  // Before 5002 the default controller had no internal comm in its record.
  RefHolder<ControllerDef> old = ReadStoredController(OldRecord(5001, "DefaultController", 11, 22, NoComms));
  ASSERT_EQ(old->CommCount(), 1);
  EXPECT_STREQ(old->GetFirstComm()->GetName(), "InternalComm");
  EXPECT_EQ(old->GetInternalDevice()->GetModelType(), kModelNetDevPC);
  EXPECT_EQ(old->GetInternalDevice()->GetAddress(), 247);
  EXPECT_EQ(old->GetStoredVersion(), 5001);
  // A record of 5001 has neither the rate (from 5004) nor the old name (from 5003), so both values
  // here come from the reader.
  EXPECT_EQ(old->GetCloudHistRate(), 5);
  EXPECT_STREQ(old->GetConnectName(), "");
  EXPECT_STREQ(old->GetConnection().Host, "192.168.1.9");
  EXPECT_EQ(old->GetConnection().Port, 8151);
  // Below 5005 the comm list counts as changed once read.
  EXPECT_EQ(old->GetStamps().First(), 11);
  EXPECT_NE(old->GetStamps().Second(), 22);

  // Same name, one version later: the empty comm list is now taken at its word.
  RefHolder<ControllerDef> newer = ReadStoredController(OldRecord(5002, "DefaultController", 11, 22, NoComms));
  EXPECT_EQ(newer->CommCount(), 0);
  RefHolder<ControllerDef> other = ReadStoredController(OldRecord(5001, "Other", 11, 22, NoComms));
  EXPECT_EQ(other->CommCount(), 0);

  // Reading three comms leaves the stored stamps as they are.
  RefHolder<ControllerDef> three = ReadStoredController(OldRecord(5005, "Three", 11, 22, [](pStreamW &record) {
    // The count has to match the number of comms written below it, as the reader relies on it to
    // know where the list ends.
    record.PutInt32(3);
    for (const char *name : {"a", "b", "c"})
      CreateCommDef(0, false, name)->Write(record, true);
  }));
  EXPECT_EQ(CommNames(*three), (std::vector<std::string>{"a", "b", "c"}));
  // Both stamps survive at 5005, the first version whose second stamp is kept after reading; at
  // 5001 the second one moved.
  EXPECT_EQ(three->GetStamps().First(), 11);
  EXPECT_EQ(three->GetStamps().Second(), 22);
  EXPECT_STREQ(three->GetConnectName(), "old-name");
  EXPECT_EQ(three->GetCloudHistRate(), 30);
  EXPECT_EQ(three->GetCloudHistPlan(), -1);
}

// Covers two conversions made when reading a 5008 record: the recorded points are filled in from
// the blocks found, and a block that names its source by device address and block name is linked
// by a code instead.
TEST_F(Controller, OldRecordsRecordEveryBlockAndRelinkInternalReads) {
  SteppingClock clock;
  RefHolder<ControllerDef> source = CreateControllerDef(kControllerNetwork, false, "Old");
  RefHolder<CommDef> bus = CreateCommDef(0, false, "bus");
  source->InsertComm(bus, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 3, 0);
  // The plain pointer is used only to set the source. Ownership passes to the device through the
  // RefHolder given to AddBlock, so there is nothing to delete here.
  auto *read = new RAVFncBlkDef("FromIO");
  // 247 is the address of the IO device in a controller that is not built in, and ADD is a block
  // on it, so this source points inside the same controller.
  read->Source.DevAddr = 247;
  read->Source.Name = "ADD";
  device->AddBlock(RefHolder<FncBlkDef>(read));
  bus->InsertDevice(device, -1);
  const Bytes record = OldRecord(5008, "Old", 1, 2, [&](pStreamW &r) {
    r.PutInt32(2);
    source->GetComm(0)->Write(r, true);
    bus->Write(r, true);
  });
  RefHolder<ControllerDef> old = ReadStoredController(record);
  // Every block of every device, comm by comm, device by device.
  EXPECT_EQ(PointTexts(old->GetRecordedPoints()),
            (std::vector<std::string>{"Old.InternalComm.DevAddr(247).Blk(ADD)", "Old.bus.DevAddr(3).Blk(Tint)",
                                      "Old.bus.DevAddr(3).Blk(1)", "Old.bus.DevAddr(3).Blk(2)"}));
  DeviceDef *readDevice = old->GetComm(1)->GetDevice(0);
  // The block keeps its name, but it must now be usable as an RVFncBlkDef, whose source holds a
  // function code. The cast gives null if the conversion did not take place.
  auto *relinked = dynamic_cast<RVFncBlkDef *>(readDevice->FindBlock("FromIO").get());
  ASSERT_NE(relinked, nullptr);
  // The code is the block's id folded to 16 bits: the upper half is added to the lower and any
  // carry is cut off. An id of 0x00012345 gives 0x2346, and 0x0001FFFF gives 0.
  const uint32_t id = old->GetInternalDevice()->FindBlock("ADD")->BlockId;
  EXPECT_EQ(relinked->Source.FuncCode, static_cast<int32_t>((id + (id >> 16)) & 0xFFFF));
}

// Setting the list filters it: an unknown comm, an unknown device address or a missing block each
// drops its entry without an error. What is kept is not rewritten, so "tint" stays in lower case
// and address 5 stays 5.
TEST_F(Controller, PointListsKeepOnlyEntriesThatNameABlock) {
  RefHolder<ControllerDef> controller = RichController("P");
  controller->SetRecordedPoints({
      BlockCord(*controller, "nowhere", 1, "Tint"),
      BlockCord(*controller, "bus", 99, "Tint"),
      BlockCord(*controller, "bus", 1, "Missing"),
      BlockCord(*controller, "bus", 1, "tint"), // block names ignore case
      BlockCord(*controller, "InternalComm", 5, "ADD"), // the first comm takes its first device
  });
  EXPECT_EQ(PointTexts(controller->GetRecordedPoints()),
            (std::vector<std::string>{"P.bus.DevAddr(1).Blk(tint)", "P.InternalComm.DevAddr(5).Blk(ADD)"}));
  EXPECT_EQ(controller->CountRecordedPoints(), 2);

  // Record 3022 groups the entries by device in order of first appearance.
  const CordList points = {BlockCord(*controller, "bus", 1, "A"), BlockCord(*controller, "bus", 2, "B"),
                           BlockCord(*controller, "bus", 1, "C")};
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    // The inner scope ends the writer before the stream is read as a blob below.
    pStreamWriter top(s.get(), 0, 0);
    WritePointList(top, points);
  }
  pStreamReader top(s->AsBlob());
  // Written as A, B, C and read as A, C, B: C belongs to device 1, which was met first, so it
  // moves ahead of device 2. Order within a device is kept.
  EXPECT_EQ(PointTexts(ReadPointList(top)), (std::vector<std::string>{"P.bus.DevAddr(1).Blk(A)", "P.bus.DevAddr(1).Blk(C)",
                                                                     "P.bus.DevAddr(2).Blk(B)"}));
}

// A rename is given as a pair of cords, and how much of the cord is filled in sets its reach: a
// comm alone affects all points below it, a full cord only the one block.
TEST_F(Controller, UpdateRefsFollowsRenamedCommsDevicesAndBlocks) {
  RefHolder<ControllerDef> controller = RichController("P");
  // The mark is set on a new controller, so without clearing it the check after the update would
  // prove nothing.
  controller->ClearHistSettingsChanged();
  Cord from, to;
  // Address 0 and a null block leave the cord naming only the comm. The update then carries over
  // to devices 1 and 2 alike, and the list keeps its order.
  from.Set("P", "bus", 0, nullptr);
  to.Set("P", "field", 0, nullptr);
  controller->UpdateRefs(from, to);
  EXPECT_EQ(PointTexts(controller->GetRecordedPoints()),
            (std::vector<std::string>{"P.field.DevAddr(1).Blk(Setpoint)", "P.field.DevAddr(2).Blk(Tint)",
                                      "P.field.DevAddr(1).Blk(Tint)", "P.InternalComm.DevAddr(248).Blk(ADD)"}));
  EXPECT_TRUE(controller->HistSettingsChanged());

  // Both devices have a block named Tint. Only the one on device 1 may be renamed, which shows
  // that the address is compared as well as the name.
  from.Set("P", "field", 1, "Tint");
  to.Set("P", "field", 1, "Temp");
  controller->UpdateRefs(from, to);
  EXPECT_EQ(PointTexts(controller->GetRecordedPoints())[1], "P.field.DevAddr(2).Blk(Tint)");
  EXPECT_EQ(PointTexts(controller->GetRecordedPoints())[2], "P.field.DevAddr(1).Blk(Temp)");

  // A rename that no point refers to must not mark the history settings as changed.
  controller->ClearHistSettingsChanged();
  from.Set("P", "other", 0, nullptr);
  to.Set("P", "other2", 0, nullptr);
  controller->UpdateRefs(from, to);
  EXPECT_FALSE(controller->HistSettingsChanged());
}

// Tests two searches for something unused: a comm name, by adding a number to a base name, and a
// serial port, by going through the port names in order.
TEST_F(Controller, UniqueCommNamesAndFreePorts) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "C");
  EXPECT_STREQ(controller->NewCommName(0), "comm");
  controller->InsertComm(CreateCommDef(0, false, "comm"), -1);
  controller->InsertComm(CreateCommDef(0, false, "comm_1"), -1);
  // "comm" and "comm_1" are taken, so the first free number is 2.
  EXPECT_STREQ(controller->MakeUniqueCommName("comm"), "comm_2");
  EXPECT_STREQ(controller->NewCommName(1), "Gatway");
  EXPECT_STREQ(controller->NewCommName(4), "ServerGateway");
  // Kinds outside the known range, above or below, fall back to the base name "comm", which is
  // then made unique in the same way.
  EXPECT_STREQ(controller->NewCommName(99), "comm_2");
  EXPECT_STREQ(controller->NewCommName(-1), "comm_2");

  controller->InsertComm(CreateCommDef(0, false, "x"), -1);
  // Fills "x" and "x_1" to "x_99". The search for a number then gives up and returns "----", which
  // is a marker and not a unique name, so callers must be ready for it.
  for (int i = 1; i < 100; ++i)
    controller->InsertComm(CreateCommDef(0, false, ("x_" + std::to_string(i)).c_str()), -1);
  EXPECT_STREQ(controller->MakeUniqueCommName("x"), "----");

  RefHolder<ControllerDef> ports = CreateControllerDef(kControllerNetwork, false, "P");
  // COM3 is set on the first comm and COM4 on a comm of kind 1. Neither counts as taken, so only
  // the ports of a and b do.
  ports->GetFirstComm()->GetPortSettings()->GetSerial()->SetPortName("COM3");
  RefHolder<CommDef> a = CreateCommDef(0, false, "a");
  a->GetPortSettings()->GetSerial()->SetPortName("COM1");
  RefHolder<CommDef> b = CreateCommDef(0, false, "b");
  // Lower case on purpose: asking for COM2 must still find it taken. With COM1 and COM2 in use,
  // the next free port is COM3.
  b->GetPortSettings()->GetSerial()->SetPortName("com2");
  RefHolder<CommDef> gateway = CreateCommDef(1, false, "g");
  gateway->GetPortSettings()->GetSerial()->SetPortName("COM4");
  for (auto &comm : {a, b, gateway})
    ports->InsertComm(comm, -1);
  EXPECT_FALSE(ports->IsComPortFree("COM2"));
  EXPECT_TRUE(ports->IsComPortFree("COM3"));
  EXPECT_TRUE(ports->IsComPortFree("COM4"));
  EXPECT_STREQ(ports->NextFreeComPort(), "COM3");
}

TEST_F(Controller, CommListOperations) {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerNetwork, false, "C");
  RefHolder<CommDef> b = CreateCommDef(0, false, "b");
  // The position -1 appends, and so does one past the end such as 77. The return value is the
  // index where the comm really landed, here 1 and later 3.
  EXPECT_EQ(controller->InsertComm(b, -1), 1);
  EXPECT_EQ(controller->InsertComm(CreateCommDef(0, false, "A"), 1), 1);
  EXPECT_EQ(controller->InsertComm(CreateCommDef(0, false, "z"), 77), 3);
  EXPECT_EQ(CommNames(*controller), (std::vector<std::string>{"InternalComm", "A", "b", "z"}));
  // Finding a comm is case-sensitive: "A" is in the list, "a" is not found.
  EXPECT_EQ(controller->FindCommIndex("a"), -1);
  EXPECT_EQ(controller->IndexOfComm(b.get()), 2);
  EXPECT_EQ(controller->GetComm(4), nullptr);
  EXPECT_EQ(controller->GetComm(-1), nullptr);
  // Sorting ignores case, which puts "b" before "InternalComm". It also moves the internal comm
  // off the first place, so the first comm is no longer that one afterwards.
  controller->SortComms();
  EXPECT_EQ(CommNames(*controller), (std::vector<std::string>{"A", "b", "InternalComm", "z"}));

  // The caller owns the returned list, so it is held by a unique_ptr.
  std::unique_ptr<NameList> names(controller->GetCommNames());
  EXPECT_EQ(names->Count(), 4);
  EXPECT_STREQ(names->Name(3), "z");

  RefHolder<ControllerDef> other = CreateControllerDef(kControllerNetwork, false, "C");
  other->InsertComm(CreateCommDef(0, false, "b"), -1);
  std::vector<RefHolder<CommDef>> removed;
  // Comms the other controller lacks, A and z, are taken out and handed over through removed. The
  // rest keep their own order, b before InternalComm, though the other controller has them the
  // other way round. The stamps become those of the other controller.
  controller->SyncComms(removed, *other);
  EXPECT_EQ(CommNames(*controller), (std::vector<std::string>{"b", "InternalComm"}));
  ASSERT_EQ(removed.size(), 2u);
  EXPECT_STREQ(removed[1]->GetName(), "z");
  EXPECT_TRUE(controller->GetStamps() == other->GetStamps());

  Cord cord;
  cord.Set("C", "b", 0, nullptr);
  EXPECT_STREQ(controller->CordText(cord), "C.b");
  // For an unknown comm the text stops after the controller's name and the dot.
  cord.Set("C", "gone", 0, nullptr);
  EXPECT_STREQ(controller->CordText(cord), "C.");
}

// The device and its controller refer to each other: the device knows its owner, and the owner has
// the device as its internal one. The second argument chooses the form: false gives a second comm
// and flag 1, true leaves a single comm and flag 0.
TEST_F(Controller, DeviceWithItsOwnController) {
  RefHolder<DeviceDef> device = CreateDeviceWithController(kModelMarloE, false, "Thermo", 12);
  ControllerDef *owner = device->GetOwnerController();
  ASSERT_NE(owner, nullptr);
  EXPECT_STREQ(owner->GetName(), "Thermo");
  EXPECT_EQ(owner->GetKind(), kControllerESP);
  EXPECT_EQ(owner->GetConnection().Port, 5002);
  EXPECT_EQ(owner->GetConnection().ConnectionMode, 2);
  EXPECT_EQ(CommNames(*owner), (std::vector<std::string>{"InternalComm", "comm"}));
  EXPECT_EQ(owner->GetInternalDevice(), device.get());
  EXPECT_EQ(device->GetFlag(), 1);
  EXPECT_STREQ(device->GetName(), "Thermo");
  EXPECT_EQ(device->GetAddress(), 12);
  for (const char *name : {"Tint", "MPB", "PCL", "Hum"})
    EXPECT_TRUE(device->FindBlock(name)) << name;
  EXPECT_STREQ(device->FindBlock("Tint")->Format.GetUnits(), "oC");

  // A counted reference in place of the plain pointer that GetOwnerController returns, so the
  // controller can be handed to the project.
  RefHolder<ControllerDef> holder = GetOwnerControllerHolder(*device);
  EXPECT_EQ(holder.get(), owner);
  RefHolder<ProjectMgr> project(CreateProjectMgr());
  project->AddController(holder);
  // Both local references go only after the project has taken the controller. The release call
  // that follows must then leave it alone, as it is still in use. owner and device must not be
  // used past this point.
  holder.reset();
  device.reset();
  ReleaseUnusedOwnerControllers();
  // The project still holds the controller and through it the device.
  ASSERT_EQ(project->ControllerCount(), 1);
  EXPECT_STREQ(project->GetController(0)->GetInternalDevice()->GetName(), "Thermo");

  RefHolder<DeviceDef> carried = CreateDeviceWithController(kModelMarloE, true, "Inside", 9);
  EXPECT_EQ(carried->GetFlag(), 0);
  EXPECT_EQ(carried->GetOwnerController()->CommCount(), 1);
  EXPECT_EQ(DeviceKindTagOf(*carried), kDeviceKindWithController);
}

TEST_F(Controller, ShortOrDamagedRecordsNeverCrash) {
  RefHolder<ControllerDef> controller = RichController();
  const Bytes good = Stored(*controller);
  // Every cut keeps the defaults of what is missing.
  for (size_t cut = 0; cut < good.size(); cut += good.size() / 200 + 1) {
    Bytes bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
    RefHolder<ControllerDef> read = ReadStoredController(bytes);
    ASSERT_TRUE(read);
    // A cut may lose comms but must not invent any.
    EXPECT_LE(read->CommCount(), controller->CommCount());
  }
  // Counts far beyond the bytes present are held to them.
  RefHolder<ControllerDef> huge = ReadStoredController(OldRecord(5018, "H", 0, 0, [](pStreamW &r) { r.PutInt32(0x7FFFFFFF); }));
  EXPECT_EQ(huge->CommCount(), 0);
  RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
  {
    pStreamWriter top(s.get(), 0, 0);
    pStreamWChild list(top, ControllerDef::kPointListRecordType, 100);
    // Claims a million entries and writes none, so the reader has to stop at the end of the record
    // and not trust the count.
    list.PutInt32(1000000);
  }
  pStreamReader top(s->AsBlob());
  EXPECT_TRUE(ReadPointList(top).empty());
}

// A device that carries its controller is also the first device of that
// controller's first comm: the walks over keys meet it once. Renewing only
// the keys already taken elsewhere leaves its own key and those of the
// devices its controller carries; a key taken elsewhere is renewed.
TEST_F(Controller, KeyWalksMeetACarriedDeviceOnce) {
  RefHolder<DeviceDef> device = CreateDeviceWithController(kModelMarloE, false, "Thermo", 7);
  ControllerDef *owner = device->GetOwnerController();
  ASSERT_NE(owner, nullptr);
  ASSERT_EQ(owner->GetInternalDevice(), device.get());
  owner->GetComm(1)->InsertDevice(CreateDeviceDef(kModelRerov5A, "Aux", 21, 0), -1);
  DeviceDef *aux = owner->GetComm(1)->GetDevice(0);
  // Copied into strings, because renewing a key would change what the device returns and the
  // comparison needs the old value.
  const std::string own = device->SimNVKey(), carried = aux->SimNVKey();

  std::set<std::string> taken;
  // The walk adds each key it meets to taken. If it met the device a second time through its
  // controller, the device would find its own key there and be given a new one, which the next
  // check rules out.
  RenewTakenSimNVKeys(*device, taken);
  EXPECT_EQ(device->SimNVKey(), own);
  EXPECT_EQ(aux->SimNVKey(), carried);
  EXPECT_EQ(taken, (std::set<std::string>{own, carried}));

  std::set<std::string> keys;
  CollectSimNVKeys(*owner, keys);
  EXPECT_EQ(keys, (std::set<std::string>{own, carried}));

  // Now the device's key counts as used elsewhere from the start. It alone is renewed; the key of
  // the carried device is not in the set and stays.
  taken = {own};
  RenewTakenSimNVKeys(*device, taken);
  EXPECT_NE(device->SimNVKey(), own);
  EXPECT_EQ(aux->SimNVKey(), carried);
}
