/*
 * Checks the port settings through their public interface and through the bytes they store.
 * Records come either from filled settings written by Stored or from hand-built nested records,
 * and ReadBackPort turns both back into objects whose getters and bytes are compared. A counting
 * parent shows which calls report a change. The local time-out is cached for the whole process, so
 * the fixture drops the cache around each test and points the settings store at a temporary
 * folder.
 */
#include "project/COMMPortDef.h"

#include "base/RegKey.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct CountingParent : COMMPortDefParent {
  int reports = 0;
  void PortSettingsChanged() override { ++reports; }
};

// The result is an outer record with the 5000 record inside, which is the nesting ReadCommPortDef
// expects, so it can go straight to ReadBackPort.
Bytes Stored(COMMPortDef &settings) {
  return InRecord([&](pStreamW &p) { settings.Write(p); });
}

// The reader works on the caller's bytes only during this call; the returned settings hold their
// texts in arrays of their own, so bytes may go away afterwards.
RefHolder<COMMPortDef> ReadBackPort(const Bytes &bytes, COMMPortDefParent *owner = nullptr) {
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  return ReadCommPortDef(top, owner);
}

/// A fixed-width raw text field.
void PutRaw(pStreamW &w, const char *text, int width) {
  // The field starts as zeros, so a short text comes out padded. A text as long as the field or
  // longer fills it and leaves no terminating zero.
  std::vector<char> field(static_cast<size_t>(width), 0);
  std::memcpy(field.data(), text, std::min<size_t>(std::strlen(text), field.size()));
  w.Write(field.data(), width);
}

/// Every field of every kind away from its default.
void FillAll(COMMPortDef &p) {
  // The numbers set on the five parts all differ, so two fields swapped in a record cannot pass
  // for each other. Tests that need another kind call SetKind afterwards.
  p.SetKind(kPortWendal);
  p.GetSerial()->SetPortName("/dev/ttyUSB3");
  p.GetSerial()->SetBaudRate(57600);
  p.GetSerial()->SetTimeOut(750);
  p.GetSerial()->SetParity('E');
  p.GetMBGateway()->SetHost("gw.example");
  p.GetMBGateway()->SetPort(1502);
  p.GetMeshelnet()->SetUserName("mesh-user");
  p.GetMeshelnet()->SetPassword("mesh-pass");
  p.GetMeshelnet()->SetHost("mesh.example");
  p.GetMeshelnet()->SetPort(8080);
  p.GetMeshelnet()->SetDriverId(17);
  p.GetMeshelnet()->SetTcp(true);
  p.GetWendal()->SetPortName("/dev/ttyACM0");
  p.GetWendal()->SetMacAddress(0x1A2B3C);
  p.GetServerGateway()->SetHost("server.example");
  p.GetServerGateway()->SetPort(9000);
  p.GetServerGateway()->SetUserName("sg-user");
  p.GetServerGateway()->SetPassword("sg-pass");
  p.GetServerGateway()->SetNetworkId(42);
}

/// The settings store and the cached time-out live in a temporary folder
/// for each test.
class PortSettings : public ::testing::Test {
protected:
  // Runs after the members below are built, so the first time-out read of a test already uses the
  // temporary folder. The matching call in TearDown keeps a value cached here from leaking into a
  // later test.
  void SetUp() override { ForgetLocalCommTimeOut(); }
  void TearDown() override { ForgetLocalCommTimeOut(); }

  TempFolder temp;
  // Has to be declared after temp, whose path it takes; destruction in reverse order then ends the
  // variable's scope before the folder's.
  ScopedEnv home{"QUILLON_HOME", temp.Path()};
  CountingParent parent;
};

