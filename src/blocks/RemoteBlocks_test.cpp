// The remote value and e-mail blocks (RAV, RDV, WAV, WDV, EM) and the remote
// source record.
#include "base/MsgBase.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/vlString.h"
#include "blocks/BlockFixtures_test.h"
#include "blocks/EMFncBlkDef.h"
#include "blocks/FixedText.h"
#include "blocks/FncBlkFactory.h"
#include "blocks/RVFncBlkDef.h"
#include "blocks/RemoteSource.h"
#include "blocks/WRVFncBlkDef.h"
#include "defs/PointRef.h"
#include "defs/Cord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

using namespace blockfixtures;

// Wraps the bytes in a parent stream, in which Read finds the source record as a child. The
// transport given here is what the source holds before the read, so it shows through when the
// record is empty or stops early.
RemoteSource ReadSource(const Bytes &bytes, int32_t transport = RemoteSource::kQuillonRS485) {
  RemoteSource source(transport);
  pStreamReader parent(bytes.data(), static_cast<int32_t>(bytes.size()));
  source.Read(parent);
  return source;
}

// Gives the ports, JsonItemOn and CloudConnect values other than their defaults (502 for 5002,
// 8883 for 1883, 1 for 0), so that a field lost on the way through a record is noticed. The
// password text is also what the log test searches for.
void FillSource(RemoteSource &s) {
  s.FuncCode = 4;
  SetFixedText(s.Comm, "COM3");
  s.DevAddr = 17;
  s.Name = "AV9";
  s.Transport = RemoteSource::kMqtt;
  s.Register = 40012;
  s.DropScanOnError = 1;
  SetFixedText(s.IP, "192.0.2.10");
  SetFixedText(s.ExtraText, "extra");
  s.TcpPort = 502;
  s.JsonItemOn = 1;
  SetFixedText(s.Broker, "broker.example");
  s.MqttPort = 8883;
  SetFixedText(s.Username, "user");
  SetFixedText(s.Password, "s3cret-pw");
  SetFixedText(s.Topic, "site/temp");
  SetFixedText(s.JsonItem, "value");
  s.CloudConnect = 1;
}

// A remote-source record as a writer of the given version left it, the
// fields in the order and from the versions of its layout.
Bytes SourceRecord(uint32_t v) {
  return InParent([v](pStreamW &parent) {
    pStreamWChild r(parent, 1004, v);
    char comm[32] = "COM3";
    // The comm name takes a fixed 32 bytes with no length in front, unlike the texts written with
    // PutString further down.
    r.Write(comm, 32);
    r.PutInt32(17);    // DevAddr
    r.PutInt32(3);     // Transport
    r.PutInt32(40012); // Register
    Name16("AV9").Write(r);
    if (v > 106)
      r.PutInt32(4); // FuncCode
    if (v >= 123)
      r.PutByte(1); // DropScanOnError
    if (v >= 124) {
      r.PutString("192.0.2.10");
      r.PutInt32(502);
      r.PutString("extra");
    }
    if (v >= 125) {
      // The password comes before the user name. Both are plain strings, so swapping them would
      // still parse but would put each text in the other's field.
      r.PutString("broker.example");
      r.PutString("s3cret-pw");
      r.PutString("user");
      r.PutString("site/temp");
      r.PutString("value");
      r.PutInt32(8883);
      // Written as 0 because a record without this field reads back as 1; the two cases can then
      // be told apart.
      r.PutInt32(0); // JsonItemOn
    }
    if (v >= 126)
      r.PutByte(1); // CloudConnect
  });
}

