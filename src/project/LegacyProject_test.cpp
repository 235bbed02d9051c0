/*
 * Builds old project records in memory, loads them and compares the resulting tree with what was
 * written. Whole files go through Load, which calls LoadProjectFromMemory; single blocks go
 * through OneBlock, which calls ReadOldBlock on one device record. The Device, AVBlock and DIBlock
 * helpers give ready parts that a test then alters, mostly in its record versions, to reach one
 * branch of the readers. Later tests save a loaded tree and load it again, feed in cut and altered
 * bytes, and read files that a Python script wrote without the C++ fixtures.
 */
#include "project/LegacyProject.h"

#include "base/TestPeer.h"
#include "blocks/AIFncBlkDef.h"
#include "blocks/ANDFncBlkDef.h"
#include "blocks/AOFncBlkDef.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/CLKFncBlkDef.h"
#include "blocks/CTRFncBlkDef.h"
#include "blocks/DIFncBlkDef.h"
#include "blocks/DLYFncBlkDef.h"
#include "blocks/DOFncBlkDef.h"
#include "blocks/DSPFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "blocks/ORFncBlkDef.h"
#include "blocks/PIDFncBlkDef.h"
#include "blocks/PIRFncBlkDef.h"
#include "blocks/PULFncBlkDef.h"
#include "blocks/RTCFncBlkDef.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/SCANFncBlkDef.h"
#include "blocks/SELDFncBlkDef.h"
#include "blocks/SELFncBlkDef.h"
#include "blocks/SYSFncBlkDef.h"
#include "blocks/TBLFncBlkDef.h"
#include "blocks/TSTFncBlkDef.h"
#include "blocks/WVFncBlkDef.h"
#include "project/AuxInfo.h"
#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/LegacyFixtures_test.h"
#include "project/ProjectData.h"
#include "project/ProjectFile.h"
#include "project/ProjectMemory_test.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

using namespace legacyfixtures;

namespace {

// What one load gave. The error text stays null unless the loader sets it, so a test can tell a
// refusal with a message from one without.
struct Loaded {
  ProjectData data;
  bool ok = false;
  const char *error = nullptr;
};

std::unique_ptr<Loaded> Load(const Bytes &bytes) {
  // ReadLegacyProject hands this pointer to the controllers through SetParent. Being static, the
  // parent outlives the trees Load returns; a local one would leave them with a dangling pointer.
  static NullProjectParent parent;
  // The loader fills data and error in place, and the tests keep references into data. On the heap
  // both keep their address when the result is returned.
  auto loaded = std::make_unique<Loaded>();
  loaded->ok = LoadProjectFromMemory(bytes.data(), static_cast<int32_t>(bytes.size()), loaded->data, &parent,
                                     &loaded->error);
  return loaded;
}

// Fields not passed here keep the defaults of OldDev, among them model type 14, on which digital
// input channels are not moved. A test that needs another model, version or note text sets it on
// the returned value before writing.
OldDev Device(const std::string &name, int32_t address, std::vector<Writer> blocks = {}) {
  OldDev d;
  d.name = name;
  d.address = address;
  d.blocks = std::move(blocks);
  return d;
}

Writer AVBlock(const std::string &name, int32_t reg) {
  // The block is written later, when the device record is built, so the closure copies name and
  // reg. Captured by reference, they would be gone by then.
  return [=](pStreamW &w) {
    OldCommon c;
    c.name = name;
    c.reg = reg;
    // The class part of an AV block is a byte and a float. The loaded block must show them as
    // UseInitial 1 and InitialValue 21.5.
    OldBlock(w, kBlkAV, c, std::nullopt, 100, [](pStreamW &r) {
      r.PutByte(1);
      r.PutFloat(21.5f);
    });
  };
}

Writer DIBlock(const std::string &name, int32_t channel) {
  return [=](pStreamW &w) {
    OldCommon c;
    c.name = name;
    // The channel goes in its own optional argument, where blocks without a channel pass
    // std::nullopt. Class version 103 with a stored 0 loads as NormallyOpen 0; PhysicalBlocks
    // shows that version 102 gives 1 for the same number.
    OldBlock(w, kBlkDI, c, channel, 103, [](pStreamW &r) { r.PutInt32(0); });
  };
}

/// The block the device record holds, read as ReadOldBlock reads it. The
/// blocks stay alive until the test program ends, so the typed pointers the
/// tests take of them stay valid.
RefHolder<FncBlkDef> OneBlock(uint32_t deviceVersion, const Writer &block, bool remap = false) {
  static std::vector<RefHolder<FncBlkDef>> kept;
  const Bytes bytes = DeviceWithBlock(deviceVersion, block);
  // The reader stands on the device record itself, as it does inside ReadOldDevice, so the next
  // nested record is the block. The device version has to be given because for some types, such as
  // PIR and SEL, it decides whether the class part is read.
  pStreamReader device(bytes.data(), static_cast<int32_t>(bytes.size()));
  RefHolder<FncBlkDef> read = ReadOldBlock(device, remap);
  // An empty holder is stored too when the type has no block; the caller gets the same holder and
  // can test it.
  kept.push_back(read);
  return read;
}

template <class T> T *As(const RefHolder<FncBlkDef> &block) {
  // A wrong type and an empty holder both give null here. The expectation records the failure but
  // does not stop the test, so callers check the pointer with ASSERT before they use it.
  auto *typed = dynamic_cast<T *>(block.get());
  EXPECT_NE(typed, nullptr);
  return typed;
}

} // namespace