TEST_F(PortSettings, NewSettingsHoldTheDefaultsOfEveryKind) {
  RefHolder<COMMPortDef> p = CreateCommPortDef(kPortMBGateway, &parent);
  EXPECT_EQ(p->GetKind(), kPortMBGateway);
  EXPECT_STREQ(p->GetSerial()->GetPortName(), "COM1");
  EXPECT_EQ(p->GetSerial()->GetBaudRate(), 19200);
  // The 500 holds because the temporary store has no time-out value yet; with one, a new object
  // would start from that value instead.
  EXPECT_EQ(p->GetSerial()->GetTimeOut(), 500);
  EXPECT_EQ(p->GetSerial()->GetParity(), 'N');
  EXPECT_STREQ(p->GetMBGateway()->GetHost(), "");
  EXPECT_EQ(p->GetMBGateway()->GetPort(), 502);
  EXPECT_STREQ(p->GetMeshelnet()->GetUserName(), "");
  EXPECT_STREQ(p->GetMeshelnet()->GetPassword(), "");
  EXPECT_STREQ(p->GetMeshelnet()->GetHost(), "");
  EXPECT_EQ(p->GetMeshelnet()->GetPort(), 0);
  EXPECT_EQ(p->GetMeshelnet()->GetDriverId(), 0);
  EXPECT_FALSE(p->GetMeshelnet()->GetTcp());
  EXPECT_STREQ(p->GetWendal()->GetPortName(), "");
  EXPECT_EQ(p->GetWendal()->GetMacAddress(), 0);
  EXPECT_STREQ(p->GetServerGateway()->GetHost(), "");
  EXPECT_EQ(p->GetServerGateway()->GetPort(), 0);
  EXPECT_STREQ(p->GetServerGateway()->GetUserName(), "");
  EXPECT_STREQ(p->GetServerGateway()->GetPassword(), "");
  EXPECT_EQ(p->GetServerGateway()->GetNetworkId(), 0);
  EXPECT_EQ(parent.reports, 0);
}

// Fixes the stored form byte by byte. A round trip alone would not notice Read and Write changing
// together, which would make records already stored unreadable.
TEST_F(PortSettings, RecordLayout) {
  RefHolder<COMMPortDef> p = CreateCommPortDef(kPortSerial, nullptr);
  FillAll(*p);
  const Bytes bytes = Stored(*p);
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader record(&top);
  EXPECT_EQ(record.Type(), 5000u);
  EXPECT_EQ(record.Version(), 105u);
  int32_t kind = -1;
  record.GetInt32(&kind);
  EXPECT_EQ(kind, kPortWendal);

  struct Expect {
    uint32_t type, version;
    int32_t length;
  };
  // The lengths follow from the fields: 32 + 3 * 4 = 44 for serial, 256 + 4 = 260 for the gateway
  // and Wendal, 3 * 256 + 4 + 4 + 1 = 777 for Meshelnet and 3 * 256 + 4 + 4 = 776 for the server
  // gateway.
  const std::vector<Expect> nested = {{5002, 104, 44}, {5003, 101, 260}, {5004, 101, 777}, {5005, 101, 260},
                                      {5006, 101, 776}};
  std::vector<Bytes> bodies;
  for (const Expect &e : nested) {
    pStreamReader r(&record);
    EXPECT_EQ(r.Type(), e.type);
    EXPECT_EQ(r.Version(), e.version) << e.type;
    EXPECT_EQ(r.Length(), e.length) << e.type;
    // The body is copied out because the reader ends with this pass of the loop, while the offsets
    // are checked after it.
    bodies.emplace_back(r.Next(), r.Next() + r.Length());
  }
  // Nothing may follow the fifth nested record.
  EXPECT_EQ(record.Remaining(), 0);

  // memcpy avoids a misaligned int32_t access into the byte buffer. The value is taken in the
  // machine's own byte order.
  auto i32 = [](const Bytes &b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
  };
  auto text = [](const Bytes &b, size_t at) { return std::string(reinterpret_cast<const char *>(b.data() + at)); };
  EXPECT_EQ(text(bodies[0], 0), "/dev/ttyUSB3");
  EXPECT_EQ(i32(bodies[0], 32), 57600);
  EXPECT_EQ(i32(bodies[0], 36), 750);
  EXPECT_EQ(i32(bodies[0], 40), 'E');
  EXPECT_EQ(text(bodies[1], 0), "gw.example");
  EXPECT_EQ(i32(bodies[1], 256), 1502);
  EXPECT_EQ(text(bodies[2], 0), "mesh-user");
  EXPECT_EQ(text(bodies[2], 256), "mesh-pass");
  EXPECT_EQ(text(bodies[2], 512), "mesh.example");
  // Three texts of 256 bytes put the port at 768, the driver id at 772 and the single tcp byte at
  // 776.
  EXPECT_EQ(i32(bodies[2], 768), 8080);
  EXPECT_EQ(i32(bodies[2], 772), 17);
  EXPECT_EQ(bodies[2][776], 1);
  EXPECT_EQ(text(bodies[3], 0), "/dev/ttyACM0");
  EXPECT_EQ(i32(bodies[3], 256), 0x1A2B3C);
  EXPECT_EQ(text(bodies[4], 0), "server.example");
  // The port comes right after the host, which moves the user name to 260, the password to 260 +
  // 256 = 516 and the network id to 772.
  EXPECT_EQ(i32(bodies[4], 256), 9000);
  EXPECT_EQ(text(bodies[4], 260), "sg-user");
  EXPECT_EQ(text(bodies[4], 516), "sg-pass");
  EXPECT_EQ(i32(bodies[4], 772), 42);
  // The padding of a raw text is zero.
  EXPECT_EQ(bodies[0][31], 0);
  EXPECT_EQ(bodies[1][255], 0);
}