// Creates each remote block through the factory, stores it, reads it back and stores it again.
// Comparing the two byte strings covers the stored fields without naming them one by one.
TEST(RemoteBlocksTest, CreatedBlocksWriteReadAndWriteTheSameBytes) {
  struct Case {
    int32_t code;
    uint32_t classType;
    int32_t transport;
  };
  // The e-mail block has no remote source: both casts below give null for it, so its transport of
  // -1 is not compared with anything.
  for (const Case &c : {Case{kBlkRAV, 1114, 0}, Case{kBlkRDV, 1114, 0}, Case{kBlkWAV, 1136, 1},
                        Case{kBlkWDV, 1136, 1}, Case{kBlkEM, 1138, -1}}) {
    SCOPED_TRACE(c.code);
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(c.code, "R1", 0));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->GetType(), c.code);
    EXPECT_EQ(block->Format.GetMax(), 100); // the remote blocks all start as RAV does
    if (auto *rv = dynamic_cast<RVFncBlkDef *>(block.get())) {
      EXPECT_EQ(rv->Source.Transport, c.transport);
    }
    if (auto *wrv = dynamic_cast<WRVFncBlkDef *>(block.get())) {
      EXPECT_EQ(wrv->Source.Transport, c.transport);
    }

    const Bytes once = Stored(*block);
    auto back = Read(once);
    const FncBlkDef &got = *back, &made = *block;
    // RAV and RDV share class type 1114, so the class record alone can't tell them apart. Through
    // the references typeid gives the dynamic type, which fails here if the reader builds the
    // wrong one of the two.
    EXPECT_EQ(typeid(got), typeid(made));
    EXPECT_EQ(Stored(*back), once);

    pStreamReader parent(once.data(), static_cast<int32_t>(once.size()));
    pStreamReader outer(&parent);
    uint32_t classType = 0, classVersion = 0;
    // Walks the children of the block record until an empty one marks the end. The class record is
    // written after the base part, so the last type and version kept are the ones to check.
    for (;;) {
      pStreamReader child(&outer);
      if (child.IsEmpty())
        break;
      classType = child.Type();
      classVersion = child.Version();
    }
    EXPECT_EQ(classType, c.classType);
    EXPECT_EQ(classVersion, 126u);
  }

  RAVFncBlkDef rav("RAV1");
  EXPECT_EQ(rav.TimeOut.Value, 1.0);
  EXPECT_EQ(rav.TimeOut.Unit, BlkTimeInput::kMinutes);
  EXPECT_EQ(rav.TimeOut.Dyn, 0);
  EXPECT_STREQ(rav.Default.Source.Text(), "--none--");
  EXPECT_EQ(rav.Source.TcpPort, 5002);
  EXPECT_EQ(rav.Source.MqttPort, 1883);
  EXPECT_EQ(rav.Source.JsonItemOn, 0);
  WDVFncBlkDef wdv("WDV1");
  EXPECT_TRUE(wdv.Input.IsLinked());
  EXPECT_TRUE(wdv.ScanOn.IsLinked());
  EXPECT_EQ(wdv.Threshold.Value, 0.1);
  EXPECT_EQ(wdv.Rate.Value, 10.0);
  EXPECT_EQ(wdv.Rate.Unit, BlkTimeInput::kSeconds);
}

// Reads a record of each layout version into a source that already holds other values, and checks
// that the fields a version lacks go back to their defaults instead of keeping what was there.
TEST(RemoteBlocksTest, RemoteSourceRecordVersions) {
  struct Expect {
    uint32_t version;
    int32_t funcCode;
    uint8_t drop;
    const char *ip;
    int32_t tcpPort;
    const char *broker;
    int32_t mqttPort;
    int32_t jsonItemOn;
    uint8_t cloud;
  };
  // The rows sit on both sides of the version steps: 106 and 107 for FuncCode, 122 and 123 for
  // DropScanOnError, then 124, 125 and 126 with one more group of fields each. JsonItemOn is 1 up
  // to 124 and takes the stored 0 from 125 on.
  const Expect cases[] = {
      {100, 0, 0, "", 5002, "", 1883, 1, 0},
      {106, 0, 0, "", 5002, "", 1883, 1, 0},
      {107, 4, 0, "", 5002, "", 1883, 1, 0},
      {122, 4, 0, "", 5002, "", 1883, 1, 0},
      {123, 4, 1, "", 5002, "", 1883, 1, 0},
      {124, 4, 1, "192.0.2.10", 502, "", 1883, 1, 0},
      {125, 4, 1, "192.0.2.10", 502, "broker.example", 8883, 0, 0},
      {126, 4, 1, "192.0.2.10", 502, "broker.example", 8883, 0, 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.version);
    // Start from a source whose every field differs from what the record
    // gives, so fields the version lacks must take their defaults.
    RemoteSource s = ReadSource(SourceRecord(126));
    // The first read left FuncCode at 4 and MqttPort at 8883, just what the later rows expect.
    // Without these odd values a reader that skipped the fields would still pass, for example at
    // version 107 with its expected 4.
    s.FuncCode = 99;
    s.MqttPort = 1;
    s.JsonItemOn = 7;
    Bytes bytes = SourceRecord(c.version);
    pStreamReader reader(bytes.data(), static_cast<int32_t>(bytes.size()));
    s.Read(reader);
    EXPECT_STREQ(s.Comm, "COM3");
    EXPECT_EQ(s.DevAddr, 17);
    EXPECT_EQ(s.Transport, 3);
    EXPECT_EQ(s.Register, 40012);
    EXPECT_STREQ(s.Name.Text(), "AV9");
    EXPECT_EQ(s.FuncCode, c.funcCode);
    EXPECT_EQ(s.DropScanOnError, c.drop);
    EXPECT_STREQ(s.IP, c.ip);
    EXPECT_EQ(s.TcpPort, c.tcpPort);
    // The further text entered the record together with the IP address, so a non-empty expected
    // address also means that "extra" was stored.
    EXPECT_STREQ(s.ExtraText, *c.ip ? "extra" : "");
    EXPECT_STREQ(s.Broker, c.broker);
    // The same holds for the five MQTT texts, which all came with version 125: the expected broker
    // decides whether the other four are set.
    EXPECT_STREQ(s.Password, *c.broker ? "s3cret-pw" : "");
    EXPECT_STREQ(s.Username, *c.broker ? "user" : "");
    EXPECT_STREQ(s.Topic, *c.broker ? "site/temp" : "");
    EXPECT_STREQ(s.JsonItem, *c.broker ? "value" : "");
    EXPECT_EQ(s.MqttPort, c.mqttPort);
    EXPECT_EQ(s.JsonItemOn, c.jsonItemOn);
    EXPECT_EQ(s.CloudConnect, c.cloud);
  }

  // The writer lays the record out exactly as the current version's layout.
  const Bytes current = SourceRecord(126);
  RemoteSource s = ReadSource(current);
  EXPECT_EQ(InParent([&](pStreamW &parent) { s.Write(parent); }), current);

  // A missing record changes nothing, and neither do missing trailing bytes.
  RemoteSource untouched(RemoteSource::kModbusRS485);
  // A reader without a record differs from an old record: nothing is reset, so JsonItemOn keeps
  // the constructor's 0, whereas a present record older than 125 would set it to 1.
  pStreamReader empty;
  untouched.Read(empty);
  EXPECT_EQ(untouched.Transport, 1);
  EXPECT_EQ(untouched.JsonItemOn, 0);
  Bytes cut = InParent([](pStreamW &parent) {
    // The record claims version 126 but ends after the comm name and the device address. Transport
    // then keeps the 1 passed to ReadSource, and TcpPort stays at 5002.
    pStreamWChild r(parent, 1004, 126);
    char comm[32] = "COM9";
    r.Write(comm, 32);
    r.PutInt32(5);
  });
  RemoteSource partial = ReadSource(cut, RemoteSource::kModbusRS485);
  EXPECT_STREQ(partial.Comm, "COM9");
  EXPECT_EQ(partial.DevAddr, 5);
  EXPECT_EQ(partial.Transport, 1);
  EXPECT_EQ(partial.TcpPort, 5002);
}

