// The maintenance interface: its commands over a recording processor, and
// end to end against the controller stand-in.
#include "cloud/VexoIntf.h"

#include "base/AsyncProgressMonitor.h"
#include "base/FileTime.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/NcConfigRecords.h"
#include "cloud/QNClientProcessor.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/NcStandIn.h"
#include "project/CtrlStatusInfo.h"
#include "runtime/RTClock.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SentCommand {
  int32_t id = 0;
  uint32_t version = 0;
  std::vector<uint8_t> body;
  int32_t timeOutMs = 0;
};

/// A processor that records each request and answers from a script: a
/// reply record of the request's type (with a body writer) or a failure.
class RecordingProcessor final : public QNClientProcessor {
public:
  // fail takes precedence over body. With neither set, the reply is a record with an empty body,
  // which is enough for commands whose reply is not read.
  struct Answer {
    bool fail = false;
    std::function<void(pStreamW &)> body;
  };
  // Both are borrowed from the fixture and must outlive the processor.
  std::vector<SentCommand> *sent;
  std::deque<Answer> *answers;

  RecordingProcessor(std::vector<SentCommand> *s, std::deque<Answer> *a) : sent(s), answers(a) {}
  bool IsConnectFailed() override { return false; }
  int32_t ServerVersion() override { return 143; }
  void SetAccessText(const char *text) override { access = text; }
  pStreamW &BeginRequest(int32_t id, uint32_t version) override {
    // The old writer points into the old stream, so it goes before the stream is replaced.
    writer_.reset();
    stream_.reset(CreatebStreamPlus(4096));
    id_ = id;
    writer_ = std::make_unique<pStreamWriter>(stream_.get(), static_cast<uint32_t>(id), version);
    return *writer_;
  }
  pStreamReader *Request(const char **error, int32_t timeOutMs) override {
    // The writer is closed before the stream is read back, so that the record is finished. Reading
    // it with pStreamReader then separates the version and the body from the record's header.
    writer_.reset();
    pStreamReader record(stream_->Data(), static_cast<int32_t>(stream_->Size()));
    sent->push_back({id_, record.Version(), std::vector<uint8_t>(record.Next(), record.Next() + record.Length()),
                     timeOutMs});
    // An exhausted queue leaves this default in place, an empty success. Tests therefore only
    // queue answers that need content or have to fail.
    Answer a;
    if (!answers->empty()) {
      a = answers->front();
      answers->pop_front();
    }
    if (a.fail) {
      *error = "no reply";
      return nullptr;
    }
    replyStream_.reset(CreatebStreamPlus(4096));
    {
      // The inner scope ends this writer before the reader below opens the same stream.
      pStreamWriter w(replyStream_.get(), static_cast<uint32_t>(id_), 112);
      if (a.body)
        a.body(w);
    }
    reply_ = std::make_unique<pStreamReader>(replyStream_->Data(), static_cast<int32_t>(replyStream_->Size()));
    // The reply remains the processor's and lasts until a later request replaces it.
    return reply_.get();
  }
  std::string access;

private:
  // The streams are declared before the writer and the reader, so they are destroyed after them.
  std::unique_ptr<bStreamPlus> stream_, replyStream_;
  std::unique_ptr<pStreamWriter> writer_;
  std::unique_ptr<pStreamReader> reply_;
  int32_t id_ = 0;
};

struct MonitorCall {
  std::string kind, text;
  int32_t a = 0, b = 0;
  // Lets EXPECT_EQ compare whole call lists, which checks order and count along with the values.
  bool operator==(const MonitorCall &o) const { return kind == o.kind && text == o.text && a == o.a && b == o.b; }
};

// All kinds of call go into one list, so a test sees how Progress, Status and Error followed one
// another.
class RecordingMonitor final : public AsyncProgressMonitor {
public:
  void Progress(int32_t a, int32_t b) override { calls.push_back({"Progress", "", a, b}); }
  void Error(const char *text, int32_t a, int32_t b) override { calls.push_back({"Error", text, a, b}); }
  void Done() override { calls.push_back({"Done", "", 0, 0}); }
  void Status(const char *text, int32_t a, int32_t b) override { calls.push_back({"Status", text, a, b}); }
  std::vector<MonitorCall> calls;
};