TEST_F(PortSettings, EveryKindRoundTripsByteForByte) {
  // The loop counts through the kinds, so it relies on their values running without gaps from
  // kPortSerial to kPortSimulated. All five parts are filled each time, which shows that the kind
  // does not decide what is stored.
  for (int32_t kind = kPortSerial; kind <= kPortSimulated; ++kind) {
    RefHolder<COMMPortDef> p = CreateCommPortDef(kPortSerial, nullptr);
    FillAll(*p);
    p->SetKind(kind);
    const Bytes first = Stored(*p);
    CountingParent owner;
    RefHolder<COMMPortDef> back = ReadBackPort(first, &owner);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetKind(), kind);
    EXPECT_EQ(Stored(*back), first) << kind;
    EXPECT_STREQ(back->GetMeshelnet()->GetPassword(), "mesh-pass");
    EXPECT_TRUE(back->GetMeshelnet()->GetTcp());
    EXPECT_EQ(back->GetWendal()->GetMacAddress(), 0x1A2B3C);
    EXPECT_EQ(owner.reports, 0); // reading reports nothing
    back->GetSerial()->SetBaudRate(9600);
    EXPECT_EQ(owner.reports, 1); // the read object reports to its owner
  }
}

TEST_F(PortSettings, SettersReportOnlyWhatChanges) {
  RefHolder<COMMPortDef> p = CreateCommPortDef(kPortSerial, &parent);
  SerialPortDef &s = *p->GetSerial();
  MBGatewayDef &mb = *p->GetMBGateway();
  MeshelnetDef &m = *p->GetMeshelnet();
  WendalDef &w = *p->GetWendal();
  ServerGatewayDef &g = *p->GetServerGateway();
  // Longer than the widest text field of 256 bytes, so it is cut in both fields that receive it.
  const std::string longText(300, 'x');
  // The entries run in order on one object, and later checks use what they leave behind: the long
  // serial name replaces COM7 and stays, and tcp ends up true.
  const std::vector<std::pair<const char *, std::function<void()>>> setters = {
      {"kind", [&] { p->SetKind(kPortServerGateway); }},
      {"serial port", [&] { s.SetPortName("COM7"); }},
      {"serial long port", [&] { s.SetPortName(longText.c_str()); }},
      {"baud", [&] { s.SetBaudRate(38400); }},
      {"time-out", [&] { s.SetTimeOut(1200); }},
      {"parity", [&] { s.SetParity('O'); }},
      {"gateway host", [&] { mb.SetHost("10.0.0.9"); }},
      {"gateway port", [&] { mb.SetPort(503); }},
      {"mesh user", [&] { m.SetUserName("u"); }},
      {"mesh password", [&] { m.SetPassword("p"); }},
      {"mesh host", [&] { m.SetHost(longText.c_str()); }},
      {"mesh port", [&] { m.SetPort(81); }},
      {"mesh driver", [&] { m.SetDriverId(3); }},
      {"mesh tcp", [&] { m.SetTcp(true); }},
      {"radio port", [&] { w.SetPortName("COM9"); }},
      {"radio mac", [&] { w.SetMacAddress(0xABCDEF); }},
      {"server host", [&] { g.SetHost("h"); }},
      {"server port", [&] { g.SetPort(7); }},
      {"server user", [&] { g.SetUserName("su"); }},
      {"server password", [&] { g.SetPassword("sp"); }},
      {"server network", [&] { g.SetNetworkId(5); }},
  };
  for (const auto &[what, set] : setters) {
    const int before = parent.reports;
    set();
    // The first call must report once and the second not at all, so each entry needs a value other
    // than the one its field holds when its turn comes.
    EXPECT_EQ(parent.reports, before + 1) << what;
    set();
    EXPECT_EQ(parent.reports, before + 1) << what << " set again";
  }
  // Texts are cut to the field's width less one; the cut text is what compares.
  EXPECT_EQ(std::strlen(s.GetPortName()), 31u);
  EXPECT_EQ(std::strlen(m.GetHost()), 255u);
  const int before = parent.reports;
  // Forty characters are cut to 31, the same text the 300-character name left in the field, so
  // there is no change to report.
  s.SetPortName(std::string(40, 'x').c_str());
  EXPECT_EQ(parent.reports, before);
  // These two calls account for the two reports expected below: tcp goes from true to false, and a
  // null name empties a field that held text.
  m.SetTcp(false);
  s.SetPortName(nullptr);
  EXPECT_STREQ(s.GetPortName(), "");
  EXPECT_EQ(parent.reports, before + 2);
}

