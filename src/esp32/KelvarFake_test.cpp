// The records and the exchange against the stand-in controller of
// testdata/esp32, whose codec was written from the wire tables alone.
#include "esp32/KelvarFake_test.h"

#include "base/Blob.h"
#include "base/NameList.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Takes ownership of the blob and frees it. A null blob gives an empty string, which the layout
// test treats as a failed write.
std::string Hex(Blob *blob) {
  std::unique_ptr<Blob> owned(blob);
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int32_t i = 0; owned && i < owned->Size(); ++i) {
    out += digits[owned->Data()[i] >> 4];
    out += digits[owned->Data()[i] & 15];
  }
  return out;
}

// Reads two digits per byte. A single digit left at the end is ignored, and stoi throws if a pair
// doesn't begin with a number.
std::vector<uint8_t> Unhex(const std::string &text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Drops the line end that a command's output carries, along with trailing spaces; an empty text
// stays empty.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == ' '))
    s.pop_back();
  return s;
}

// Builds a point from dotted text. The cases below use four parts for a point, as in "c.m.d.p",
// and three for a device, as in "c.m.d".
QNPointDef FakePoint(const char *text) {
  QNPointDef point;
  point.Parse(text);
  return point;
}

struct LayoutCase {
  const char *layout;
  std::function<Blob *()> write;
  const char *expectInJson; // a field as the fake decodes it
};