class VexoOps : public ::testing::Test {
protected:
  std::vector<SentCommand> sent;
  std::deque<RecordingProcessor::Answer> answers;
  // Declared last, so the interface and its processor are destroyed while sent and answers still
  // exist.
  std::unique_ptr<VexoIntf> vexo{VexoIntfOver(new RecordingProcessor(&sent, &answers))};
};

TEST_F(VexoOps, EachOperationSendsItsCommand) {
  DiVerereConfig config;
  NcIpSettings ip;
  struct Case {
    const char *what;
    std::function<bool(VexoIntf &, const char **)> run;
    int32_t id;
    uint32_t version;
    // Request body sizes only: getters and plain commands send none, and the clock sends eight
    // 16-bit fields, 16 bytes.
    int32_t bodyBytes; // -1: not checked
  } cases[] = {
      {"GetStatusValue", [](VexoIntf &v, const char **e) { int64_t x; return v.GetStatusValue(&x, e); }, 11127, 112,
       0},
      {"StartServer", [](VexoIntf &v, const char **e) { return v.StartServer(e); }, 14108, 112, 0},
      {"GetConfig", [&](VexoIntf &v, const char **e) { return v.GetConfig(&config, e); }, 14106, 112, 0},
      {"SendConfig", [&](VexoIntf &v, const char **e) { return v.SendConfig(config, e); }, 14107, 112, -1},
      {"GetAddressSettings", [&](VexoIntf &v, const char **e) { return v.GetAddressSettings(&ip, e); }, 14113, 112,
       0},
      {"SetAddressSettings", [&](VexoIntf &v, const char **e) { return v.SetAddressSettings(ip, e); }, 14114, 112,
       12 + 4 * (4 + 8) + 4},
      {"GetStatus", [](VexoIntf &v, const char **e) { CtrlStatusInfo s; return v.GetStatus(&s, e); }, 11127, 112, 0},
      {"ClearServerDef", [](VexoIntf &v, const char **e) { return v.ClearServerDef(e); }, 14110, 112, 0},
      {"SetClock", [](VexoIntf &v, const char **e) { return v.SetClock(e); }, 14111, 112, 16},
      {"StopServer", [](VexoIntf &v, const char **e) { return v.StopServer(e); }, 14109, 112, 0},
  };
  const CtrlStatusInfo status;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    RecordingProcessor::Answer a;
    // Both status operations fail on a reply that does not read as a status record, so id 11127
    // needs a real one. The other commands accept an empty reply.
    if (k.id == 11127)
      a.body = [&](pStreamW &w) { NcWriteStatusRecord(w, 110, status); };
    answers.push_back(a);
    const char *error = nullptr;
    EXPECT_TRUE(k.run(*vexo, &error)) << (error ? error : "");
    ASSERT_FALSE(sent.empty());
    // Just one request is made per case, so the last entry in sent is the one under test.
    EXPECT_EQ(k.id, sent.back().id);
    EXPECT_EQ(k.version, sent.back().version);
    EXPECT_EQ(3000, sent.back().timeOutMs);
    if (k.bodyBytes >= 0)
      EXPECT_EQ(static_cast<size_t>(k.bodyBytes), sent.back().body.size());
  }
  // A failing request passes the processor's text on.
  answers.push_back({true, nullptr});
  const char *error = nullptr;
  // StartServer stands for the plain commands here: the scripted failure text has to come back
  // through Plain and Send unchanged.
  EXPECT_FALSE(vexo->StartServer(&error));
  EXPECT_STREQ("no reply", error);
}