// Feeds texts longer than their fields through the reader and checks both the cut and the fields
// that follow.
TEST(RemoteBlocksTest, RemoteSourceTextsAreCut) {
  const std::string longText(400, 'q');
  Bytes bytes = InParent([&](pStreamW &parent) {
    pStreamWChild r(parent, 1004, 126);
    // All 32 bytes are used, so the reader has to put the terminator in itself and keeps 31
    // characters.
    std::string comm(32, 'c'); // no terminator in the 32 bytes
    r.Write(comm.data(), 32);
    r.PutInt32(1);
    r.PutInt32(2);
    r.PutInt32(3);
    Name16("N").Write(r);
    r.PutInt32(0);
    r.PutByte(0);
    r.PutString(longText.c_str()); // IP
    r.PutInt32(5002);
    r.PutString(longText.c_str()); // ExtraText
    for (int i = 0; i < 5; ++i)
      r.PutString(longText.c_str()); // Broker, Password, Username, Topic, JsonItem
    r.PutInt32(1883);
    r.PutInt32(1);
    r.PutByte(0);
  });
  RemoteSource s = ReadSource(bytes);
  EXPECT_EQ(std::string(s.Comm), std::string(31, 'c'));
  // Each text field has its own limit: 63 characters for the address, 255 for the further text,
  // 127 for the MQTT texts. At 400 characters the input exceeds them all.
  EXPECT_EQ(std::string(s.IP), longText.substr(0, 63));
  EXPECT_EQ(std::string(s.ExtraText), longText.substr(0, 255));
  for (const char *text : {s.Broker, s.Password, s.Username, s.Topic, s.JsonItem})
    EXPECT_EQ(std::string(text), longText.substr(0, 127));
  // The numbers behind the long texts still arrive, which shows that a text is consumed whole from
  // the record even though only its beginning is kept.
  EXPECT_EQ(s.MqttPort, 1883);
  EXPECT_EQ(s.JsonItemOn, 1);
}

// Round trip with values that differ from the defaults, for one read block and one write block,
// followed by a clone, which must carry the source along as well.
TEST(RemoteBlocksTest, BlocksKeepTheirFields) {
  RDVFncBlkDef rdv("RDV1");
  FillSource(rdv.Source);
  rdv.TimeOut = BlkTimeInput("AV2", true, 2.5, BlkTimeInput::kHours);
  rdv.Default = BlkInput("DV4", true, 1);
  auto rdvBack = ReadAsExpected<RDVFncBlkDef>(Stored(rdv));
  ASSERT_TRUE(rdvBack);
  EXPECT_STREQ(rdvBack->Source.Password, "s3cret-pw");
  EXPECT_STREQ(rdvBack->Source.Broker, "broker.example");
  EXPECT_EQ(rdvBack->Source.MqttPort, 8883);
  EXPECT_EQ(rdvBack->Source.CloudConnect, 1);
  EXPECT_STREQ(rdvBack->TimeOut.Source.Text(), "AV2");
  EXPECT_EQ(rdvBack->TimeOut.Value, 2.5);
  EXPECT_EQ(rdvBack->TimeOut.Unit, BlkTimeInput::kHours);
  EXPECT_STREQ(rdvBack->Default.Source.Text(), "DV4");

  WAVFncBlkDef wav("WAV1");
  FillSource(wav.Source);
  wav.Input = BlkInput("FX1", true, 0);
  wav.ScanOn = BlkInput("DV1", true, 0);
  wav.Threshold = BlkInput(kNoneSource, false, 0.5);
  wav.Rate = BlkTimeInput(kNoneSource, false, 30, BlkTimeInput::kMinutes);
  auto wavBack = ReadAsExpected<WAVFncBlkDef>(Stored(wav));
  ASSERT_TRUE(wavBack);
  EXPECT_EQ(wavBack->Source.Register, 40012);
  EXPECT_STREQ(wavBack->Input.Source.Text(), "FX1");
  EXPECT_STREQ(wavBack->ScanOn.Source.Text(), "DV1");
  EXPECT_EQ(wavBack->Threshold.Value, 0.5);
  EXPECT_EQ(wavBack->Rate.Value, 30);
  EXPECT_EQ(wavBack->Rate.Unit, BlkTimeInput::kMinutes);

  std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(wav));
  auto *wavCopy = dynamic_cast<WAVFncBlkDef *>(copy.get());
  ASSERT_NE(wavCopy, nullptr);
  EXPECT_STREQ(wavCopy->Source.Topic, "site/temp");
}