TEST(LegacyProject, OneCommProjectOnAGatewayBecomesTheDefaultControllersComm) {
  OldPort port;
  port.version = 101;
  port.kind = kPortMBGateway;
  port.gatewayHost = "10.1.2.3";
  port.gatewayPort = 5020;
  // Top version 201 is the last one below 202, so ReadLegacyProject opens no old header and takes
  // the branch with one comm. The second device has no stored blocks, which shows whether the
  // model's own ones are removed.
  const Bytes file = OneCommProject(201, port, {Device("Boiler", 3, {AVBlock("SP", 40)}), Device("Pump", 4)});

  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok);
  ProjectData &data = loaded->data;
  EXPECT_STREQ(data.SavedBy, "43x");
  EXPECT_STREQ(data.HomePage, "");
  EXPECT_TRUE(data.Pages.empty());
  EXPECT_TRUE(data.Users.empty());
  EXPECT_TRUE(data.Images.empty());
  ASSERT_EQ(data.Controllers.size(), 1u);
  ControllerDef &hosted = *data.Controllers[0];
  EXPECT_STREQ(hosted.GetName(), "DefaultController");
  EXPECT_EQ(hosted.GetKind(), kControllerHosted);
  EXPECT_EQ(hosted.GetFlag(), 1);
  // A new controller already holds "InternalComm" at index 0, so the comm from the file is found
  // at index 1. The other tests count comms in the same way.
  ASSERT_EQ(hosted.CommCount(), 2);
  EXPECT_STREQ(hosted.GetComm(0)->GetName(), "InternalComm");
  CommDef &comm = *hosted.GetComm(1);
  EXPECT_STREQ(comm.GetName(), "comm");
  // The comm is made with false as its second argument, which arrives as flag 0; the hosted
  // controller is made with true and shows 1.
  EXPECT_EQ(comm.GetFlag(), 0);
  COMMPortDef &settings = *comm.GetPortSettings();
  EXPECT_EQ(settings.GetKind(), kPortMBGateway);
  EXPECT_STREQ(settings.GetMBGateway()->GetHost(), "10.1.2.3");
  EXPECT_EQ(settings.GetMBGateway()->GetPort(), 5020);
  EXPECT_EQ(settings.GetSerial()->GetBaudRate(), 19200);
  EXPECT_EQ(settings.GetSerial()->GetTimeOut(), 500);
  EXPECT_STREQ(settings.GetSerial()->GetPortName(), "COM1"); // port number 0

  ASSERT_EQ(comm.DeviceCount(), 2);
  DeviceDef &boiler = *comm.GetDevice(0);
  EXPECT_STREQ(boiler.GetName(), "Boiler");
  EXPECT_EQ(boiler.GetAddress(), 3);
  EXPECT_EQ(boiler.GetModelType(), 14);
  EXPECT_EQ(boiler.GetFlag(), 0);
  // The model's default blocks are gone; only the stored one is there.
  ASSERT_EQ(boiler.BlockCount(63), 1);
  auto *sp = As<AVFncBlkDef>(boiler.GetBlock(0));
  ASSERT_NE(sp, nullptr);
  EXPECT_STREQ(sp->GetName(), "SP");
  EXPECT_EQ(sp->Register, 40);
  EXPECT_EQ(sp->UseInitial, 1);
  EXPECT_FLOAT_EQ(sp->InitialValue, 21.5f);
  EXPECT_STREQ(comm.GetDevice(1)->GetName(), "Pump");
  // ReadOldDevice removes the blocks the model brings before it reads the stored count, so a
  // stored count of 0 leaves the device without blocks.
  EXPECT_EQ(comm.GetDevice(1)->BlockCount(63), 0);

  // A record of type 0 is an old project too.
  const Bytes typeZero = OneCommProject(100, port, {Device("Boiler", 3)}, 0);
  auto zero = Load(typeZero);
  EXPECT_TRUE(zero->ok);
  ASSERT_EQ(zero->data.Controllers.size(), 1u);
  EXPECT_EQ(zero->data.Controllers[0]->CommCount(), 2);
}

TEST(LegacyProject, ListProjectGivesTheDefaultControllerAndTheOldControllers) {
  OldControllerEntry old;
  old.name = "Remote plant";
  // Address 99 must not survive: ReadOldController sets the address of the controller's own device
  // to 0 after reading it.
  old.own = Device("Own", 99, {AVBlock("Local", 7)});
  OldCommEntry remoteBus;
  remoteBus.name = "remote bus";
  remoteBus.devices = {Device("Far", 12)};
  old.comms = {remoteBus};

  OldCommEntry bus;
  bus.name = "bus A";
  bus.version = 203;
  bus.devices = {Device("Room 1", 21), Device("Room 2", 22)};
  bus.port.kind = kPortSerial;
  bus.port.portName = "COM7";

  // Headers of version 202 (no stamp) and 300 (with one).
  for (uint32_t listVersion : {202u, 300u}) {
    SCOPED_TRACE(listVersion);
    // The controller entry comes first and the comm second, yet the comm ends up in
    // Controllers[0]. The default controller is appended before the list is read, and comm entries
    // go to it wherever they stand in the list.
    const Bytes file = ListProject(300, {{old, std::nullopt}, {std::nullopt, bus}}, listVersion);
    auto loaded = Load(file);
    ASSERT_TRUE(loaded->ok);
    ProjectData &data = loaded->data;
    EXPECT_STREQ(data.SavedBy, "43x");
    ASSERT_EQ(data.Controllers.size(), 2u);

    ControllerDef &hosted = *data.Controllers[0];
    EXPECT_STREQ(hosted.GetName(), "DefaultController");
    EXPECT_EQ(hosted.GetKind(), kControllerHosted);
    ASSERT_EQ(hosted.CommCount(), 2);
    CommDef &busA = *hosted.GetComm(1);
    // This name also shows that the header was read rightly: from header version 203 on, 8 stamp
    // bytes are skipped before the flag byte, and a mistake there would shift the text by 8 bytes.
    EXPECT_STREQ(busA.GetName(), "bus A");
    EXPECT_EQ(busA.GetPortSettings()->GetKind(), kPortSerial);
    EXPECT_STREQ(busA.GetPortSettings()->GetSerial()->GetPortName(), "COM7");
    ASSERT_EQ(busA.DeviceCount(), 2);
    EXPECT_STREQ(busA.GetDevice(1)->GetName(), "Room 2");
    EXPECT_EQ(busA.GetDevice(1)->GetAddress(), 22);

    ControllerDef &remote = *data.Controllers[1];
    EXPECT_STREQ(remote.GetName(), "Remote plant");
    EXPECT_EQ(remote.GetKind(), kControllerNetwork);
    EXPECT_EQ(remote.GetFlag(), 0);
    // One "InternalComm": its default device, then the controller's own one.
    ASSERT_EQ(remote.CommCount(), 2);
    CommDef &internal = *remote.GetComm(0);
    EXPECT_STREQ(internal.GetName(), "InternalComm");
    EXPECT_STREQ(remote.GetComm(1)->GetName(), "remote bus");
    ASSERT_EQ(internal.DeviceCount(), 2);
    EXPECT_STREQ(internal.GetDevice(0)->GetName(), "IO");
    DeviceDef &own = *internal.GetDevice(1);
    EXPECT_STREQ(own.GetName(), "Own");
    EXPECT_EQ(own.GetAddress(), 0);
    // ReadOldController reads its own device with internalFlag 1, while ReadDevicesInto passes 0
    // for devices on ordinary comms.
    EXPECT_EQ(own.GetFlag(), 1);
    // Searching for address 0 must find the controller's own device at index 1 and not the default
    // "IO" device before it.
    EXPECT_EQ(internal.FindDeviceIndex(0), 1);
    ASSERT_TRUE(own.FindBlock("Local"));
    ASSERT_EQ(remote.GetComm(1)->DeviceCount(), 1);
    EXPECT_STREQ(remote.GetComm(1)->GetDevice(0)->GetName(), "Far");
  }
}