TEST_F(VexoOps, StatusValueIsTheRecordsValueField) {
  CtrlStatusInfo status;
  // The value needs 37 bits, so a cut to 32 bits anywhere on the way would show as 0x3456789A.
  status.secondTime = 0x123456789ALL;
  answers.push_back({false, [&](pStreamW &w) { NcWriteStatusRecord(w, 104, status); }});
  int64_t value = 0;
  const char *error = nullptr;
  ASSERT_TRUE(vexo->GetStatusValue(&value, &error));
  EXPECT_EQ(0x123456789ALL, value);
}

TEST_F(VexoOps, SetClockSendsTheClocksUtcNowAsEightFields) {
  // The day of the week is left unset, because the conversion to file time does not use it.
  // SetClock has to work it out from the date.
  SYSTEMTIME t;
  t.wYear = 2026;
  t.wMonth = 12;
  t.wDay = 14;
  t.wHour = 13;
  t.wMinute = 5;
  t.wSecond = 9;
  t.wMilliseconds = 250;
  FILETIME ft = 0;
  ASSERT_TRUE(SystemTimeToFileTime(t, ft));
  // Nothing passes this clock to the interface: the test relies on GetRTClock reading it while it
  // is in scope, so it must stay alive across SetClock.
  ManualRTClock clock(true, static_cast<int64_t>(ft), 3600);
  const char *error = nullptr;
  ASSERT_TRUE(vexo->SetClock(&error));
  const std::vector<uint8_t> &b = sent.back().body;
  ASSERT_EQ(16u, b.size());
  std::vector<int16_t> fields(8);
  std::memcpy(fields.data(), b.data(), 16);
  // The third field is the derived weekday, counted from Sunday as 0; 14 December 2026 is a
  // Monday, so it is 1.
  EXPECT_EQ((std::vector<int16_t>{2026, 12, 1, 14, 13, 5, 9, 250}), fields) << "UTC, Monday";
}

std::string WriteSRecords(TempFolder &folder, const std::vector<uint8_t> &image, uint32_t address) {
  // S3 records of 16 bytes, checksums computed here.
  std::string text = "S00600004844521B\n";
  for (size_t at = 0; at < image.size(); at += 16) {
    // The last record takes what is left: an image of 3076 bytes ends with a record of 4.
    const size_t n = std::min<size_t>(16, image.size() - at);
    const uint32_t a = address + static_cast<uint32_t>(at);
    // The count byte covers four address bytes, the data and the checksum, hence n + 5: a full
    // record of 16 bytes starts with 0x15. The address follows with its high byte first.
    std::vector<uint8_t> bytes = {static_cast<uint8_t>(n + 5), static_cast<uint8_t>(a >> 24),
                                  static_cast<uint8_t>(a >> 16), static_cast<uint8_t>(a >> 8),
                                  static_cast<uint8_t>(a)};
    bytes.insert(bytes.end(), image.begin() + static_cast<long>(at), image.begin() + static_cast<long>(at + n));
    // The checksum is the complement of the low byte of the sum over count, address and data. In
    // the header record above, 06 00 00 48 44 52 adds up to E4, which gives 1B.
    uint8_t sum = 0;
    for (uint8_t x : bytes)
      sum = static_cast<uint8_t>(sum + x);
    bytes.push_back(static_cast<uint8_t>(~sum));
    text += "S3";
    // Room for two hex digits and the terminating zero.
    char hex[3];
    for (uint8_t x : bytes) {
      std::snprintf(hex, sizeof hex, "%02X", x);
      text += hex;
    }
    text += "\n";
  }
  folder.Write("fw.s19", text);
  return (folder / "fw.s19");
}

// Byte i is i * 7 + 3 cut to eight bits: 3, 10, 17 and so on, with 255 at index 36 followed by 6.
// Neighbouring bytes differ, so data shifted by a few bytes does not compare equal.
std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i)
    v[i] = static_cast<uint8_t>(i * 7 + 3);
  return v;
}