// Builds class records by hand around a current base part to check the layouts from before the
// time unit and the later input format.
TEST(RemoteBlocksTest, OlderClassRecords) {
  // Before class version 110 the time inputs have no unit record (seconds),
  // and before input version 116 their values are doubles.
  RAVFncBlkDef base("RAV1");
  // 105 and 109 lie before the unit record, 110 is the first version with it and 126 is the
  // newest.
  for (uint32_t version : {105u, 109u, 110u, 126u}) {
    SCOPED_TRACE(version);
    auto rav = ReadAsExpected<RAVFncBlkDef>(WithClassRecord(base, 1114, version, [&](pStreamW &r) {
      {
        // Nested records carry their own version, independent of the class record around them.
        // This one stays at 106 in each round, which is why JsonItemOn is expected to be 1 even
        // when the class version is 126. The block scope ends the child before its sibling begins.
        pStreamWChild source(r, 1004, 106);
        char comm[32] = "COM2";
        source.Write(comm, 32);
        source.PutInt32(3);
        source.PutInt32(0);
        source.PutInt32(0);
        Name16("AV1").Write(source);
      }
      {
        // Input version 115 is the last that stores the value as a double. The exact comparison
        // with 0.1 below would fail if the value passed through a float on the way.
        pStreamWChild timeOut(r, 1003, 115);
        Name16("--none--").Write(timeOut);
        timeOut.PutDouble(0.1);
        timeOut.PutByte(0);
        timeOut.PutByte(0);
      }
      // The reader has to decide by the class version whether this record follows. Looking for it
      // at 109 would take the default input's record for the unit.
      if (version >= 110) {
        pStreamWChild unit(r, 1006, 126);
        unit.PutInt32(BlkTimeInput::kHours);
      }
      pStreamWChild def(r, 1003, 104); // no Edge before 105
      Name16("AV7").Write(def);
      def.PutDouble(3.25);
      def.PutByte(1);
    }));
    ASSERT_TRUE(rav);
    EXPECT_STREQ(rav->Source.Comm, "COM2");
    EXPECT_EQ(rav->Source.DevAddr, 3);
    EXPECT_EQ(rav->Source.JsonItemOn, 1);
    EXPECT_EQ(rav->TimeOut.Value, 0.1);
    // The constructor's default unit is minutes, so seconds at 105 and 109 can only come from the
    // reader.
    EXPECT_EQ(rav->TimeOut.Unit, version >= 110 ? BlkTimeInput::kHours : BlkTimeInput::kSeconds);
    EXPECT_STREQ(rav->Default.Source.Text(), "AV7");
    EXPECT_EQ(rav->Default.Value, 3.25);
    EXPECT_EQ(rav->Default.Dyn, 1);
  }

  WDVFncBlkDef wbase("WDV1");
  auto wdv = ReadAsExpected<WDVFncBlkDef>(WithClassRecord(wbase, 1136, 109, [](pStreamW &r) {
    // The nested records are in the current format here; only the class version 109 is old. The
    // rate is therefore written as a plain input with no unit behind it and must read as 15
    // seconds.
    RemoteSource(RemoteSource::kModbusRS485).Write(r);
    BlkInput("DV1", true, 0).Write(r);
    BlkInput("DV2", true, 0).Write(r);
    BlkInput(kNoneSource, false, 2).Write(r);
    BlkInput(kNoneSource, false, 15).Write(r); // Rate, without a unit record
  }));
  ASSERT_TRUE(wdv);
  EXPECT_STREQ(wdv->ScanOn.Source.Text(), "DV2");
  EXPECT_EQ(wdv->Threshold.Value, 2);
  EXPECT_EQ(wdv->Rate.Value, 15);
  EXPECT_EQ(wdv->Rate.Unit, BlkTimeInput::kSeconds);
}