TEST(LegacyProject, PortSettingsOfEveryOldVersion) {
  struct Case {
    uint32_t version;
    // The stored port number, which gives the port name only below version 102: number 2 becomes
    // "COM3", one higher than stored. From version 102 the stored name is taken and the number has
    // no effect.
    int32_t number;
    const char *portName;
    int32_t gatewayPort;
    const char *webHost;
    int32_t webPort;
    const char *webUser;
    int32_t driverId;
    bool tcp;
  };
  // Versions rise so that each step adds the fields of the next one: the gateway port at 101, the
  // port name at 102, the web-service values at 103, the driver id at 104 and the tcp byte at 105.
  // The three extra rows for 101 test the edges of the number range 0 to 11.
  const Case cases[] = {
      {100, 2, "COM3", 502, "", 8651, "", 0, false},
      {101, 2, "COM3", 1502, "", 8651, "", 0, false},
      {101, 11, "COM12", 1502, "", 8651, "", 0, false},
      {101, 12, "COM1", 1502, "", 8651, "", 0, false}, // no name for 12: the default stays
      {101, -1, "COM1", 1502, "", 8651, "", 0, false},
      {102, 2, "ttyUSB0", 1502, "", 8651, "", 0, false},
      {103, 2, "ttyUSB0", 1502, "ws.example", 8080, "op", 0, false},
      {104, 2, "ttyUSB0", 1502, "ws.example", 8080, "op", 17, false},
      {105, 2, "ttyUSB0", 1502, "ws.example", 8080, "op", 17, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    // The values set here differ from the defaults in ReadOldPortSettings, for example gateway
    // port 1502 against 502 and web port 8080 against 8651. A field read at the wrong version
    // therefore shows up as a wrong value.
    OldPort port;
    port.version = c.version;
    port.kind = kPortMeshelnet;
    port.number = c.number;
    port.gatewayHost = "gw";
    port.gatewayPort = 1502;
    port.portName = "ttyUSB0";
    port.webHost = "ws.example";
    port.webPort = 8080;
    port.webPassword = "pw";
    port.webUser = "op";
    port.driverId = 17;
    port.tcp = 1;
    RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
    {
      // The inner scope ends the top writer before the stream is read. Version 300 of this outer
      // record plays no part, because ReadOldPortSettings looks only at the version of its own
      // nested record.
      pStreamWriter top(s.get(), 0, 300);
      OldPortSettings(top, port);
    }
    pStreamReader top(s->Data(), static_cast<int32_t>(s->StreamSize()));
    // The settings are built without a parent and then copied for the parent given. With null here
    // the result still has to be a complete holder.
    RefHolder<COMMPortDef> settings = ReadOldPortSettings(top, nullptr);
    ASSERT_TRUE(settings);
    EXPECT_EQ(settings->GetKind(), kPortMeshelnet);
    EXPECT_STREQ(settings->GetSerial()->GetPortName(), c.portName);
    EXPECT_EQ(settings->GetSerial()->GetBaudRate(), 19200);
    EXPECT_EQ(settings->GetSerial()->GetTimeOut(), 500);
    EXPECT_STREQ(settings->GetMBGateway()->GetHost(), "gw");
    EXPECT_EQ(settings->GetMBGateway()->GetPort(), c.gatewayPort);
    MeshelnetDef &web = *settings->GetMeshelnet();
    EXPECT_STREQ(web.GetHost(), c.webHost);
    EXPECT_EQ(web.GetPort(), c.webPort);
    EXPECT_STREQ(web.GetUserName(), c.webUser);
    // The password arrives with version 103, like the host and the user. It has no column in the
    // table, so its expected value is worked out from the version.
    EXPECT_STREQ(web.GetPassword(), c.version >= 103 ? "pw" : "");
    EXPECT_EQ(web.GetDriverId(), c.driverId);
    EXPECT_EQ(web.GetTcp(), c.tcp);
  }
}

TEST(LegacyProject, RawTextsEndInsideTheirFields) {
  OldPort port;
  port.gatewayHost = std::string(300, 'h'); // fills all 256 bytes
  port.portName = std::string(40, 'p');     // fills all 32
  OldDev device = Device(std::string(300, 'n'), 5);
  const Bytes file = OneCommProject(201, port, {device});
  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok);
  CommDef &comm = *loaded->data.Controllers[0]->GetComm(1);
  // ReadRawText adds its own ending zero behind the 256 bytes, so a full field comes back with 256
  // characters. The tree's host field then keeps 255 of them.
  EXPECT_EQ(std::string(comm.GetPortSettings()->GetMBGateway()->GetHost()), std::string(255, 'h'));
  EXPECT_EQ(std::string(comm.GetPortSettings()->GetSerial()->GetPortName()), std::string(31, 'p'));
  // The stored name field is 265 bytes wide, wider than the 255 characters a device name keeps, so
  // here too the end is cut after reading.
  EXPECT_EQ(std::string(comm.GetDevice(0)->GetName()), std::string(255, 'n'));
}

TEST(LegacyProject, DeviceRecordsBelowAndAboveVersion105) {
  struct Case {
    uint32_t version;
    const char *name; // as stored
    const char *expected;
    bool notes;
  };
  // The table below keeps plain pointers into this string, so it must be declared first and stay
  // unchanged. Its 60 characters are more than the 40-byte name field below version 105 and fit
  // the 265-byte field from 105 on.
  const std::string longName(60, 'x');
  const Case cases[] = {
      {101, "Short", "Short", false},
      {103, "Short", "Short", false},
      {104, longName.c_str(), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", true}, // all 40 bytes
      {105, longName.c_str(), longName.c_str(), true},
      {106, "Room", "Room", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.version);
    OldDev d = Device(c.name, 9, {AVBlock("A", 1), DIBlock("D", 2)});
    d.version = c.version;
    // The model type is not a field of its own: ReadOldDevice takes it from the type of the device
    // record. Using 19 rather than the default 14 shows that it is carried over.
    d.model = 19;
    // The link records stand between the blocks and the display list. If one of them were not
    // skipped, the display list would be read from the wrong offset and the BlankDelay check below
    // would fail.
    d.links = 3;
    d.notes = "abc";
    d.display.BlankDelay = 77;
    // Entries are created up to the index asked for, so asking for entry 1 makes two entries. That
    // is why the loaded list has a count of 2 although only one has a block name.
    d.display.EnsureEntry(1);
    d.display.EntryAt(1)->BlockName = "A";
    const Bytes file = OneCommProject(200, OldPort{}, {d, Device("Next", 10)});
    auto loaded = Load(file);
    ASSERT_TRUE(loaded->ok);
    CommDef &comm = *loaded->data.Controllers[0]->GetComm(1);
    ASSERT_EQ(comm.DeviceCount(), 2);
    DeviceDef &device = *comm.GetDevice(0);
    EXPECT_STREQ(device.GetName(), c.expected);
    EXPECT_EQ(device.GetAddress(), 9);
    EXPECT_EQ(device.GetModelType(), 19);
    EXPECT_EQ(device.BlockCount(63), 2);
    EXPECT_EQ(device.GetDisplayParmList().BlankDelay, 77);
    ASSERT_EQ(device.GetDisplayParmList().Count(), 2);
    EXPECT_STREQ(device.GetDisplayParmList().EntryAt(1)->BlockName.Text(), "A");
    int32_t length = 0;
    const uint8_t *notes = device.GetAuxValue("Notes", length);
    if (c.notes) {
      ASSERT_NE(notes, nullptr);
      // The value is stored with its ending zero, so "abc" has length 4. The reader needs this
      // zero in the data, because the text is read back as a plain C string.
      EXPECT_EQ(length, 4);
      EXPECT_STREQ(reinterpret_cast<const char *>(notes), "abc");
    } else {
      EXPECT_EQ(notes, nullptr);
    }
    // The next device starts where this one's record ended.
    EXPECT_STREQ(comm.GetDevice(1)->GetName(), "Next");
  }
}

TEST(LegacyProject, DigitalInputChannelsOfModel10MoveUp) {
  struct Case {
    int32_t stored;
    int32_t model10;
  };
  // The pairs stand on both sides of each limit: 12 stays and 13 becomes 113; 112 becomes 212 and
  // 113 becomes 1013. INT_MAX stays as it is, since adding 900 would not fit in an int32_t, and
  // negative channels are left alone.
  const Case cases[] = {{5, 5},     {12, 12},     {13, 113},   {20, 120},     {112, 212},
                        {113, 1013}, {200, 1100}, {-3, -3}, {INT_MAX, INT_MAX}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.stored);
    // ReadOldDevice asks for the move only when the model is 10, so model 14 has to keep the
    // stored channel for the same input.
    for (int32_t model : {10, 14}) {
      OldDev d = Device("Dev", 1, {DIBlock("D", c.stored)});
      d.model = model;
      // An analog input on the same channel never moves.
      d.blocks.push_back([&](pStreamW &w) {
        OldCommon common;
        common.name = "A";
        OldBlock(w, kBlkAI, common, c.stored, 109, [](pStreamW &) {});
      });
      // The writer added above refers to c, which is fine because the file is written here, within
      // the same pass. The result is kept in a variable since device refers into it.
      auto loaded = Load(OneCommProject(201, OldPort{}, {d}));
      DeviceDef &device = *loaded->data.Controllers[0]->GetComm(1)->GetDevice(0);
      auto *di = As<DIFncBlkDef>(device.FindBlock("D"));
      auto *ai = As<AIFncBlkDef>(device.FindBlock("A"));
      ASSERT_TRUE(di && ai);
      EXPECT_EQ(di->Channel, model == 10 ? c.model10 : c.stored);
      EXPECT_EQ(ai->Channel, c.stored);
    }
  }
}