TEST_F(PortSettings, SettingsRecordOfAnotherTypeLeavesItsObjectAtDefaults) {
  // 5003 is missing: every object after the serial one meets a record of
  // another type (or none) and keeps its defaults.
  const Bytes bytes = InRecord([](pStreamW &top) {
    pStreamWChild record(top, 5000, 105);
    record.PutInt32(kPortMeshelnet);
    {
      // Each nested record gets its own block so that its writer is gone before the next one is
      // opened on the same parent.
      pStreamWChild serial(record, 5002, 104);
      PutRaw(serial, "COM4", 32);
      serial.PutInt32(4800);
      serial.PutInt32(900);
      serial.PutInt32('O');
    }
    {
      pStreamWChild mesh(record, 5004, 101);
      PutRaw(mesh, "user", 256);
      PutRaw(mesh, "pass", 256);
      PutRaw(mesh, "host", 256);
      mesh.PutInt32(80);
      mesh.PutInt32(1);
      mesh.PutByte(1);
    }
    {
      // This record is consumed by the Meshelnet step, just as 5004 is by the gateway step. The
      // Wendal step finds nothing left, which is why COM2 and 77 do not show up below.
      pStreamWChild radio(record, 5005, 101);
      PutRaw(radio, "COM2", 256);
      radio.PutInt32(77);
    }
  });
  RefHolder<COMMPortDef> p = ReadBackPort(bytes);
  EXPECT_EQ(p->GetKind(), kPortMeshelnet);
  EXPECT_STREQ(p->GetSerial()->GetPortName(), "COM4");
  EXPECT_EQ(p->GetSerial()->GetBaudRate(), 4800);
  EXPECT_EQ(p->GetSerial()->GetTimeOut(), 900);
  EXPECT_EQ(p->GetSerial()->GetParity(), 'O');
  EXPECT_STREQ(p->GetMBGateway()->GetHost(), "");
  EXPECT_EQ(p->GetMBGateway()->GetPort(), 502);
  EXPECT_STREQ(p->GetMeshelnet()->GetUserName(), "");
  EXPECT_EQ(p->GetMeshelnet()->GetPort(), 0);
  EXPECT_STREQ(p->GetWendal()->GetPortName(), "");
  EXPECT_EQ(p->GetWendal()->GetMacAddress(), 0);
  EXPECT_EQ(p->GetServerGateway()->GetNetworkId(), 0);
}