// The two sizes sit on either side of the part limit: 3072 bytes fill exactly one part with no
// empty one after it, and 3076 leave a tail of 4.
TEST_F(VexoOps, FirmwareGoesInPartsAndThenTheClosingRequest) {
  struct Case {
    size_t bytes;
    std::vector<int32_t> parts;
    std::vector<MonitorCall> monitor;
  } cases[] = {
      {3072, {3072}, {{"Progress", "", 1, 2}, {"Status", "Loading new firmware into flash memory", 11, 11},
                      {"Progress", "", 2, 2}}},
      {3076, {3072, 4}, {{"Progress", "", 1, 3}, {"Progress", "", 2, 3},
                         {"Status", "Loading new firmware into flash memory", 11, 11}, {"Progress", "", 3, 3}}},
  };
  TempFolder folder;
  for (const Case &k : cases) {
    SCOPED_TRACE(k.bytes);
    // The fixture's list would otherwise still hold the requests of the previous case, and the
    // indexes below count from 0.
    sent.clear();
    const std::string file = WriteSRecords(folder, Pattern(k.bytes), 0x8000);
    RecordingMonitor monitor;
    const char *error = nullptr;
    ASSERT_TRUE(vexo->LoadFirmware(file.c_str(), &error, &monitor));
    EXPECT_EQ(k.monitor, monitor.calls);
    ASSERT_EQ(k.parts.size() + 1, sent.size());
    const auto n = static_cast<int32_t>(k.parts.size());
    // Runs one past the parts, because the last entry is the closing request.
    for (size_t i = 0; i <= k.parts.size(); ++i) {
      const SentCommand &c = sent[i];
      EXPECT_EQ(14115, c.id);
      EXPECT_EQ(100u, c.version);
      // The five leading fields are total length, part length, part number, part count and start
      // address. For 3076 bytes the first three read 3076, 3072, 1, then 3076, 4, 2, then 3076, 0,
      // 999; the count stays 2.
      int32_t head[5];
      ASSERT_GE(c.body.size(), 20u);
      std::memcpy(head, c.body.data(), 20);
      const bool closing = i == k.parts.size();
      EXPECT_EQ(static_cast<int32_t>(k.bytes), head[0]);
      EXPECT_EQ(closing ? 0 : k.parts[i], head[1]);
      EXPECT_EQ(closing ? 999 : static_cast<int32_t>(i + 1), head[2]);
      EXPECT_EQ(n, head[3]);
      EXPECT_EQ(0x8000, head[4]);
      // Image bytes follow the 20-byte head, so the bodies for 3076 bytes measure 3092, 24 and 20.
      EXPECT_EQ(20u + static_cast<size_t>(head[1]), c.body.size());
      EXPECT_EQ(closing ? 20000 : 16000, c.timeOutMs);
    }
  }
}

TEST_F(VexoOps, FirmwareFailures) {
  TempFolder folder;
  const std::string file = WriteSRecords(folder, Pattern(3076), 0);
  // Part 1 is answered and part 2 fails. The load must stop there: two requests in all, no closing
  // request and no loading status.
  answers.push_back({});
  answers.push_back({true, nullptr});
  RecordingMonitor monitor;
  const char *error = nullptr;
  EXPECT_FALSE(vexo->LoadFirmware(file.c_str(), &error, &monitor));
  EXPECT_STREQ("no reply", error);
  EXPECT_EQ((std::vector<MonitorCall>{{"Progress", "", 1, 3}, {"Error", "no reply", 2, 3}}), monitor.calls);
  EXPECT_EQ(2u, sent.size());

  // The first name is never written to the folder; the empty entry selects back.s19 instead. Both
  // are refused while loading, so the monitor gets a single Error and no Progress.
  for (const std::string &bad : {(folder / "missing.s19"), std::string()}) {
    folder.Write("back.s19", "S1050010AABB8F\nS1050008CCDD4D\n");
    const std::string name = bad.empty() ? (folder / "back.s19") : bad;
    RecordingMonitor m;
    EXPECT_FALSE(vexo->LoadFirmware(name.c_str(), &error, &m)) << name;
    EXPECT_STREQ("invlaid filename", error);
    EXPECT_EQ((std::vector<MonitorCall>{{"Error", "invlaid filename", 0, 1}}), m.calls);
  }
}