TEST(LegacyProject, CommonPartOfOldBlocks) {
  for (uint32_t version : {100u, 104u, 105u, 106u}) {
    SCOPED_TRACE(version);
    OldCommon c;
    c.name = "Setpoint";
    c.reg = 123;
    c.column = 4;
    c.row = 6;
    c.flag5 = 1;
    // This is the version of the common part alone. The device version 106 and the class version
    // 100 stay fixed, so a difference between passes can only come from the common part.
    c.version = version;
    c.format.Set("degC", 2, -10, 40);
    RefHolder<FncBlkDef> block = OneBlock(106, [&](pStreamW &w) {
      OldBlock(w, kBlkAV, c, std::nullopt, 100, [](pStreamW &r) {
        r.PutByte(0);
        r.PutFloat(0);
      });
    });
    ASSERT_TRUE(block);
    EXPECT_STREQ(block->GetName(), "Setpoint");
    EXPECT_EQ(block->Register, 123);
    EXPECT_EQ(block->Column, 4);
    EXPECT_EQ(block->Row, 6);
    // The byte was added in version 105, so 100 and 104 must leave Flag5 at 0 although the fixture
    // asks for 1.
    EXPECT_EQ(block->Flag5, version >= 105 ? 1 : 0);
    EXPECT_STREQ(block->Format.GetUnits(), "degC");
    EXPECT_EQ(block->Format.GetFormatIndex(), 2);
    EXPECT_FLOAT_EQ(block->Format.GetMin(), -10);
    EXPECT_FLOAT_EQ(block->Format.GetMax(), 40);
  }
}

TEST(LegacyProject, PhysicalBlocks) {
  OldCommon c;
  c.name = "T1";
  // The mask argument is the value written to the record. The loop below has a variable of the
  // same name that holds the value expected after loading.
  auto ai = [&](uint32_t version, int32_t mask) {
    return OneBlock(106, [=](pStreamW &w) {
      OldBlock(w, kBlkAI, c, 4, version, [=](pStreamW &r) {
        r.PutInt32(3);
        r.PutInt32(mask);
        r.PutDouble(-40);
        r.PutDouble(120);
        // The filter is written flat, with no nested record around it: 16 name bytes, a double,
        // two single bytes and six zeros, 32 bytes in all.
        RawText(r, "AV9", 16);
        r.PutDouble(2.5);
        r.PutByte(1);
        r.PutByte(1);
        Zeros(r, 6);
      });
    });
  };
  // Both passes store 0x1FF. Before class version 109 the block has to load with 0x3FF, one bit
  // (0x200) more; from 109 on the stored mask is kept.
  for (auto [version, mask] : {std::pair{108u, 0x3FF}, std::pair{109u, 0x1FF}}) {
    SCOPED_TRACE(version);
    auto *block = As<AIFncBlkDef>(ai(version, 0x1FF));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->Channel, 4);
    EXPECT_EQ(block->InputKind, 3);
    EXPECT_EQ(block->KindMask, mask);
    EXPECT_EQ(block->InputLo, -40);
    EXPECT_EQ(block->InputHi, 120);
    EXPECT_STREQ(block->Filter.Source.Text(), "AV9");
    EXPECT_EQ(block->Filter.Value, 2.5);
    EXPECT_EQ(block->Filter.Dyn, 1);
    EXPECT_EQ(block->Filter.Edge, 1);
  }

  auto *ao = As<AOFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkAO, c, 2, 100, [](pStreamW &r) {
      NameRecord(r, "PID1");
      r.PutDouble(5);
      r.PutDouble(95);
      r.PutInt32(1); // no output kind in old records
    });
  }));
  ASSERT_NE(ao, nullptr);
  EXPECT_STREQ(ao->Source.Text(), "PID1");
  EXPECT_EQ(ao->OutputLo, 5);
  EXPECT_EQ(ao->OutputHi, 95);
  // The stored number 1 must not become the output kind, which stays 0.
  EXPECT_EQ(ao->OutputKind, 0);
  EXPECT_EQ(ao->Channel, 2);

  for (auto [version, normallyOpen] : {std::pair{102u, 1}, std::pair{103u, 0}}) {
    // The capture names version again because C++17 does not let a lambda capture a structured
    // binding directly.
    auto *di = As<DIFncBlkDef>(OneBlock(106, [&, version = version](pStreamW &w) {
      OldBlock(w, kBlkDI, c, 7, version, [](pStreamW &r) { r.PutInt32(0); });
    }));
    ASSERT_NE(di, nullptr);
    EXPECT_EQ(di->NormallyOpen, normallyOpen) << version;
  }

  auto *dout = As<DOFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkDO, c, 1, 100, [](pStreamW &r) { NameRecord(r, "TST1"); });
  }));
  ASSERT_NE(dout, nullptr);
  EXPECT_STREQ(dout->Source.Text(), "TST1");

  // The display keeps its fixed name and has no channel record.
  auto *dsp = As<DSPFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkDSP, c, std::nullopt, 100, [](pStreamW &r) { NameRecord(r, "AV1"); });
  }));
  ASSERT_NE(dsp, nullptr);
  EXPECT_STREQ(dsp->GetName(), "LCD");
  EXPECT_EQ(dsp->Channel, -1);
  EXPECT_STREQ(dsp->Source.Text(), "AV1");

  // The motion sensor's rates come with device records of version 102.
  for (auto [deviceVersion, movement] : {std::pair{101u, 5.0}, std::pair{102u, 7.5}}) {
    // The bytes are the same in both passes and only the device version differs. At 101 the class
    // part is left unread, so the rates stay at 5.0 and 0.1; at 102 the stored 7.5 and 0.25 are
    // taken.
    auto *pir = As<PIRFncBlkDef>(OneBlock(deviceVersion, [&](pStreamW &w) {
      OldBlock(w, kBlkPIR, c, std::nullopt, 100, [](pStreamW &r) {
        r.PutDouble(7.5);
        r.PutDouble(0.25);
      });
    }));
    ASSERT_NE(pir, nullptr);
    EXPECT_EQ(pir->MovementRate, movement) << deviceVersion;
    EXPECT_EQ(pir->StillRate, deviceVersion >= 102 ? 0.25 : 0.1);
  }
}