// Checks which kind of point reference a source yields. Transport decides first, and with
// transport 0 the read and write blocks use different tests for an internal source.
TEST(RemoteBlocksTest, SourceReferences) {
  struct Case {
    int32_t code;
    int32_t transport;
    const char *comm;
    int32_t devAddr;
    int32_t funcCode;
    int32_t kind;
    // Holds the function code for a reference by register, the source's FuncCode for an internal
    // one, and 0 for one by name.
    int32_t functionOrIndex;
  };
  const Case cases[] = {
      // By register for every transport but 0; the function from the type
      // when FuncCode is 0.
      {kBlkRAV, 3, "TCP1", 5, 0, PointRef::kByRegister, 3},
      {kBlkRDV, 3, "TCP1", 5, 0, PointRef::kByRegister, 2},
      {kBlkRAV, 3, "TCP1", 5, 4, PointRef::kByRegister, 4},
      {kBlkRDV, 1, "COM1", 5, 4, PointRef::kByRegister, 4},
      {kBlkWAV, 1, "COM1", 5, 0, PointRef::kByRegister, 3},
      {kBlkWDV, 4, "COM1", 0, 0, PointRef::kByRegister, 2},
      // Transport 0: the read blocks go by the comm name.
      {kBlkRAV, 0, "COM1", 5, 6, PointRef::kByName, 0},
      {kBlkRDV, 0, "InternalComm", 5, 6, PointRef::kInternal, 6},
      {kBlkRAV, 0, "internalcomm", 0, 6, PointRef::kByName, 0},
      // Transport 0: the write blocks go by the device address.
      {kBlkWAV, 0, "COM1", 0, 6, PointRef::kInternal, 6},
      {kBlkWDV, 0, "InternalComm", 9, 6, PointRef::kByName, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.code << " " << c.transport << " " << c.comm);
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(c.code, "R1", 0));
    RemoteSource *source = nullptr;
    auto *rv = dynamic_cast<RVFncBlkDef *>(block.get());
    auto *wrv = dynamic_cast<WRVFncBlkDef *>(block.get());
    // The table must hold only read and write block codes: with another code both casts are null
    // and this would go through a null pointer.
    source = rv ? &rv->Source : &wrv->Source;
    source->Transport = c.transport;
    SetFixedText(source->Comm, c.comm);
    source->DevAddr = c.devAddr;
    source->FuncCode = c.funcCode;
    source->Register = 321;
    source->Name = "AV4";
    // A format index of 2 lets the DataKind check below prove that the index comes from the block.
    block->Format.SetFormatIndex(2);

    PointRef ref;
    // The reference starts out filled, so anything GetSourceRef fails to overwrite shows up, such
    // as the name "stale" left in a reference by register.
    ref.SetByName("stale", 99, "stale");
    if (rv)
      rv->GetSourceRef(ref);
    else
      wrv->GetSourceRef(ref);
    EXPECT_EQ(ref.Kind(), c.kind);
    EXPECT_EQ(ref.FunctionOrIndex(), c.functionOrIndex);
    EXPECT_STREQ(ref.CommName(), c.comm);
    switch (c.kind) {
    case PointRef::kByRegister:
      EXPECT_EQ(ref.DeviceAddress(), c.devAddr);
      EXPECT_EQ(ref.Register(), 321);
      EXPECT_EQ(ref.DataKind(), 2); // the block's format index
      EXPECT_STREQ(ref.PointName(), "");
      break;
    case PointRef::kByName:
      EXPECT_EQ(ref.DeviceAddress(), c.devAddr);
      EXPECT_STREQ(ref.PointName(), "AV4");
      break;
    default:
      // An internal reference drops the device address: the RDV row sets 5 and still expects 0
      // here.
      EXPECT_EQ(ref.DeviceAddress(), 0);
      EXPECT_STREQ(ref.PointName(), "AV4");
      break;
    }
  }
  // A source with no function code of its own falls back on the block type: 2 for a digital value,
  // 3 for an analog one.
  EXPECT_EQ(ReadFunctionCode(RemoteSource(), BlkTypeFlagsOf(kBlkRDV)), 2);
  EXPECT_EQ(ReadFunctionCode(RemoteSource(), BlkTypeFlagsOf(kBlkRAV)), 3);
}

// Makes an address under the controller "Main". The level says what it names: 2 a comm, 3 a
// device, 4 a block. It is passed separately so that a test can also use a level that should have
// no effect.
Cord At(int32_t level, const char *comm, int32_t addr, const char *block) {
  Cord c;
  c.Set("Main", comm, addr, block);
  c.SetLevel(level);
  return c;
}