class VexoStandIn : public ::testing::Test {
protected:
  void SetUp() override {
    // The direct factory expects a controller of this name, so without it the commands in these
    // tests would be refused. The port is moved because the factory takes it from
    // GetNetControllerPort.
    nc.SetName("Vexo");
    MoveFixedServerPort(FixedServerPort::kNetController, nc.Port());
  }
  void TearDown() override { RestoreFixedServerPorts(); }
  // Tests that expect success pass this same text to SetAccessText.
  NcStandIn nc{"pw"};
};

TEST_F(VexoStandIn, TheStandInReassemblesTheLoadedImage) {
  TempFolder folder;
  const std::vector<uint8_t> image = Pattern(7000);
  const std::string file = WriteSRecords(folder, image, 0x10000);
  std::unique_ptr<VexoIntf> vexo(VexoIntfFactory("127.0.0.1"));
  vexo->SetAccessText("pw");
  const char *error = nullptr;
  // A null monitor is passed on purpose, since LoadFirmware has to work without one.
  ASSERT_TRUE(vexo->LoadFirmware(file.c_str(), &error, nullptr)) << error;
  std::vector<uint8_t> padded = image;
  padded.resize(7000, 0); // already a multiple of 4
  EXPECT_EQ(padded, nc.Firmware());
  EXPECT_EQ(0x10000u, nc.FirmwareStart());
}

TEST_F(VexoStandIn, ConfigClockAndAddressesTravel) {
  std::unique_ptr<VexoIntf> vexo(VexoIntfFactory("127.0.0.1"));
  vexo->SetAccessText("pw");
  DiVerereConfig sent;
  sent.entry[0].Set(true, "hidden");
  sent.entry[1].Set(true, "Plant 7");
  sent.value = 12;
  const char *error = nullptr;
  ASSERT_TRUE(vexo->SendConfig(sent, &error)) << error;
  // The body the interface wrote is kept and then served as the reply to GetConfig, so Write and
  // Read are checked against each other without a hand-made record.
  const NcRequest request = nc.Requests().back();
  EXPECT_EQ(14107, request.commandId);
  // The controller sends the same record back.
  nc.HoldMaintenanceReply(14106, request.body);
  DiVerereConfig got;
  ASSERT_TRUE(vexo->GetConfig(&got, &error)) << error;
  EXPECT_STREQ("hidden", got.entry[0].name);
  EXPECT_STREQ("Plant 7", got.entry[1].name);
  EXPECT_EQ(12, got.value);

  ASSERT_TRUE(vexo->SetClock(&error)) << error;
  // Only the number of fields is checked here, because the running clock gives no fixed values.
  EXPECT_EQ(8u, nc.ClockSent().size());

  NcIpSettings ip;
  // Only the third address is filled, so a mix-up of positions between Write and Read would show.
  std::snprintf(ip.address[2], kNcIpTextSize, "10.0.0.1");
  ASSERT_TRUE(vexo->SetAddressSettings(ip, &error)) << error;
  // The settings just sent become the reply to the query for them, in the same way as the
  // configuration above.
  nc.HoldMaintenanceReply(14113, nc.Requests().back().body);
  NcIpSettings back;
  ASSERT_TRUE(vexo->GetAddressSettings(&back, &error)) << error;
  EXPECT_STREQ("10.0.0.1", back.address[2]);
}

TEST_F(VexoStandIn, TheDirectFactoryExpectsVexo) {
  nc.SetName("Other");
  // The factory still returns an interface for a controller of another name; the mismatch only
  // comes out with the first command.
  std::unique_ptr<VexoIntf> vexo(VexoIntfFactory("127.0.0.1"));
  const char *error = nullptr;
  EXPECT_FALSE(vexo->StartServer(&error));
  // The text names the address and port tried and the name expected, not the name the controller
  // gave.
  EXPECT_EQ("(127.0.0.1:" + std::to_string(nc.Port()) + ") Vexo Not Responding", error);
}

} // namespace