TEST(LegacyProject, ValueAndTableBlocks) {
  OldCommon c;
  c.name = "V";
  auto *dv = As<DVFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkDV, c, std::nullopt, 100, [](pStreamW &r) {
      r.PutByte(1);
      r.PutByte(1);
    });
  }));
  ASSERT_NE(dv, nullptr);
  EXPECT_EQ(dv->UseInitial, 1);
  EXPECT_EQ(dv->InitialOn, 1);

  // Both formula types share one stored layout and one base class. The test goes through the base
  // class and checks the type code separately, so that neither is loaded as the other.
  for (int32_t code : {kBlkFX, kBlkFXD}) {
    auto block = OneBlock(106, [&](pStreamW &w) {
      OldBlock(w, code, c, std::nullopt, 111, [](pStreamW &r) {
        RawText(r, "AI1*2+AV3", 1024);
        r.PutByte(1); // not a non-volatile flag in old records
      });
    });
    auto *fx = dynamic_cast<FormulaFncBlkDef *>(block.get());
    ASSERT_NE(fx, nullptr);
    EXPECT_EQ(block->GetType(), code);
    EXPECT_STREQ(fx->GetFormula(), "AI1*2+AV3");
    EXPECT_EQ(fx->NonVolatile, 0);
  }

  auto *ctr = As<CTRFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkCTR, c, std::nullopt, 126, [](pStreamW &r) {
      NameRecord(r, "DI1");
      NameRecord(r, "DI2");
      r.PutInt32(1);
      r.PutInt32(2);
      r.PutByte(1);
    });
  }));
  ASSERT_NE(ctr, nullptr);
  EXPECT_STREQ(ctr->Count.Text(), "DI1");
  EXPECT_STREQ(ctr->Reset.Text(), "DI2");
  EXPECT_EQ(ctr->CountEdge, 1);
  EXPECT_EQ(ctr->ResetEdge, 2);
  // The last byte written above is 1, yet the flag stays 0: as with the formula blocks, that byte
  // is not taken as the non-volatile flag.
  EXPECT_EQ(ctr->NonVolatile, 0);

  auto *sys = As<SYSFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkSYS, c, std::nullopt, 100, [](pStreamW &r) { r.PutInt32(7); });
  }));
  ASSERT_NE(sys, nullptr);
  EXPECT_EQ(sys->SysIndex, 7);

  auto *rtc = As<RTCFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkRTC, c, std::nullopt, 100, [](pStreamW &r) { r.PutInt32(6); });
  }));
  ASSERT_NE(rtc, nullptr);
  EXPECT_EQ(rtc->Field, 6);

  auto *tbl = As<TBLFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkTBL, c, std::nullopt, 100, [](pStreamW &r) {
      NameRecord(r, "AI2");
      // The points are a nested record: a count, then input and output floats in pairs. The four
      // floats therefore mean the points (0, 1) and (10, 100).
      pStreamWChild table(r, 1005, 101);
      table.PutInt32(2);
      for (float f : {0.f, 1.f, 10.f, 100.f})
        table.PutFloat(f);
    });
  }));
  ASSERT_NE(tbl, nullptr);
  EXPECT_STREQ(tbl->Input.Text(), "AI2");
  ASSERT_EQ(tbl->Points.Points.size(), 2u);
  EXPECT_EQ(tbl->Points.Points[1].Output, 100.f);
  // The file holds only numbers, so this text is made while loading: six decimals, a comma and two
  // spaces between the values, and a line end after the last point too.
  EXPECT_EQ(tbl->Points.Text, "0.000000,  1.000000\r\n10.000000,  100.000000\r\n");

  // From here on c is changed for the TXT and WFV blocks below. Their writers refer to c and run
  // inside OneBlock, so they write this format.
  c.format.Set("", 0, 0, 100);
  auto *txt = As<TXTFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkTXT, c, std::nullopt, 100, [](pStreamW &r) {
      OldInput(r, "AI3", 0, 1);
      pStreamWChild table(r, 1005, 101);
      table.PutInt32(2);
      table.PutFloat(0);
      RawText(table, "Off", 256);
      table.PutFloat(1);
      RawText(table, "Heat", 256);
    });
  }));
  ASSERT_NE(txt, nullptr);
  EXPECT_STREQ(txt->Input.Source.Text(), "AI3");
  EXPECT_EQ(txt->Input.Dyn, 1);
  EXPECT_EQ(txt->Texts.Text, "0.000000,  Off\r\n1.000000,  Heat\r\n");
  // The states of the format come from the text table: two entries give two states, in stored
  // order.
  ASSERT_EQ(txt->Format.GetStates().size(), 2u);
  EXPECT_STREQ(txt->Format.GetStates()[1].name, "Heat");

  auto *wfv = As<WFVFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkWFV, c, std::nullopt, 111, [](pStreamW &r) {
      r.PutInt32(2);
      RawText(r, "Oslo", 64);
      r.PutInt32(3);
      r.PutByte(1);
    });
  }));
  ASSERT_NE(wfv, nullptr);
  EXPECT_EQ(wfv->Parameter, 2);
  EXPECT_STREQ(wfv->Location, "Oslo");
  EXPECT_EQ(wfv->Day, 3);
  // The last byte written is 1, but at class version 111 it must not be taken as the option.
  EXPECT_EQ(wfv->Option, 0); // the option came with version 112
}