// The steps build on each other: the comm goes from COM1 to COM2 to COM3 and the address from 5 to
// 8, and each update matches only what the step before it left. Moving or removing one breaks
// those after it.
TEST(RemoteBlocksTest, ReadAndWriteBlocksFollowRenames) {
  auto rav = std::make_unique<RAVFncBlkDef>("RAV1");
  auto rdv = std::make_unique<RDVFncBlkDef>("RDV1");
  auto wav = std::make_unique<WAVFncBlkDef>("WAV1");
  for (RemoteSource *s : {&rav->Source, &rdv->Source, &wav->Source}) {
    SetFixedText(s->Comm, "COM1");
    s->DevAddr = 5;
    s->Name = "AV2";
  }
  SetFixedText(rdv->Source.Comm, "com1"); // names compare exactly
  // Sends each change to all three blocks, as not only the matching ones would hear of it.
  auto update = [&](const Cord &from, const Cord &to) {
    rav->UpdateRefs(from, to);
    rdv->UpdateRefs(from, to);
    wav->UpdateRefs(from, to);
  };

  update(At(2, "COM1", 0, nullptr), At(2, "COM2", 0, nullptr));
  EXPECT_STREQ(rav->Source.Comm, "COM2");
  EXPECT_STREQ(rdv->Source.Comm, "com1");
  EXPECT_STREQ(wav->Source.Comm, "COM2"); // a write block's target follows as well

  // A device of another address, then this one, moves.
  update(At(3, "COM2", 6, nullptr), At(3, "COM2", 7, nullptr));
  // The comm matched but address 6 is not this source's 5, so the device stays where it was.
  EXPECT_EQ(rav->Source.DevAddr, 5);
  // Moving a device can change its comm and its address in one step, and the source must take
  // both.
  update(At(3, "COM2", 5, nullptr), At(3, "COM3", 8, nullptr));
  EXPECT_STREQ(rav->Source.Comm, "COM3");
  EXPECT_EQ(rav->Source.DevAddr, 8);
  EXPECT_EQ(wav->Source.DevAddr, 8);

  // A block renamed: only an exact match of comm, address and name.
  update(At(4, "COM3", 8, "av2"), At(4, "COM3", 8, "Setpoint"));
  // "av2" differs from "AV2" in case only, and UpdateRefs does not accept that.
  EXPECT_STREQ(rav->Source.Name.Text(), "AV2");
  update(At(4, "COM3", 8, "AV2"), At(4, "COM3", 8, "ASetpointLongerThan15"));
  // Block names hold 15 characters, so the new name is cut after "ASetpointLonger".
  EXPECT_STREQ(rav->Source.Name.Text(), "ASetpointLonger");
  EXPECT_STREQ(wav->Source.Name.Text(), "ASetpointLonger");

  // The comm field holds 31 characters of a longer new name.
  const std::string longComm(40, 'K');
  update(At(2, "COM3", 0, nullptr), At(2, longComm.c_str(), 0, nullptr));
  EXPECT_EQ(std::string(rav->Source.Comm), longComm.substr(0, 31));
  // Levels other than 2 to 4 change nothing.
  update(At(1, rav->Source.Comm, 8, nullptr), At(1, "X", 9, nullptr));
  // The old address names this source's own comm and device, so level 1 is all that keeps the
  // change out.
  EXPECT_EQ(rav->Source.DevAddr, 8);
}

// A block "Temp" of device COM1/5 of controller Main is renamed "Room": the
// device's own blocks hear it as RenameLinks, every block of the controller
// as UpdateRefs with the block's old and new address. A remote source
// follows only when it names that block.
TEST(RemoteBlocksTest, ARenameReachesARemoteSourceOnlyWhenItNamesTheRenamedBlock) {
  // Each row combines a transport, an address and the place of the remote block, and gives the
  // name expected after both rename calls.
  struct Case {
    const char *what;
    int32_t transport;
    const char *comm;
    int32_t address;
    const char *extra; ///< the further text: a network point's controller
    bool onRenamedDevice; ///< the remote block is a block of COM1/5 itself
    const char *expected;
  } const cases[] = {
      {"another device's block of that name", RemoteSource::kQuillonRS485, "COM1", 6, "", true, "Temp"},
      {"that name on another comm", RemoteSource::kQuillonRS485, "COM2", 5, "", true, "Temp"},
      {"the renamed block, from another device", RemoteSource::kQuillonRS485, "COM1", 5, "", false, "Room"},
      {"the renamed block, from its own device", RemoteSource::kQuillonRS485, "COM1", 5, "", true, "Room"},
      {"a local block of the renamed block's device", RemoteSource::kLocalBlock, "COM1", 6, "", true, "Room"},
      {"a local block of another device", RemoteSource::kLocalBlock, "COM1", 5, "", false, "Temp"},
      {"a network point of the controller", RemoteSource::kQuillonTCP, "COM1", 5, "Main", false, "Room"},
      {"a network point of another controller", RemoteSource::kQuillonTCP, "COM1", 5, "Other", true, "Temp"},
      {"a register of the far device", RemoteSource::kModbusRS485, "COM1", 6, "", true, "Temp"},
  };
  for (const Case &c : cases) {
    // Read and write blocks build their references differently but must follow renames alike, so
    // each row runs for both.
    for (bool writer : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (writer ? ", write block" : ", read block"));
      std::unique_ptr<FncBlkDef> block;
      RemoteSource *source = nullptr;
      if (writer) {
        auto wav = std::make_unique<WAVFncBlkDef>("WAV1");
        // The pointer is taken before the block moves into the base pointer, which has no Source
        // member. It stays valid because moving a unique_ptr does not move the object.
        source = &wav->Source;
        block = std::move(wav);
      } else {
        auto rav = std::make_unique<RAVFncBlkDef>("RAV1");
        source = &rav->Source;
        block = std::move(rav);
      }
      source->Transport = c.transport;
      SetFixedText(source->Comm, c.comm);
      source->DevAddr = c.address;
      // For the TCP transport this text names the controller, so equal comm and address under
      // "Other" must not match a block of "Main".
      SetFixedText(source->ExtraText, c.extra);
      source->Name = "Temp";
      // What the block editor does: the device's own blocks rename their
      // links, then the project moves every reference to the block.
      if (c.onRenamedDevice)
        block->RenameLinks("Temp", "Room");
      // Runs in each case, after RenameLinks where that applied. The local block with address 6
      // does not match the 5 given here, so its "Room" comes from RenameLinks. The local block
      // with COM1/5 does match, yet it keeps "Temp", because a local source ignores the stored
      // address and means its own device.
      block->UpdateRefs(At(4, "COM1", 5, "Temp"), At(4, "COM1", 5, "Room"));
      EXPECT_STREQ(source->Name.Text(), c.expected);
    }
  }
}