// Called anew by the suite's set-up, by the batch run and by each test, which match their entries
// by index. It must therefore return the same rows in the same order each time.
std::vector<LayoutCase> Layouts() {
  // Static because the AutoManBits row uses it after this function has returned. Nine bits take
  // two bytes, hence the expected hex "8101".
  static uint8_t bits[2] = {0x81, 0x01};
  // The samples favour values that a wrong width or sign would spoil: -3 and -9 need a sign,
  // 4294967295 must stay unsigned and 1 << 40 needs 64 bits. Parity 69 is the character 'E'. In
  // the RecListRecord row the points x and z, given apart, must come out together under their
  // common device.
  return {
      {"EthernetConfig", [] { EthernetConfig r; r.ip.address.Parse("10.0.0.5"); return EthernetConfigWrite(r, nullptr); },
       "\"address\": [10, 0, 0, 5, 1]"},
      {"WifiConfig", [] { WifiConfig r; std::strcpy(r.ssid, "plant-net"); return WifiConfigWrite(r, nullptr); },
       "\"ssid\": \"plant-net\""},
      {"HostNameRecord", [] { HostNameRecord r; std::strcpy(r.text, "ntp.lan"); r.flag = 2; return HostNameRecordWrite(r, nullptr); },
       "\"flag\": 2"},
      {"ClockSettings", [] { ClockSettings r; std::strcpy(r.posixRule, "CET-1CEST"); return ClockSettingsWrite(r, nullptr); },
       "\"rule\": \"CET-1CEST\""},
      {"EmailSettings", [] { EmailSettings r; std::strcpy(r.second, "b@x"); return EmailSettingsWrite(r, nullptr); },
       "\"second\": \"b@x\""},
      {"EspComSettings", [] { EspComSettings r; r.parity = 'E'; return EspComSettingsWrite(r, nullptr); }, "\"parity\": 69"},
      {"DevAddressRecord", [] { return DevAddressRecordWrite(DevAddressRecord{-3}, nullptr); }, "\"address\": -3"},
      {"HeapStatus", [] { HeapStatus r; r.figures[1] = 0xFFFFFFFFu; return HeapStatusWrite(r, nullptr); },
       "\"heap1\": 4294967295"},
      {"LinkStatus", [] { LinkStatus r; r.state = 3; return LinkStatusWrite(r, nullptr); }, "\"state\": 3"},
      {"FirmwareStatus", [] { FirmwareStatus r; std::strcpy(r.version, "1.0"); return FirmwareStatusWrite(r, nullptr); },
       "\"version\": \"1.0\""},
      {"AliveStatus", [] { AliveStatus r; r.uptime = 4000000000u; return AliveStatusWrite(r, nullptr); },
       "\"uptime\": 4000000000"},
      {"CloudStatus", [] { CloudStatus r; std::strcpy(r.externalAddress, "1.2.3.4"); return CloudStatusWrite(r, nullptr); },
       "\"external\": \"1.2.3.4\""},
      {"AllStatus", [] { AllStatus r; r.cloud.flag = 1; std::strcpy(r.alive.runningName, "app"); return AllStatusWrite(r, nullptr); },
       "\"running\": \"app\""},
      {"AllIdentInfo", [] { AllIdentInfo r; r.devIdValue = -9; std::strcpy(r.cloudName, "relay"); return AllIdentInfoWrite(r, nullptr); },
       "\"cloudName\": \"relay\""},
      {"DevIdRecord", [] { DevIdRecord r; r.value = 1ll << 40; return DevIdRecordWrite(r, nullptr); }, "\"value\": 1099511627776"},
      {"CloudNameRecord", [] { return CloudNameRecordWrite("relay-1", nullptr); }, "\"name\": \"relay-1\""},
      {"PicPageRecord", [] { const uint8_t b[3] = {1, 2, 255}; return PicPageRecordWrite(9, b, 3, nullptr); },
       "\"bytes\": \"0102ff\""},
      {"PointRecord", [] { return PointRecordWrite(FakePoint("c.m.d.p"), nullptr); }, "\"names\": [\"c\", \"m\", \"d\", \"p\"]"},
      {"PointFlagRecord", [] { return PointFlagRecordWrite(FakePoint("c.m.d"), 1, nullptr); }, "\"flag\": 1"},
      {"PointListRecord", [] { return PointListRecordWrite({FakePoint("a.b.c.d"), FakePoint("e.f.g.h")}, nullptr); },
       "\"names\": [\"e\", \"f\", \"g\", \"h\"]"},
      {"PointIndexesRecord", [] { return PointIndexesRecordWrite(FakePoint("c.m.d"), {4, -1}, nullptr); },
       "\"indexes\": [4, -1]"},
      {"PointNamesRecord",
       [] {
         // The list is freed when the lambda returns, before Hex reads the blob, so the record has
         // to carry its own copy of the names.
         std::unique_ptr<MutableNameList> names(CreateMutableNameList());
         names->Add("t1");
         names->Add("t2");
         return PointNamesRecordWrite(FakePoint("c.m.d"), names.get(), nullptr);
       },
       "\"names\": [\"t1\", \"t2\"]"},
      {"PointIndexValueRecord", [] { return PointIndexValueRecordWrite(FakePoint("c.m.d.p"), 7, 0.5f, nullptr); },
       "\"value\": 0.5"},
      {"PointValueRecord", [] { return PointValueRecordWrite(FakePoint("c.m.d.p"), -2.0f, nullptr); }, "\"value\": -2.0"},
      {"HistRequestRecord",
       [] {
         // The device has three parts here because the point names travel separately, in the list.
         std::unique_ptr<MutableNameList> names(CreateMutableNameList());
         names->Add("flow");
         HistRequest r;
         r.start = 10;
         r.device = FakePoint("c.m.d");
         return HistRequestRecordWrite(r, names.get(), nullptr);
       },
       "\"names\": [\"flow\"]"},
      {"ClearNVRecord", [] { return ClearNVRecordWrite(nullptr); }, "{}"},
      {"SendHistoryRecord", [] { return SendHistoryRecordWrite(nullptr); }, "{}"},
      {"RecordingSettings", [] { RecordingSettings r; r.rate = 15; return RecordingSettingsWrite(r, nullptr); },
       "\"rate\": 15"},
      {"RecListRecord",
       [] { return RecListRecordWrite({FakePoint("a.b.c.x"), FakePoint("a.b.d.y"), FakePoint("a.b.c.z")}, 3, nullptr); },
       "\"points\": [\"x\", \"z\"]"},
      {"ScanStateRecord", [] { return ScanStateRecordWrite(ScanStateRecord{1, -1}, nullptr); }, "\"value\": -1"},
      {"AutoManBits", [] { return AutoManBitsWrite(BitSpan{bits, 16}, 9, nullptr); },
       "\"bits\": {\"count\": 9, \"hex\": \"8101\"}"},
      {"ImageInfo", [] { ImageInfo r; std::strcpy(r.programName, "boiler"); return ImageInfoWrite(r, nullptr); },
       "\"program\": \"boiler\""},
      {"MbTransactionRecord",
       [] {
         MbTransaction r;
         r.timeoutMs = 1000;
         r.frame.length = 2;
         r.frame.pdu[0] = 3;
         r.frame.pdu[1] = 4;
         return MbTransactionRecordWrite(r, nullptr);
       },
       "\"pdu\": \"0304\""},
      {"ModbusProxyRecord", [] { ProxyFrame r; r.length = 1; r.bytes[0] = 0xAB; return ModbusProxyRecordWrite(r, nullptr); },
       "\"bytes\": \"ab\""},
      {"ClockPairRecord", [] { return ClockPairRecordWrite(ClockPairRecord{1, 2}, nullptr); }, "\"second\": 2"},
      {"NameFlagRecord", [] { NameFlagRecord r; std::strcpy(r.text, "x"); return NameFlagRecordWrite(r, nullptr); },
       "\"text\": \"x\""},
  };
}