TEST(LegacyProject, ClockBlockEntries) {
  OldCommon c;
  c.name = "CLK1";
  auto *clk = As<CLKFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkCLK, c, std::nullopt, 100, [](pStreamW &r) {
      for (int entry = 0; entry < 7; ++entry) {
        // One entry takes 148 bytes: seven day bytes, one reserved byte, then the schedule from
        // offset 8. Within the schedule the slots come first, the changed byte is at 130, a
        // reserved byte at 131, and the two numbers at 132 and 136.
        uint8_t raw[148] = {};
        raw[entry] = 1;             // one day per entry
        raw[7] = 0xEE;              // reserved
        // Each entry gets a different slot, from 36 for the first to 42 for the last, so entries
        // read in the wrong order or at a wrong offset are noticed.
        raw[8 + 36 + entry] = 1;    // slot 36 + entry on
        raw[8 + 130] = 1;           // changed
        raw[8 + 131] = 0xEE;        // reserved
        raw[8 + 132] = 40;          // anchor
        raw[8 + 136] = 44;          // edge
        r.Write(raw, sizeof raw);
      }
    });
  }));
  ASSERT_NE(clk, nullptr);
  for (int entry = 0; entry < 7; ++entry) {
    SCOPED_TRACE(entry);
    const ClockEntry &e = clk->Entries[entry];
    for (int day = 0; day < 7; ++day)
      EXPECT_EQ(e.Days[day], day == entry ? 1 : 0);
    // Exactly one slot may be on. The reserved bytes and the two numbers hold values other than
    // zero, so reading any of them as slots would raise this count.
    EXPECT_EQ(e.Schedule.OnCount(), 1);
    EXPECT_EQ(e.Schedule.Slot(36 + entry), 1);
    EXPECT_EQ(e.Schedule.Changed(), 1);
  }
  // A record cut inside the third entry keeps the rest empty.
  auto *cut = As<CLKFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkCLK, c, std::nullopt, 100, [](pStreamW &r) {
      // Two whole entries of 148 bytes and 20 bytes of the third make 316 bytes.
      uint8_t raw[148 * 2 + 20] = {};
      raw[0] = 1;
      raw[148 + 1] = 1;
      r.Write(raw, sizeof raw);
    });
  }));
  ASSERT_NE(cut, nullptr);
  EXPECT_EQ(cut->Entries[1].Days[1], 1);
  EXPECT_EQ(cut->Entries[2].Days[0], 0);
}

TEST(LegacyProject, ControlBlocksReadAsTodaysRecords) {
  OldCommon c;
  c.name = "B";
  // Two-input blocks of class version 103 hold two names: both inputs linked.
  for (int32_t code : {kBlkAND, kBlkOR, kBlkSELD}) {
    SCOPED_TRACE(code);
    auto block = OneBlock(106, [&](pStreamW &w) {
      OldBlock(w, code, c, std::nullopt, 103, [](pStreamW &r) {
        NameRecord(r, "A1");
        NameRecord(r, "B1");
      });
    });
    ASSERT_TRUE(block);
    EXPECT_EQ(block->GetType(), code);
    EXPECT_STREQ(block->GetName(), "B");
    const BlkInput *a = nullptr;
    const BlkInput *b = nullptr;
    // AND and OR blocks share the gate base class, while SELD has its own class with inputs of the
    // same names. The pointers gathered here let one set of checks serve all three; they stay
    // usable because OneBlock keeps the blocks alive.
    if (auto *gate = dynamic_cast<GateFncBlkDef *>(block.get())) {
      a = &gate->InputA;
      b = &gate->InputB;
    } else if (auto *seld = dynamic_cast<SELDFncBlkDef *>(block.get())) {
      a = &seld->InputA;
      b = &seld->InputB;
    }
    ASSERT_TRUE(a && b);
    EXPECT_STREQ(a->Source.Text(), "A1");
    EXPECT_STREQ(b->Source.Text(), "B1");
    // A bare name record says nothing about being linked, so the reader has to mark the input
    // itself. Without that the name would be there but the input would count as a fixed value.
    EXPECT_TRUE(a->IsLinked());
    EXPECT_TRUE(b->IsLinked());
  }

  // PID of class version 103: no ramp fields, the action from an i32.
  auto *pid = As<PIDFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkPID, c, std::nullopt, 103, [](pStreamW &r) {
      OldInput(r, "AI1", 0, 1);
      OldInput(r, "AV1", 0, 1);
      OldInput(r, "", 2, 0);
      OldInput(r, "", 0.5, 0);
      OldInput(r, "", 0, 0);
      OldInput(r, "", 1.5, 0);
      // The action is a plain number here but an input in today's block, so it must arrive as the
      // value of that input.
      r.PutInt32(1);
    });
  }));
  ASSERT_NE(pid, nullptr);
  EXPECT_STREQ(pid->PV.Source.Text(), "AI1");
  EXPECT_EQ(pid->Proportional.Value, 2);
  EXPECT_EQ(pid->DeadbandUp.Value, 1.5);
  EXPECT_EQ(pid->Action.Value, 1);
  // Version 103 stores no ramp fields, so the rate keeps the block's default of 100.
  EXPECT_EQ(pid->RampRate.Value, 100);

  // PUL of version 103 names its input.
  auto *pul = As<PULFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkPUL, c, std::nullopt, 103, [](pStreamW &r) {
      NameRecord(r, "DI4");
      OldInput(r, "", 30, 0);
      r.PutInt32(1);
      r.PutInt32(2);
    });
  }));
  ASSERT_NE(pul, nullptr);
  EXPECT_STREQ(pul->Input.Source.Text(), "DI4");
  EXPECT_TRUE(pul->Input.IsLinked());
  EXPECT_EQ(pul->PulseWidth.Value, 30);
  EXPECT_EQ(pul->Slope, 1);
  EXPECT_EQ(pul->Shape, 2);

  // TST of version 109: one dead band for both ways.
  auto *tst = As<TSTFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkTST, c, std::nullopt, 109, [](pStreamW &r) {
      OldInput(r, "AI1", 0, 1);
      OldInput(r, "", 20, 0);
      // The only dead band in the record, 0.75, is checked below as DeadbandOff. The input after
      // it, with value 5, is something else and must not end up there.
      OldInput(r, "", 0.75, 0);
      OldInput(r, "", 5, 0);
      r.PutInt32(0);
      r.PutInt32(1);
    });
  }));
  ASSERT_NE(tst, nullptr);
  EXPECT_EQ(tst->SetPoint.Value, 20);
  EXPECT_EQ(tst->DeadbandOff.Value, 0.75);
  EXPECT_EQ(tst->Action.Value, 0);
  EXPECT_EQ(tst->OutputEdge, 1);

  auto *dly = As<DLYFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkDLY, c, std::nullopt, 105, [](pStreamW &r) {
      OldInput(r, "DI1", 0, 1);
      OldInput(r, "", 3, 0);
      OldInput(r, "", 4, 0);
      r.PutInt32(1);
    });
  }));
  ASSERT_NE(dly, nullptr);
  EXPECT_STREQ(dly->Input.Source.Text(), "DI1");
  EXPECT_EQ(dly->OnDelay.Value, 3);
  EXPECT_EQ(dly->OffDelay.Value, 4);
  EXPECT_EQ(dly->OutputEdge, 1);

  auto *scan = As<SCANFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkSCAN, c, std::nullopt, 107, [](pStreamW &r) { OldInput(r, "DV1", 0, 1); });
  }));
  ASSERT_NE(scan, nullptr);
  EXPECT_STREQ(scan->Input.Source.Text(), "DV1");
  // The record holds the input only, so the pause is the block's default of 2.0.
  EXPECT_EQ(scan->ScanPause.Value, 2.0);

  auto *rav = As<RAVFncBlkDef>(OneBlock(106, [&](pStreamW &w) {
    OldBlock(w, kBlkRAV, c, std::nullopt, 110, [](pStreamW &r) {
      {
        // The source and the unit are nested records, each in its own scope, so that one is ended
        // before the next input is written beside it in r.
        pStreamWChild source(r, 1004, 106);
        RawText(source, "bus", 32);
        source.PutInt32(12);
        source.PutInt32(0);
        source.PutInt32(40);
        NameRecord(source, "AV7");
      }
      OldInput(r, "", 3, 0);
      {
        pStreamWChild unit(r, 1006, 100);
        unit.PutInt32(1);
      }
      OldInput(r, "", -1, 0);
    });
  }));
  ASSERT_NE(rav, nullptr);
  EXPECT_STREQ(rav->Source.Comm, "bus");
  EXPECT_EQ(rav->Source.DevAddr, 12);
  EXPECT_STREQ(rav->Source.Name.Text(), "AV7");
  EXPECT_EQ(rav->TimeOut.Value, 3);
  EXPECT_EQ(rav->Default.Value, -1);

  // SEL carries its class part from device records of version 103 on.
  for (uint32_t deviceVersion : {102u, 103u}) {
    auto *sel = As<SELFncBlkDef>(OneBlock(deviceVersion, [&](pStreamW &w) {
      OldBlock(w, kBlkSEL, c, std::nullopt, 110, [](pStreamW &r) {
        OldInput(r, "AV1", 0, 1);
        OldInput(r, "AV2", 0, 1);
        NameRecord(r, "DI1");
        r.PutInt32(1);
      });
    }));
    ASSERT_NE(sel, nullptr);
    // With device version 102 the class part is passed over although its bytes are there: the
    // selector stays empty and the input keeps the "none" source.
    EXPECT_STREQ(sel->Selector.Text(), deviceVersion >= 103 ? "DI1" : "");
    EXPECT_STREQ(sel->InputA.Source.Text(), deviceVersion >= 103 ? "AV1" : kNoneSource);
  }
}