// Checks where the inputs appear on the block's edge and how RenameLinks treats inputs, remote
// sources and local sources.
TEST(RemoteBlocksTest, LinksAndRenames) {
  RAVFncBlkDef rav("RAV1");
  // Both inputs of a new read block are unlinked constants and so yield no links.
  EXPECT_TRUE(rav.GetInputLinks().empty());
  rav.TimeOut = BlkTimeInput("AV1", true, 1, BlkTimeInput::kMinutes);
  rav.Default = BlkInput("AV2", true, 0);
  auto links = rav.GetInputLinks();
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->Side, kSideLeft);
  EXPECT_EQ(links[0]->Position, 0.33);
  EXPECT_STREQ(links[0]->SourceName, "AV1");
  EXPECT_EQ(links[1]->Position, 0.66);
  EXPECT_STREQ(links[1]->SourceName, "AV2");

  WAVFncBlkDef wav("WAV1");
  links = wav.GetInputLinks(); // Input and ScanOn wait for their wires
  // These two start out linked but without a source, and are listed all the same; Threshold and
  // Rate appear only once they are linked.
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0]->Position, 0.22);
  EXPECT_EQ(links[1]->Position, 0.42);
  wav.Threshold = BlkInput("AV3", true, 0);
  wav.Rate = BlkTimeInput("AV4", true, 0, BlkTimeInput::kSeconds);
  links = wav.GetInputLinks();
  ASSERT_EQ(links.size(), 4u);
  EXPECT_EQ(links[2]->Position, 0.62);
  EXPECT_EQ(links[3]->Position, 0.82);
  EXPECT_STREQ(links[3]->SourceName, "AV4");
  for (const auto &link : links)
    EXPECT_EQ(link->Side, kSideLeft);

  EMFncBlkDef em("EM1");
  // The trigger is a bare name with no linked flag, so an unset name is what keeps it out of the
  // list.
  EXPECT_TRUE(em.GetInputLinks().empty());
  em.Trigger = "DV1";
  links = em.GetInputLinks();
  ASSERT_EQ(links.size(), 1u);
  EXPECT_EQ(links[0]->Side, kSideBottom);
  EXPECT_EQ(links[0]->Position, 0.5);

  // Renaming: the inputs fall back to "--none--"; the source names a block
  // of another device and keeps its name, a local block follows with
  // ReplaceName.
  rav.Source.Name = "AV1";
  // RenameLinks ignores case, unlike UpdateRefs: "av1" finds the time-out linked to "AV1".
  rav.RenameLinks("av1", "Supply");
  EXPECT_STREQ(rav.Source.Name.Text(), "AV1");
  EXPECT_STREQ(rav.TimeOut.Source.Text(), "Supply");
  rav.Source.Transport = RemoteSource::kLocalBlock;
  // The time-out already reads "Supply" from the first call, so this second call has only the
  // source left to change.
  rav.RenameLinks("av1", "Supply");
  EXPECT_STREQ(rav.Source.Name.Text(), "Supply");
  // An empty new name clears the links to a block. The source's name becomes unset, while an input
  // goes back to "--none--".
  rav.RenameLinks("supply", "");
  EXPECT_FALSE(rav.Source.Name.IsSet());
  EXPECT_STREQ(rav.TimeOut.Source.Text(), "--none--");
  EXPECT_STREQ(rav.Default.Source.Text(), "AV2");

  wav.Source.Name = "AV3";
  wav.RenameLinks("AV3", "Flow");
  // The write block's source also keeps its name as long as it is not local, although the
  // threshold beside it follows.
  EXPECT_STREQ(wav.Source.Name.Text(), "AV3");
  EXPECT_STREQ(wav.Threshold.Source.Text(), "Flow");
  EXPECT_STREQ(wav.Rate.Source.Text(), "AV4");
  wav.Source.Transport = RemoteSource::kLocalBlock;
  wav.RenameLinks("AV3", "Flow");
  EXPECT_STREQ(wav.Source.Name.Text(), "Flow");

  em.RenameLinks("dv1", "Alarm");
  EXPECT_STREQ(em.Trigger.Text(), "Alarm");
}