TEST_F(PortSettings, OlderSerialRecordsTakeTheirDefaults) {
  struct Case {
    uint32_t version;
    int32_t baud, timeOut, parity;
  };
  // Every record stores baud rate 9600 and time-out 1500, so a 19200 or 500 in this table marks a
  // value replaced on account of the version. The baud rate counts from 102, the time-out from 103
  // and the parity from 104.
  const std::vector<Case> cases = {
      {100, 19200, 500, 'N'}, {101, 19200, 500, 'N'}, {102, 9600, 500, 'N'},
      {103, 9600, 1500, 'N'}, {104, 9600, 1500, 'E'},
  };
  for (const Case &c : cases) {
    const Bytes bytes = InRecord([&](pStreamW &top) {
      pStreamWChild record(top, 5000, 105);
      record.PutInt32(kPortSerial);
      pStreamWChild serial(record, 5002, c.version);
      PutRaw(serial, "COM3", 32);
      serial.PutInt32(9600);
      serial.PutInt32(1500);
      if (c.version >= 104)
        serial.PutInt32('E');
    });
    RefHolder<COMMPortDef> p = ReadBackPort(bytes);
    EXPECT_STREQ(p->GetSerial()->GetPortName(), "COM3") << c.version;
    EXPECT_EQ(p->GetSerial()->GetBaudRate(), c.baud) << c.version;
    EXPECT_EQ(p->GetSerial()->GetTimeOut(), c.timeOut) << c.version;
    EXPECT_EQ(p->GetSerial()->GetParity(), c.parity) << c.version;
  }
}

TEST_F(PortSettings, FullRawTextStaysTerminatedAndRoundTrips) {
  const Bytes bytes = InRecord([](pStreamW &top) {
    pStreamWChild record(top, 5000, 105);
    record.PutInt32(kPortMBGateway);
    {
      pStreamWChild serial(record, 5002, 104);
      // Thirty-two characters fill the field with no room for a zero. A setter cannot produce
      // this, as it stops at 31, so the record is built by hand; the extra byte in RawText ends
      // the text.
      const std::string full(32, 'S');
      serial.Write(full.data(), 32);
      serial.PutInt32(9600);
      serial.PutInt32(500);
      serial.PutInt32('N');
    }
    pStreamWChild gateway(record, 5003, 101);
    std::string host(256, 0);
    std::memcpy(host.data(), "gw\0junk", 7); // bytes after the end of the text
    gateway.Write(host.data(), 256);
    gateway.PutInt32(502);
  });
  RefHolder<COMMPortDef> p = ReadBackPort(bytes);
  EXPECT_EQ(std::string(p->GetSerial()->GetPortName()), std::string(32, 'S'));
  EXPECT_STREQ(p->GetMBGateway()->GetHost(), "gw");
  const Bytes again = Stored(*p);
  RefHolder<COMMPortDef> twice = ReadBackPort(again);
  EXPECT_EQ(Stored(*twice), again);
  // The kind and the two settings records are written back as they were
  // stored (after the two outer headers, whose lengths differ).
  const size_t span = 4 + (12 + 44) + (12 + 260);
  ASSERT_GE(again.size(), 24 + span);
  EXPECT_TRUE(std::equal(bytes.begin() + 24, bytes.begin() + 24 + span, again.begin() + 24));
}

TEST_F(PortSettings, CutOrCorruptRecordsNeverCrashAndKeepDefaultsForWhatIsMissing) {
  RefHolder<COMMPortDef> full = CreateCommPortDef(kPortSerial, nullptr);
  FillAll(*full);
  const Bytes bytes = Stored(*full);

  // The serial record cut inside its baud rate: the port name is read, the
  // fields after it keep their defaults instead of taking shifted bytes.
  const Bytes cut = InRecord([](pStreamW &top) {
    pStreamWChild record(top, 5000, 105);
    record.PutInt32(kPortSerial);
    pStreamWChild serial(record, 5002, 104);
    PutRaw(serial, "COM5", 32);
    // Leaves two bytes where the baud rate needs four. The version is 104, so no version rule
    // steps in and the expected 19200 and 500 are the values the object was built with.
    serial.PutInt16(1);
  });
  RefHolder<COMMPortDef> p = ReadBackPort(cut);
  EXPECT_STREQ(p->GetSerial()->GetPortName(), "COM5");
  EXPECT_EQ(p->GetSerial()->GetBaudRate(), 19200);
  EXPECT_EQ(p->GetSerial()->GetTimeOut(), 500);

  // Every prefix of a good record, and records with bytes overwritten.
  for (size_t n = 0; n <= bytes.size(); ++n) {
    // Both ends are included: n of 0 gives an empty buffer and n of bytes.size() the whole record.
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    pStreamReader top(prefix.data(), static_cast<int32_t>(prefix.size()));
    ASSERT_TRUE(ReadCommPortDef(top, nullptr));
  }
  // The fixed seed repeats the same damage on each run, so a failing round can be reproduced.
  std::mt19937 random(12345);
  for (int round = 0; round < 500; ++round) {
    Bytes damaged = bytes;
    for (int k = 0; k < 4; ++k)
      damaged[random() % damaged.size()] = static_cast<uint8_t>(random());
    RefHolder<COMMPortDef> back = ReadBackPort(damaged);
    ASSERT_TRUE(back);
    // A damaged name can fill all 256 bytes of its field, and the extra zero byte ends it there,
    // so 256 is the longest length possible.
    EXPECT_LT(std::strlen(back->GetWendal()->GetPortName()), 257u);
    // The bytes are dropped: the point is that writing settings read from a damaged record works
    // as well.
    Stored(*back);
  }
  // A reader with no data at all still yields an object, with the kind ReadCommPortDef starts from
  // and the serial defaults.
  pStreamReader empty;
  RefHolder<COMMPortDef> none = ReadCommPortDef(empty, nullptr);
  EXPECT_EQ(none->GetKind(), kPortSerial);
  EXPECT_STREQ(none->GetSerial()->GetPortName(), "COM1");
}