TEST(LegacyProject, RecordsWithoutABlockAreSkipped) {
  OldCommon c;
  c.name = "X";
  // These codes have no block, up to the largest 32-bit value, which turns into -1 in the cast
  // below.
  for (uint32_t code : {0u, 26u, 33u, 40u, 1000u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(code);
    EXPECT_FALSE(OneBlock(106, [&](pStreamW &w) {
      OldBlock(w, static_cast<int32_t>(code), c, std::nullopt, 100, [](pStreamW &r) { r.PutInt32(1); });
    }));
  }
  Writer snapshot = [](pStreamW &w) {
    OldCommon s;
    s.name = "SNP1";
    OldBlock(w, kBlkSNP, s, std::nullopt, 100, [](pStreamW &r) { r.PutInt32(10); });
  };
  Writer unknown = [](pStreamW &w) {
    OldCommon s;
    s.name = "NEW";
    OldBlock(w, 40, s, std::nullopt, 100, [](pStreamW &r) { r.PutInt32(10); });
  };
  // The two records without a block stand between two good ones. ReadOldBlock has to read past
  // them completely, otherwise "B" would start at the wrong offset. They still count among the
  // four stored blocks, but only two are added to the device.
  auto loaded = Load(OneCommProject(201, OldPort{}, {Device("D", 1, {AVBlock("A", 1), snapshot, unknown,
                                                                    DIBlock("B", 3)})}));
  DeviceDef &device = *loaded->data.Controllers[0]->GetComm(1)->GetDevice(0);
  EXPECT_EQ(device.BlockCount(63), 2);
  EXPECT_TRUE(device.FindBlock("A"));
  EXPECT_TRUE(device.FindBlock("B"));
}

TEST(LegacyProject, SavesAsTheCurrentFormatWithoutOldSecrets) {
  OldControllerEntry old;
  old.name = "Remote";
  old.password = "ctl-secret";
  old.own = Device("Own", 5);
  OldCommEntry bus;
  bus.name = "bus";
  bus.devices = {Device("Room", 3, {AVBlock("SP", 10), DIBlock("Door", 20)})};
  // Model 10 makes the first load move the "Door" channel from 20 to 120, which the second load
  // then checks.
  bus.devices[0].model = 10;
  // 706 is the highest version the legacy readers handle.
  const Bytes file = ListProject(706, {{std::nullopt, bus}, {old, std::nullopt}});
  auto loaded = Load(file);
  ASSERT_TRUE(loaded->ok);
  const Bytes image = SavedProjectBytes(loaded->data);
  // An empty image would let the two searches below succeed without proving anything.
  ASSERT_FALSE(image.empty());
  const std::string text(image.begin(), image.end());
  EXPECT_EQ(text.find("ctl-secret"), std::string::npos);
  EXPECT_EQ(text.find("controller notes"), std::string::npos);

  auto again = Load(image);
  ASSERT_TRUE(again->ok);
  // Loading set this text to "43x", and saving writes the current one. Seeing the new text shows
  // that the second load took the path for the current format.
  EXPECT_STREQ(again->data.SavedBy, "V636");
  ASSERT_EQ(again->data.Controllers.size(), 2u);
  DeviceDef &room = *again->data.Controllers[0]->GetComm(1)->GetDevice(0);
  // The channel may be moved only once. If the second load moved it again, 120 would become 1020.
  EXPECT_EQ(As<DIFncBlkDef>(room.FindBlock("Door"))->Channel, 120);
  // Saving the reloaded tree must give the same bytes, so nothing is lost or altered between
  // saving and loading the current format.
  EXPECT_EQ(SavedProjectBytes(again->data), image);
}

TEST(LegacyProject, ImpossibleCountsAndCutFilesLoadWhatIsThere) {
  // Counts far beyond the bytes present end with the bytes.
  OldDev big = Device("Big", 1, {AVBlock("A", 1)});
  // The count asks for far more blocks than are stored, so the loop goes on into the bytes after
  // the one block until too few are left or nothing more is read. Those bytes must not yield a
  // further block.
  big.blockCount = INT_MAX;
  auto loaded = Load(OneCommProject(201, OldPort{}, {big}));
  ASSERT_TRUE(loaded->ok);
  EXPECT_EQ(loaded->data.Controllers[0]->GetComm(1)->GetDevice(0)->BlockCount(63), 1);

  OldCommEntry bus;
  bus.name = "bus";
  bus.devices = {Device("Room", 3)};
  for (int32_t count : {INT_MAX, -5, 0}) {
    auto list = Load(ListProject(300, {{std::nullopt, bus}}, 300, count));
    ASSERT_TRUE(list->ok);
    // With a count of 0 or -5 the loop does not run and only "InternalComm" is there. With INT_MAX
    // the one stored comm is read and the loop then ends with the bytes.
    EXPECT_EQ(list->data.Controllers[0]->CommCount(), count > 0 ? 2 : 1) << count;
  }

  // Every cut of a full file that leaves some body loads as far as it goes
  // and saves.
  OldControllerEntry old;
  old.name = "Remote";
  old.own = Device("Own", 5, {AVBlock("A", 1)});
  // This copies bus before the next line gives its device blocks, so the remote controller's comm
  // has a device without blocks and the default controller's comm one with two.
  old.comms = {bus};
  bus.devices[0].blocks = {AVBlock("SP", 10), DIBlock("Door", 20)};
  const Bytes file = ListProject(300, {{std::nullopt, bus}, {old, std::nullopt}});
  // The first cut keeps just the header of the top record; later ones are 37 bytes apart and so
  // end at many different places inside nested records.
  for (size_t cut = kRecordHeaderSize; cut < file.size(); cut += 37) {
    Bytes bytes(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    // The top record's length must fit what is left for the reader to see it.
    const auto length = static_cast<int32_t>(cut - kRecordHeaderSize);
    // The length stands at byte 8 of the record header and counts the body only, so a cut 37 bytes
    // after the header gets length 37. Nested records keep their old lengths and may claim more
    // than is left, which is what the readers have to cope with.
    std::memcpy(bytes.data() + 8, &length, 4);
    auto part = Load(bytes);
    // A record without a body is no project at all.
    if (cut == kRecordHeaderSize) {
      EXPECT_FALSE(part->ok);
      continue;
    }
    ASSERT_TRUE(part->ok) << cut;
    EXPECT_FALSE(SavedProjectBytes(part->data).empty());
  }
  // Flipped bytes inside a whole record never take the reader outside it.
  for (size_t at = kRecordHeaderSize; at < file.size(); at += 53) {
    Bytes bytes = file;
    bytes[at] ^= 0xA5;
    auto part = Load(bytes);
    // Altered bytes may change names, counts and kinds, so only the success of the load is
    // checked, not the content.
    EXPECT_TRUE(part->ok);
  }
}

TEST(LegacyProject, NewerTypeZeroRecordsAreNoProject) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(64));
  { pStreamWriter top(s.get(), 0, 707); }
  // The record is of type 0 like an old project, but its version 707 is one above
  // kLastLegacyProjectVersion, so it must be refused with the message checked below.
  const Bytes bytes(s->Data(), s->Data() + s->StreamSize());
  auto loaded = Load(bytes);
  EXPECT_FALSE(loaded->ok);
  EXPECT_STREQ(loaded->error, "File is not a Quillon Project file");
}