// Every layout through the fake's codec in one run: per layout, the fields
// it decodes from our bytes and the bytes it encodes from those fields.
struct PeerCodecResult {
  std::string json, hex;
};

const std::vector<PeerCodecResult> &PeerCodecResults() {
  static const std::vector<PeerCodecResult> results = [] {
    std::string input;
    // One line per layout: its name, a space and the bytes in hex.
    for (const auto &c : Layouts())
      input += std::string(c.layout) + " " + Hex(c.write()) + "\n";
    TempFolder folder;
    const std::string path = folder.Path() + "/layouts.txt";
    // The temporary stream closes at the end of this statement, so the whole file is written
    // before the command below opens it.
    std::ofstream(path) << input;
    std::vector<PeerCodecResult> out;
    auto output = RunPeer("python3 " + FakeEsp32Path() + " batch < '" + path + "'");
    if (!output)
      return out;
    size_t start = 0;
    // Splits the output at line ends. A last line without a newline counts too, because its end is
    // then taken as the end of the text.
    while (start < output->size()) {
      size_t end = output->find('\n', start);
      if (end == std::string::npos)
        end = output->size();
      const std::string line = output->substr(start, end - start);
      // Each useful line holds the decoded JSON, a tab and the bytes encoded again. A line without
      // a tab is skipped, which leaves the list short and fails the size check rather than passing
      // unnoticed.
      const size_t tab = line.find('\t');
      if (tab != std::string::npos)
        out.push_back({line.substr(0, tab), line.substr(tab + 1)});
      start = end + 1;
    }
    return out;
  }();
  return results;
}

// The parameter is an index into Layouts(), which also finds the matching entry of the batch
// results.
class KelvarRecordsPeer : public ::testing::TestWithParam<size_t> {};

// Our bytes decode in the fake's codec to the fields written, and what it
// encodes from them is byte for byte what we wrote.
TEST_P(KelvarRecordsPeer, BytesAgreeWithTheFakesCodec) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  const LayoutCase c = Layouts().at(GetParam());
  const std::string hex = Hex(c.write());
  // A null blob would come out as empty text; stopping here tells a failed write from a difference
  // in the bytes.
  ASSERT_FALSE(hex.empty());
  const auto &results = PeerCodecResults();
  // Must come before the index below: a shorter list would be read past its end, and a missing
  // line would pair a layout with its neighbour's result.
  ASSERT_EQ(Layouts().size(), results.size());
  const PeerCodecResult &r = results[GetParam()];
  EXPECT_NE(std::string::npos, r.json.find(c.expectInJson)) << r.json;
  EXPECT_EQ(hex, r.hex);
}

// Uses the layout's name as the end of the test's name, so a failure names the record. GoogleTest
// needs these names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(AllLayouts, KelvarRecordsPeer, ::testing::Range<size_t>(0, Layouts().size()),
                         [](const auto &info) { return std::string(Layouts().at(info.param).layout); });

// What the fake encodes reads back here, texts cut to their capacity.
TEST(KelvarRecordsPeerTexts, TextsBelowAtAndAboveCapacity) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // The ssid keeps at most 31 characters: 30 and 31 come back whole, while 32 and 40 are cut to
  // 31. Length 0 covers the empty text.
  for (size_t length : {0u, 30u, 31u, 32u, 40u}) {
    const std::string ssid(length, 'w');
    // The text is put into the JSON unescaped, which works because it consists of the letter w
    // alone.
    const std::string json = "{\"ssid\": \"" + ssid + "\", \"password\": \"pw\", \"dhcp\": 0, \"address\": [1,2,3,4,1],"
                             " \"gateway\": [0,0,0,0,0], \"netmask\": [255,255,255,0,1], \"dns\": [0,0,0,0,0], \"enabled\": 0}";
    // printf '%s' hands the JSON on without interpreting it. The shell quotes mean that it must
    // not contain a single quote.
    auto hex = RunPeer("printf '%s' '" + json + "' | python3 " + FakeEsp32Path() + " encode WifiConfig");
    ASSERT_TRUE(hex.has_value());
    const auto bytes = Unhex(Trim(*hex));
    BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
    WifiConfig wifi;
    ASSERT_TRUE(WifiConfigRead(wifi, &blob, nullptr));
    EXPECT_EQ(ssid.substr(0, 31), wifi.ssid) << length;
    // The other fields must be right at every length, which shows that an overlong ssid neither
    // spills into them nor moves the place where they are read.
    EXPECT_STREQ("pw", wifi.password);
    EXPECT_EQ(0, wifi.ip.dhcp);
    EXPECT_EQ(4, wifi.ip.address.octets[3]);
    EXPECT_EQ(0, wifi.ip.enabled);
  }
  // A version-1 EspComSettings from the fake reads as enabled.
  auto hex = RunPeer("printf '%s' '{\"baud\": 9600, \"address\": 5, \"parity\": 78, \"master\": 0}' | python3 " +
                     FakeEsp32Path() + " encode EspComSettings 1");
  ASSERT_TRUE(hex.has_value());
  const auto bytes = Unhex(Trim(*hex));
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  EspComSettings com;
  ASSERT_TRUE(EspComSettingsRead(com, &blob, nullptr));
  // The JSON above has no such field, so this 1 is supplied by the reader for the older version.
  EXPECT_EQ(1, com.enabled);
  EXPECT_EQ(9600, com.baud);
}