// Covers the e-mail block's own round trip and the two layouts of its class record, with a message
// too long for its field.
TEST(RemoteBlocksTest, EmailRecords) {
  EMFncBlkDef em("EM1");
  SetFixedText(em.To, "ops@example.com");
  SetFixedText(em.Subject, "Alarm");
  std::string message(5000, 'm');
  SetFixedText(em.Message, message.c_str());
  // Of the 5000 characters 4045 are kept, and the round trip must not shorten them further.
  EXPECT_EQ(std::strlen(em.Message), 4045u);
  em.Trigger = "DV2";
  em.TriggerEdge = 1;
  auto back = ReadAsExpected<EMFncBlkDef>(Stored(em));
  ASSERT_TRUE(back);
  EXPECT_STREQ(back->To, "ops@example.com");
  EXPECT_STREQ(back->Subject, "Alarm");
  EXPECT_EQ(std::string(back->Message), message.substr(0, 4045));
  EXPECT_STREQ(back->Trigger.Text(), "DV2");
  EXPECT_EQ(back->TriggerEdge, 1);

  // Before version 117 the message is 256 raw bytes and an unused 256-byte
  // text sits between To and Subject; from 117 the message is a text record,
  // cut to 4045 characters.
  auto raw = [](pStreamW &r, const char *text) {
    // The zeroed buffer and the copy of at most 255 characters make sure that the last byte ends
    // the text.
    char field[256] = {};
    std::strncpy(field, text, sizeof field - 1);
    r.Write(field, 256);
  };
  // 116 and 117 are the two sides of the layout change; 110 and 126 lie further out on either
  // side.
  for (uint32_t version : {110u, 116u, 117u, 126u}) {
    SCOPED_TRACE(version);
    auto old = ReadAsExpected<EMFncBlkDef>(WithClassRecord(em, 1138, version, [&](pStreamW &r) {
      if (version > 116)
        vlString(message.c_str()).Write(r);
      else
        raw(r, "Pump failed");
      raw(r, "to@example.com");
      // The reader must step over this text. If it did not, Subject would come back as "dropped"
      // and the fields behind it would be read from the wrong place.
      if (version < 117)
        raw(r, "dropped");
      raw(r, "Pump");
      Name16("DV9").Write(r);
      r.PutInt32(1);
    }));
    ASSERT_TRUE(old);
    // The text record holds all 5000 characters, so here the cut to 4045 happens while reading,
    // not while filling the block.
    EXPECT_EQ(std::string(old->Message), version > 116 ? message.substr(0, 4045) : "Pump failed");
    EXPECT_STREQ(old->To, "to@example.com");
    EXPECT_STREQ(old->Subject, "Pump");
    EXPECT_STREQ(old->Trigger.Text(), "DV9");
    EXPECT_EQ(old->TriggerEdge, 1);
  }
}

// Collects every record the blocks would log.
class CapturingMsgMgr : public ApplicationMsgMgr {
public:
  // Lets records of all levels and categories through, so that nothing is filtered out before Post
  // sees it.
  bool Accept(uint32_t, const char *) override { return true; }
  // Copies the category and the text into a string of its own, so the check after the loop does
  // not depend on the records still being there.
  void Post(LogRecord *record) override { texts.push_back(std::string(record->category) + " " + record->text); }
  std::vector<std::string> texts;
};

// Takes blocks that hold a password through storing, reading, cloning, building references and
// renaming while a capturing manager is installed, then searches what was logged.
TEST(RemoteBlocksTest, PasswordsNeverReachTheLog) {
  CapturingMsgMgr capture;
  // The previous manager is kept because the capturing one lives on this function's stack.
  ApplicationMsgMgr *previous = SetApplicationMsgMgr(&capture);
  for (int32_t code : {kBlkRAV, kBlkRDV, kBlkWAV, kBlkWDV}) {
    std::unique_ptr<FncBlkDef> block(CreateFncBlkDef(code, "R1", 0));
    auto *rv = dynamic_cast<RVFncBlkDef *>(block.get());
    auto *wrv = dynamic_cast<WRVFncBlkDef *>(block.get());
    // As in the reference test, the codes in the loop must be read or write blocks, or wrv would
    // be null here.
    FillSource(rv ? rv->Source : wrv->Source);
    auto back = Read(Stored(*block));
    std::unique_ptr<FncBlkDef> copy(CloneFncBlkDef(*back));
    PointRef ref;
    if (rv) {
      rv->GetSourceRef(ref);
      rv->UpdateRefs(At(2, "COM3", 0, nullptr), At(2, "COM4", 0, nullptr));
    } else {
      wrv->GetSourceRef(ref);
    }
    block->RenameLinks("AV9", "AV10");
  }
  // Puts the previous manager back before capture goes out of scope; otherwise later messages
  // would go to a destroyed object.
  SetApplicationMsgMgr(previous);
  for (const auto &text : capture.texts)
    EXPECT_EQ(text.find("s3cret-pw"), std::string::npos) << text;
}

} // namespace