namespace {

// A file that cannot be opened gives an empty result, and the test then fails at its check of the
// load, not here.
Bytes ReadFile(const std::string &path) {
  Bytes bytes;
  if (FILE *f = std::fopen(path.c_str(), "rb")) {
    uint8_t chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
      bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(f);
  }
  return bytes;
}

} // namespace

TEST(LegacyProject, FilesWrittenByPythonLoad) {
  // Without Python the test is skipped rather than failed. The script writes the layouts on its
  // own, so an error shared by the C++ fixtures and the readers would show up here.
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  ASSERT_TRUE(RunPeer("python3 " QUILLON_TESTDATA_DIR "/records/make_legacy_project.py " + folder.Path()));

  // The file name is joined straight onto the folder path, so the path has to end with a
  // separator.
  auto one = Load(ReadFile(folder.Path() + "one_comm_201.prj"));
  ASSERT_TRUE(one->ok);
  ASSERT_EQ(one->data.Controllers.size(), 1u);
  CommDef &comm = *one->data.Controllers[0]->GetComm(1);
  EXPECT_STREQ(comm.GetName(), "comm");
  EXPECT_EQ(comm.GetPortSettings()->GetKind(), kPortMBGateway);
  EXPECT_STREQ(comm.GetPortSettings()->GetMBGateway()->GetHost(), "10.1.2.3");
  EXPECT_EQ(comm.GetPortSettings()->GetMBGateway()->GetPort(), 5020);
  EXPECT_STREQ(comm.GetPortSettings()->GetSerial()->GetPortName(), "COM3");
  ASSERT_EQ(comm.DeviceCount(), 2);
  DeviceDef &boiler = *comm.GetDevice(0);
  EXPECT_STREQ(boiler.GetName(), "Boiler");
  EXPECT_EQ(As<AVFncBlkDef>(boiler.FindBlock("SP"))->InitialValue, 21.5f);
  EXPECT_EQ(As<DIFncBlkDef>(boiler.FindBlock("Door"))->Channel, 4);
  int32_t length = 0;
  EXPECT_STREQ(reinterpret_cast<const char *>(boiler.GetAuxValue("Notes", length)), "abc");
  DeviceDef &pump = *comm.GetDevice(1);
  EXPECT_EQ(pump.GetModelType(), 10);
  // This device is of model 10, so its channels are the moved ones: 120 comes from a stored 20,
  // 1100 from 200, and 5 is too low to move.
  EXPECT_EQ(As<DIFncBlkDef>(pump.FindBlock("Run"))->Channel, 120);
  EXPECT_EQ(As<DIFncBlkDef>(pump.FindBlock("Alarm"))->Channel, 1100);
  EXPECT_EQ(As<DIFncBlkDef>(pump.FindBlock("Low"))->Channel, 5);

  // Both files must give the same tree. They differ in the project version in their names, 300 and
  // the last legacy one, 706.
  for (const char *name : {"list_300.prj", "list_706.prj"}) {
    SCOPED_TRACE(name);
    auto list = Load(ReadFile(folder.Path() + name));
    ASSERT_TRUE(list->ok);
    ASSERT_EQ(list->data.Controllers.size(), 2u);
    ControllerDef &hosted = *list->data.Controllers[0];
    ASSERT_EQ(hosted.CommCount(), 2);
    CommDef &bus = *hosted.GetComm(1);
    EXPECT_STREQ(bus.GetName(), "bus A");
    EXPECT_STREQ(bus.GetPortSettings()->GetSerial()->GetPortName(), "COM7");
    ASSERT_EQ(bus.DeviceCount(), 1);
    auto *both = As<ANDFncBlkDef>(bus.GetDevice(0)->FindBlock("Both"));
    ASSERT_NE(both, nullptr);
    EXPECT_STREQ(both->InputA.Source.Text(), "A1");
    // The gate's second input counts as linked here as well, as in the test of the two-name blocks
    // above.
    EXPECT_TRUE(both->InputB.IsLinked());

    ControllerDef &remote = *list->data.Controllers[1];
    EXPECT_STREQ(remote.GetName(), "Remote plant");
    EXPECT_EQ(remote.GetKind(), kControllerNetwork);
    ASSERT_EQ(remote.CommCount(), 2);
    CommDef &internal = *remote.GetComm(0);
    ASSERT_EQ(internal.DeviceCount(), 2);
    EXPECT_STREQ(internal.GetDevice(1)->GetName(), "Own");
    EXPECT_EQ(internal.GetDevice(1)->GetAddress(), 0);
    CommDef &far = *remote.GetComm(1);
    EXPECT_STREQ(far.GetName(), "remote bus");
    MeshelnetDef &web = *far.GetPortSettings()->GetMeshelnet();
    EXPECT_STREQ(web.GetHost(), "ws.example");
    EXPECT_EQ(web.GetPort(), 8080);
    EXPECT_STREQ(web.GetUserName(), "op");
    EXPECT_EQ(web.GetDriverId(), 3);
    EXPECT_TRUE(web.GetTcp());
    ASSERT_EQ(far.DeviceCount(), 1);
    EXPECT_STREQ(far.GetDevice(0)->GetName(), "Far");

    // The Python files are also saved in the current format, to check that the old controller
    // password does not reach the new file.
    const Bytes image = SavedProjectBytes(list->data);
    const std::string text(image.begin(), image.end());
    EXPECT_EQ(text.find("ctl-secret"), std::string::npos);
  }
}