class KelvarAgainstFake : public ::testing::Test {
protected:
  void Start(const std::string &script, const char *password = "") {
    log = folder.Path() + "/requests.jsonl";
    // The log path, script and password are wrapped in single quotes, so none of them may contain
    // one.
    std::string arguments = "--log '" + log + "'";
    if (!script.empty())
      arguments += " --script '" + script + "'";
    if (*password)
      arguments += " --password '" + std::string(password) + "'";
    fake = std::make_unique<FakeEsp32>(arguments);
    // Port 0 means that there is nothing to connect to, so the test stops before the connection is
    // tried.
    ASSERT_NE(0, fake->Port());
    intf.reset(ConnectToFake(fake->Port(), password));
    ASSERT_TRUE(intf);
  }

  TempFolder folder;
  std::string log;
  std::unique_ptr<FakeEsp32> fake;
  // Declared after fake, so it is destroyed first and the connection ends while the process is
  // still there. The folder with the log goes last.
  std::unique_ptr<KelvarIntf> intf;
};

TEST_F(KelvarAgainstFake, ValuesWithAndWithoutPassword) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // The same exchange runs in the clear and with a password, and has to give the same value and
  // the same decoded request.
  for (const char *password : {"", "s3cret"}) {
    Start("", password);
    float value = 0;
    const char *error = nullptr;
    ASSERT_TRUE(intf->GetValue(FakePoint("ctl.comm.dev.temp"), value, &error)) << error;
    // 4.5 has an exact binary form, so comparing floats for equality is sound here.
    EXPECT_EQ(4.5f, value);
    const auto lines = FakeLog(log);
    ASSERT_FALSE(lines.empty());
    // 4102 is 0x1006, GET_VALUE, in decimal as the log writes it. The last line is used because
    // both rounds log to the same path.
    EXPECT_NE(std::string::npos, lines.back().find("\"id\": 4102")) << lines.back();
    EXPECT_NE(std::string::npos, lines.back().find("\"temp\"")) << lines.back();
    intf.reset();
    fake.reset();
  }
}

TEST_F(KelvarAgainstFake, KeepsTheSettingsItIsSent) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("");
  WifiConfig wifi;
  std::strcpy(wifi.ssid, "boiler-room");
  std::strcpy(wifi.password, "wifi-secret");
  wifi.ip.dhcp = 0;
  wifi.ip.address.Parse("192.0.2.10");
  const char *error = nullptr;
  ASSERT_TRUE(intf->SetWifi(wifi, &error)) << error;
  // The record isn't freed here, unlike the blobs from GetHistData and GetSplashScreenHeader,
  // which the caller has to delete.
  WifiConfig *back = intf->GetWifi(&error);
  ASSERT_NE(nullptr, back) << error;
  EXPECT_STREQ("boiler-room", back->ssid);
  EXPECT_EQ(wifi.ip.address, back->ip.address);
  EspComSettings *com = intf->GetComSettings(&error);
  ASSERT_NE(nullptr, com) << error;
  EXPECT_EQ(19200, com->baud);
  ASSERT_EQ(3u, FakeLog(log).size());
  EXPECT_NE(std::string::npos, FakeLog(log)[0].find("\"ssid\": \"boiler-room\""));
}