TEST_F(PortSettings, CopyIsIndependentAndReportsToItsNewOwner) {
  CountingParent sourceOwner;
  RefHolder<COMMPortDef> source = CreateCommPortDef(kPortSerial, &sourceOwner);
  FillAll(*source);
  // Taken after FillAll, whose setters have already reported to sourceOwner, so that only reports
  // caused by the copy would show.
  const int reports = sourceOwner.reports;
  const Bytes before = Stored(*source);
  RefHolder<COMMPortDef> copy = CopyCommPortDef(source.get(), &parent);
  ASSERT_TRUE(copy);
  EXPECT_NE(copy.get(), source.get());
  EXPECT_EQ(Stored(*copy), before);
  // Changes the copy from 1502 to 1. The new owner hears of it once, while the source keeps both
  // its bytes and its owner's count.
  copy->GetMBGateway()->SetPort(1);
  EXPECT_EQ(parent.reports, 1);
  EXPECT_EQ(sourceOwner.reports, reports);
  EXPECT_EQ(Stored(*source), before);
  EXPECT_FALSE(CopyCommPortDef(nullptr, &parent));
}

TEST_F(PortSettings, LocalCommTimeOutComesFromTheSettingsStoreOnce) {
  EXPECT_EQ(LocalCommTimeOut(), 500); // no value: the key is made, the default answered
  RegKey key(RegKey::kLocalMachine, "SOFTWARE\\Talvora\\Quillon\\LocalComm");
  key.PutString("TimeOut", "2000");
  EXPECT_EQ(LocalCommTimeOut(), 500); // read once per process
  ForgetLocalCommTimeOut();
  EXPECT_EQ(LocalCommTimeOut(), 2000);
  // A new serial part copies the cached time-out when it is built, so the setting reaches it
  // without another read of the store.
  EXPECT_EQ(CreateCommPortDef(kPortSerial, nullptr)->GetSerial()->GetTimeOut(), 2000);

  // Leading blanks are skipped by strtol, text without digits gives the default, and 99999999999
  // does not fit an int32_t. The cache is dropped before each check, or the first answer would be
  // repeated.
  const std::vector<std::pair<const char *, int32_t>> texts = {
      {"750", 750}, {" 1000", 1000}, {"abc", 500}, {"", 500}, {"99999999999", 500}};
  for (const auto &[text, expected] : texts) {
    key.PutString("TimeOut", text);
    ForgetLocalCommTimeOut();
    EXPECT_EQ(LocalCommTimeOut(), expected) << text;
  }
  // A serial record older than the time-out field takes 500, not the setting.
  key.PutString("TimeOut", "2000");
  ForgetLocalCommTimeOut();
  const Bytes old = InRecord([](pStreamW &top) {
    pStreamWChild record(top, 5000, 105);
    record.PutInt32(kPortSerial);
    // Three different numbers show where the answer comes from: 3000 is in the record, 2000 in the
    // settings store, and the expected 500 is the constant that versions up to 102 take.
    pStreamWChild serial(record, 5002, 102);
    PutRaw(serial, "COM1", 32);
    serial.PutInt32(9600);
    serial.PutInt32(3000);
  });
  EXPECT_EQ(ReadBackPort(old)->GetSerial()->GetTimeOut(), 500);
}

} // namespace