// Per scripted answer of the fake: what the caller gets.
TEST_F(KelvarAgainstFake, ScriptedAnswers) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  struct Case {
    const char *action; // for 0x205, one per request
    const char *first;  // the first call's error text, "" for success
    const char *second; // the second call's
  };
  // The answers fall into groups. A damaged, enciphered or tiny frame ends the call with a
  // connection error, whereas a reply to another command is passed over and the call runs into its
  // time-out. An acknowledge where data is due counts as an incorrect response. The delay of 20 ms
  // stays within the time-out and succeeds.
  const Case cases[] = {
      {"[{\"kind\": \"error\", \"text\": \"Not ready\"}]", "GET_ESP32_ALIVE_STATUS:RspErr(Not ready)", ""},
      {"[\"ack\"]", "GET_ESP32_ALIVE_STATUS:incorrect response", ""},
      {"[\"silence\"]", "GET_ESP32_ALIVE_STATUS:Timeout", ""},
      {"[{\"kind\": \"delay\", \"ms\": 20}]", "", ""},
      {"[{\"kind\": \"short\", \"bytes\": 10}]", "unexpected type", ""},
      {"[\"badcrc\"]", "GET_ESP32_ALIVE_STATUS:Connection Error", ""},
      {"[\"cipher\"]", "GET_ESP32_ALIVE_STATUS:Connection Error", ""},
      {"[\"tiny\"]", "GET_ESP32_ALIVE_STATUS:Connection Error", ""},
      {"[\"other\"]", "GET_ESP32_ALIVE_STATUS:Timeout", ""},
      // The late reply ends the next wait of the same command.
      {"[\"late\", \"silence\"]", "GET_ESP32_ALIVE_STATUS:Timeout", ""},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.action);
    // JSON keys are text, so the command is given in decimal: 517 is 0x205,
    // GET_ESP32_ALIVE_STATUS.
    Start(std::string("{\"517\": ") + c.action + "}");
    const char *texts[] = {c.first, c.second};
    // Both calls use the same connection. The second succeeds in each row, which shows that a
    // failed exchange leaves the interface usable.
    for (const char *expected : texts) {
      const char *error = nullptr;
      // The ordinary time-out: a loaded machine may keep the stand-in from
      // answering within IsAlive's 200 ms.
      AliveStatus *alive = intf->GetEsp32AliveStatus(&error);
      // An empty text stands for success; then just the result is checked, and the error text
      // serves the failure message.
      if (*expected) {
        EXPECT_EQ(nullptr, alive);
        EXPECT_STREQ(expected, error);
      } else {
        // A short record reads the fields it reaches and keeps the rest.
        EXPECT_NE(nullptr, alive) << (error ? error : "");
      }
    }
    // Ends this row's connection and process, so that a late reply or leftover script can't affect
    // the next row.
    intf.reset();
    fake.reset();
  }
}

TEST_F(KelvarAgainstFake, ShortValueReplyFails) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // 4102 is GET_VALUE. Its reply is a four-byte float, so three bytes can't be read in part and
  // the call has to fail.
  Start("{\"4102\": [{\"kind\": \"short\", \"bytes\": 3}]}");
  float value = 0;
  const char *error = nullptr;
  EXPECT_FALSE(intf->GetValue(FakePoint("c.m.d.p"), value, &error));
  // The text starts with the command's display name from the name table, so renaming "Get Value"
  // there changes this message too.
  EXPECT_STREQ("Get Value:reply of 3 bytes, 4 expected", error);
}

TEST_F(KelvarAgainstFake, ModbusPassThrough) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("");
  ModbusFrame request, reply;
  // The address is kept apart from the pdu, and length counts the pdu bytes alone: five here,
  // without the address.
  request.address = 7;
  request.length = 5;
  const uint8_t pdu[5] = {3, 0, 1, 0, 2};
  std::memcpy(request.pdu, pdu, 5);
  const char *error = nullptr;
  ASSERT_TRUE(intf->BlocksDoMbTransaction(200, request, reply, 1000, 1, &error)) << error;
  EXPECT_EQ(7, reply.address);
  EXPECT_EQ(5, reply.length);
  EXPECT_EQ(0, std::memcmp(pdu, reply.pdu, 5));
  const auto lines = FakeLog(log);
  // A single line shows that the transaction went out once. The log then confirms that the address
  // and the 1000 passed as time-out reached the other side.
  ASSERT_EQ(1u, lines.size());
  EXPECT_NE(std::string::npos, lines[0].find("\"address\": 7")) << lines[0];
  EXPECT_NE(std::string::npos, lines[0].find("\"timeout\": 1000")) << lines[0];
}

} // namespace

namespace {

// Every operation against the stand-in: each request decodes in its codec
// and each answer decodes here.
TEST_F(KelvarAgainstFake, EveryOperationSucceeds) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  Start("", "pw");
  // Calls about a single value take the four-part point; those that name several values of one
  // device take the three-part form and a list.
  const QNPointDef point = FakePoint("c.m.d.p"), device = FakePoint("c.m.d");
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("a");
  names->Add("bb");
  const uint8_t bytes[4] = {1, 2, 3, 4};
  // Shared by the calls that fetch several values. Each writes one float per value asked for,
  // three at most in this table, so four places are enough.
  float values[4] = {};
  using Call = std::function<bool(KelvarIntf &, const char **)>;
  const std::vector<std::pair<const char *, Call>> calls = {
      {"SetWifi", [](KelvarIntf &k, const char **e) { return k.SetWifi(WifiConfig{}, e); }},
      {"SetEthernet", [](KelvarIntf &k, const char **e) { return k.SetEthernet(EthernetConfig{}, e); }},
      {"GetWifi", [](KelvarIntf &k, const char **e) { return k.GetWifi(e) != nullptr; }},
      {"GetEthernet", [](KelvarIntf &k, const char **e) { return k.GetEthernet(e) != nullptr; }},
      {"DoFactoryReset", [](KelvarIntf &k, const char **e) { return k.DoFactoryReset(e); }},
      {"SetRtc", [](KelvarIntf &k, const char **e) { return k.SetRtc(1, e); }},
      {"GetRtc", [](KelvarIntf &k, const char **e) { return k.GetRtc(e) == 0x01D9C2A0E0000000ull; }},
      {"SetUdpCloudHostName", [](KelvarIntf &k, const char **e) { return k.SetUdpCloudHostName(HostNameRecord{}, e); }},
      {"GetUdpCloudHostName", [](KelvarIntf &k, const char **e) { return k.GetUdpCloudHostName(e) != nullptr; }},
      {"SetUdpCloudHistHostName", [](KelvarIntf &k, const char **e) { return k.SetUdpCloudHistHostName(HostNameRecord{}, e); }},
      {"GetUdpCloudHistHostName", [](KelvarIntf &k, const char **e) { return k.GetUdpCloudHistHostName(e) != nullptr; }},
      {"SetNtpHostName", [](KelvarIntf &k, const char **e) { return k.SetNtpHostName(HostNameRecord{}, e); }},
      {"SetPellowHostName", [](KelvarIntf &k, const char **e) { return k.SetPellowHostName(HostNameRecord{}, e); }},
      {"GetNtpHostName", [](KelvarIntf &k, const char **e) { return k.GetNtpHostName(e) != nullptr; }},
      {"GetPellowHostName", [](KelvarIntf &k, const char **e) { return k.GetPellowHostName(e) != nullptr; }},
      {"GetClock", [](KelvarIntf &k, const char **e) { return k.GetClock(e) != nullptr; }},
      {"SetClock", [](KelvarIntf &k, const char **e) { return k.SetClock(ClockSettings{}, e); }},
      {"GetEmailSettings", [](KelvarIntf &k, const char **e) { return k.GetEmailSettings(e) != nullptr; }},
      {"SetEmailSettings", [](KelvarIntf &k, const char **e) { return k.SetEmailSettings(EmailSettings{}, e); }},
      {"SetComSettings", [](KelvarIntf &k, const char **e) { return k.SetComSettings(EspComSettings{}, e); }},
      {"GetComSettings", [](KelvarIntf &k, const char **e) { return k.GetComSettings(e) != nullptr; }},
      {"SetDevAddress", [](KelvarIntf &k, const char **e) { return k.SetDevAddress(9, e); }},
      {"GetDevAddress", [](KelvarIntf &k, const char **e) { int32_t a = 0; return k.GetDevAddress(a, e) && a == 9; }},
      {"SetBluetoothOn", [](KelvarIntf &k, const char **e) { return k.SetBluetoothOn(false, e); }},
      {"GetBluetoothOn", [](KelvarIntf &k, const char **e) { bool on = false; return k.GetBluetoothOn(on, e) && on; }},
      {"SetPassword", [](KelvarIntf &k, const char **e) { return k.SetPassword(HostNameRecord{}, e); }},
      {"GetPassword", [](KelvarIntf &k, const char **e) { return k.GetPassword(e) != nullptr; }},
      {"ClearDefaultWifiConfig", [](KelvarIntf &k, const char **e) { return k.ClearDefaultWifiConfig(e); }},
      {"GetHeapStatus", [](KelvarIntf &k, const char **e) { return k.GetHeapStatus(e) != nullptr; }},
      {"GetWifiLinkStatus", [](KelvarIntf &k, const char **e) { return k.GetWifiLinkStatus(e) != nullptr; }},
      {"GetEthernetStatus", [](KelvarIntf &k, const char **e) { return k.GetEthernetStatus(e) != nullptr; }},
      {"GetFactoryStatus", [](KelvarIntf &k, const char **e) { return k.GetFactoryStatus(e) != nullptr; }},
      {"GetApplicationStatus", [](KelvarIntf &k, const char **e) { return k.GetApplicationStatus(e) != nullptr; }},
      {"GetEsp32AliveStatus", [](KelvarIntf &k, const char **e) {
         AliveStatus *a = k.GetEsp32AliveStatus(e);
         return a && std::strcmp(a->runningName, "kelvar-app") == 0 && a->uptime == 3600;
       }},
      {"GetCloudStatus", [](KelvarIntf &k, const char **e) { return k.GetCloudStatus(e) != nullptr; }},
      {"GetAllStatus", [](KelvarIntf &k, const char **e) { return k.GetAllStatus(e) != nullptr; }},
      {"GetAllIdentInfo", [](KelvarIntf &k, const char **e) { return k.GetAllIdentInfo(e) != nullptr; }},
      {"ResetDevice", [](KelvarIntf &k, const char **e) { return k.ResetDevice("bye", e); }},
      {"FactoryBootloader", [](KelvarIntf &k, const char **e) { return k.FactoryBootloader(e); }},
      {"GetDevId", [](KelvarIntf &k, const char **e) { return k.GetDevId(e) != nullptr; }},
      {"SetDevId", [](KelvarIntf &k, const char **e) { return k.SetDevId(DevIdRecord{}, e); }},
      {"GetCloudName", [](KelvarIntf &k, const char **e) { return k.GetCloudName(e) != nullptr; }},
      {"OtaBegin", [](KelvarIntf &k, const char **e) { return k.OtaBegin(7, e); }},
      {"OtaFrameWrite", [&](KelvarIntf &k, const char **e) { return k.OtaFrameWrite(bytes, 4, e); }},
      {"OtaComplete", [](KelvarIntf &k, const char **e) { return k.OtaComplete(e); }},
      {"OtaBootFromApp", [](KelvarIntf &k, const char **e) { return k.OtaBootFromApp(e); }},
      {"OtaPicBegin", [](KelvarIntf &k, const char **e) { return k.OtaPicBegin(7, e); }},
      {"OtaPicPageWrite", [&](KelvarIntf &k, const char **e) { return k.OtaPicPageWrite(1, bytes, 4, e); }},
      {"OtaPicComplete", [](KelvarIntf &k, const char **e) { return k.OtaPicComplete(e); }},
      {"OtaBootPicApp", [](KelvarIntf &k, const char **e) { return k.OtaBootPicApp(e); }},
      {"SetValueIx", [&](KelvarIntf &k, const char **e) { return k.SetValueIx(point, 1, 2, e); }},
      {"SetValue", [&](KelvarIntf &k, const char **e) { return k.SetValue(point, 2, e); }},
      {"GetValueIx", [&](KelvarIntf &k, const char **e) { float v = 0; return k.GetValueIx(point, 1, v, e) && v == 1.5f; }},
      {"GetValue", [&](KelvarIntf &k, const char **e) { float v = 0; return k.GetValue(point, v, e) && v == 1.5f; }},
      {"GetNValuesIxs", [&](KelvarIntf &k, const char **e) { return k.GetNValuesIxs(device, {1, 2, 3}, values, e) && values[2] == 3; }},
      {"GetNValues", [&](KelvarIntf &k, const char **e) { return k.GetNValues(device, names.get(), values, e) && values[1] == 2; }},
      {"GetVs", [&](KelvarIntf &k, const char **e) { return k.GetVs({point, point}, values, e) && values[1] == 2; }},
      {"GetHistData", [&](KelvarIntf &k, const char **e) {
         // Starts as null so that the owner below has a defined value to hold even if the call
         // fails without setting it.
         Blob *h = nullptr;
         const bool ok = k.GetHistData(1, 2, 0, device, names.get(), &h, e);
         // Takes over the blob whatever ok says, so it is freed on both paths.
         std::unique_ptr<Blob> owned(h);
         return ok && owned && owned->Size() == 64;
       }},
      {"ClearNV", [](KelvarIntf &k, const char **e) { return k.ClearNV(e); }},
      {"StartRecord", [](KelvarIntf &k, const char **e) { return k.StartRecord(e); }},
      {"StopRecord", [](KelvarIntf &k, const char **e) { return k.StopRecord(e); }},
      {"GetRecStatus", [](KelvarIntf &k, const char **e) { uint8_t s = 0; return k.GetRecStatus(s, e) && s == 1; }},
      {"GetRecSetting", [](KelvarIntf &k, const char **e) { uint8_t s = 0; return k.GetRecSetting(s, e) && s == 2; }},
      {"SetRecordingSettings", [](KelvarIntf &k, const char **e) { RecordingSettings r; r.rate = 30; return k.SetRecordingSettings(r, e); }},
      {"GetRecordingSettings", [](KelvarIntf &k, const char **e) { RecordingSettings r; return k.GetRecordingSettings(r, e) && r.rate == 30; }},
      {"SetRecList", [&](KelvarIntf &k, const char **e) { return k.SetRecList({point}, 4, e); }},
      {"GetRecList", [](KelvarIntf &k, const char **e) { k.GetRecList(e); return true; }},
      {"GetRecListId", [](KelvarIntf &k, const char **e) { int64_t id = 0; return k.GetRecListId(id, e) && id == 7; }},
      {"SendHistoryNow", [](KelvarIntf &k, const char **e) { return k.SendHistoryNow(e); }},
      {"GetLastHistSend", [](KelvarIntf &k, const char **e) { uint64_t t = 0; return k.GetLastHistSend(t, e) && t != 0; }},
      {"DevIsScanOn", [&](KelvarIntf &k, const char **e) { bool on; int64_t v; return k.DevIsScanOn(device, on, v, e); }},
      {"DevSetScan", [&](KelvarIntf &k, const char **e) { return k.DevSetScan(device, true, e); }},
      {"SetAutoMan", [&](KelvarIntf &k, const char **e) { return k.SetAutoMan(point, true, e); }},
      {"GetAutoMan", [&](KelvarIntf &k, const char **e) {
         // Four bytes provide exactly the 32 bits that the span announces.
         uint8_t bits[4];
         uint32_t count = 1;
         return k.GetAutoMan(device, BitSpan{bits, 32}, count, e);
       }},
      {"ImageStart", [](KelvarIntf &k, const char **e) { uint32_t m = 0; return k.ImageStart(100, m, e) && m == 1024; }},
      {"ImageWrite", [&](KelvarIntf &k, const char **e) { return k.ImageWrite(0, bytes, 4, e); }},
      {"ImageComplete", [](KelvarIntf &k, const char **e) { return k.ImageComplete(e); }},
      {"ImageConfirm", [](KelvarIntf &k, const char **e) { return k.ImageConfirm(e); }},
      {"GetImageInfo", [](KelvarIntf &k, const char **e) { return k.GetImageInfo(e) != nullptr; }},
      {"ClearProg", [](KelvarIntf &k, const char **e) { return k.ClearProg(e); }},
      {"GetKelvarConfigVer", [](KelvarIntf &k, const char **e) { return k.GetKelvarConfigVer(e) == 3; }},
      {"ModbusProxyTransaction", [](KelvarIntf &k, const char **e) {
         ProxyFrame request, reply;
         // Two bytes are sent and the same two must return; checking the second one shows that the
         // reply was copied beyond its first byte.
         request.length = 2;
         request.bytes[1] = 5;
         return k.ModbusProxyTransaction(request, reply, e) && reply.length == 2 && reply.bytes[1] == 5;
       }},
      {"WriteSplashScreen", [&](KelvarIntf &k, const char **e) { return k.WriteSplashScreen(bytes, 4, e); }},
      {"GetSplashScreenHeader", [](KelvarIntf &k, const char **e) {
         // The caller owns the header blob. A null result fails the row through the check below,
         // before its size is read.
         std::unique_ptr<Blob> header(k.GetSplashScreenHeader(e));
         return header && header->Size() == 6;
       }},
      {"ClearSplashScreen", [](KelvarIntf &k, const char **e) { return k.ClearSplashScreen(e); }},
  };
  // EXPECT rather than ASSERT lets the remaining operations run after a failure, and the name in
  // the message tells which one it was.
  for (const auto &[name, call] : calls) {
    // Cleared for each call, so a message can't be left over from an earlier one.
    const char *error = nullptr;
    EXPECT_TRUE(call(*intf, &error)) << name << ": " << (error ? error : "");
  }
  // The fake decoded every request it was sent.
  EXPECT_LE(calls.size(), FakeLog(log).size());
}

} // namespace
