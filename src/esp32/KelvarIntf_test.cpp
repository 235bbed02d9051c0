// The device interface's exchange against a scripted transport in the
// process: each request is decoded and answered (or not) as the test says,
// inside the send or from a thread of the transport's own.
#include "esp32/KelvarIntf.h"

#include "base/Blob.h"
#include "base/NameList.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarNet.h"
#include "net/CmdFrame.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ownership of the blob and frees it once its bytes are copied, so the result of a Write
// function can be passed in directly. A null blob gives an empty vector, which in a reply column
// would read as "answer with an acknowledge".
Bytes FromBlob(Blob *blob) {
  std::unique_ptr<Blob> owned(blob);
  return owned ? Bytes(owned->Data(), owned->Data() + owned->Size()) : Bytes{};
}

// One frame as the device would see it: the command and a copy of the payload, kept after the
// frame itself is gone.
struct Request {
  uint32_t id = 0;
  Bytes payload;
};

struct Answer {
  // Silence lets the send succeed and delivers nothing. SendFail makes the send itself return
  // false with a text. ReceiveError lets the send succeed and then reports through the receiver.
  // The last two reach the interface by different ways and give different error texts.
  enum Kind { Reply, Silence, SendFail, ReceiveError } kind = Reply;
  // The complete reply id, command and reply kind together. Read only for Reply.
  uint32_t id = 0;
  Bytes payload;
  /// Replies delivered first: late answers to earlier requests.
  std::vector<std::pair<uint32_t, Bytes>> ahead = {};
};

// The reply id is derived from the request's command. The interface uses the command in it to tell
// its own answer from a late one.
Answer Ack(uint32_t id) { return {Answer::Reply, id + kelvar::kReplyAck, {}}; }
Answer Data(uint32_t id, Bytes payload) { return {Answer::Reply, id + kelvar::kReplyData, std::move(payload)}; }
// The payload is the text with its closing zero, so "busy now" goes out as nine bytes.
Answer ErrorReply(uint32_t id, const std::string &text) {
  Bytes payload(text.begin(), text.end());
  payload.push_back(0);
  return {Answer::Reply, id | kelvar::kReplyError, payload};
}
Answer Silence() { return {Answer::Silence, 0, {}}; }

// What the test sees of the transport after the interface took it over.
struct Script {
  // Guards the script while sends run on caller threads and the test changes the answer or reads
  // the requests. It is not recursive, so code already holding it must not call Requests() or the
  // fixture's Answer().
  std::mutex mutex;
  std::vector<Request> requests;
  // Called by SendFrame with the mutex held, so it must not lock that mutex again. The default is
  // silence: a test that sets no answer sees each request time out.
  std::function<Answer(const Request &)> answer = [](const Request &) { return Silence(); };
  std::string password;
  // What ResetRoute reports back. True lets the interface send once more after a timeout, a send
  // failure or a receive error.
  bool resetRoute = false;
  int resetCalls = 0;
  // Borrowed from the interface, which hands it over through SetReceiver. A test may call it to
  // deliver frames nobody asked for.
  KELVARNetReceiver *receiver = nullptr;
  bool destroyed = false;

  // Returns a copy made under the lock, so a test can walk the list without holding the mutex.
  std::vector<Request> Requests() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests;
  }
};

// Shares the Script with the test, so the script can still be read after the interface has
// destroyed the transport. Scripted replies are delivered before SendFrame returns, on the
// caller's own thread, so the interface must be ready to receive before it sends.
class ScriptedNet : public KELVARNet {
public:
  explicit ScriptedNet(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  ~ScriptedNet() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->destroyed = true;
  }

  // Records the request, asks the script what to do, then acts on it with the lock released. The
  // frame is parsed again from its raw bytes, so what the tests compare is what would have gone
  // over the wire.
  bool SendFrame(const CmdFrame &frame, const char **error) override {
    CmdFrame copy;
    Request request;
    Answer answer;
    KELVARNetReceiver *receiver = nullptr;
    {
      // Covers the record, the choice of answer and the read of the receiver, and ends before the
      // receiver is called. Holding it through the callback would make other senders, and any
      // receiver code that comes back to this transport, wait on it.
      std::lock_guard<std::mutex> lock(script_->mutex);
      // A frame that does not parse fails the test but does not stop the send, as EXPECT only
      // records the failure.
      EXPECT_TRUE(copy.Parse(frame.Data(), frame.Size(), script_->password.c_str(), nullptr));
      request.id = copy.Command();
      request.payload.assign(copy.Payload(), copy.Payload() + copy.PayloadLength());
      script_->requests.push_back(request);
      // The request is already in the list when the script is asked, so the list also holds
      // requests that end in silence or a send failure.
      answer = script_->answer(request);
      receiver = script_->receiver;
    }
    switch (answer.kind) {
    case Answer::SendFail:
      *error = "UDP Send Error(refused)";
      return false;
    case Answer::ReceiveError:
      // The send still counts as successful here. The waiting request learns of the failure only
      // through the callback.
      receiver->OnReceiveError("UDP Error(reset)");
      return true;
    case Answer::Silence:
      return true;
    case Answer::Reply: {
      // Late replies go out in list order ahead of the real answer, while the request is waiting.
      // An interface that took the first frame to arrive would return the wrong one.
      for (const auto &[id, payload] : answer.ahead) {
        CmdFrame late;
        // An empty payload is passed as null with length 0, since data() of an empty vector need
        // not be a usable pointer.
        late.Build(id, "", payload.empty() ? nullptr : payload.data(), static_cast<int32_t>(payload.size()));
        receiver->OnFrame(late, "127.0.0.1", 5001);
      }
      CmdFrame reply;
      reply.Build(answer.id, "", answer.payload.empty() ? nullptr : answer.payload.data(),
                  static_cast<int32_t>(answer.payload.size()));
      receiver->OnFrame(reply, "127.0.0.1", 5001);
      return true;
    }
    }
    return true;
  }
  void SetReceiver(KELVARNetReceiver *receiver) override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    script_->receiver = receiver;
  }
  const char *Password() override { return script_->password.c_str(); }
  // Counts each call whatever it returns, so a test can check that a restart command reset the
  // route exactly once, or not at all.
  bool ResetRoute() override {
    std::lock_guard<std::mutex> lock(script_->mutex);
    ++script_->resetCalls;
    return script_->resetRoute;
  }

private:
  std::shared_ptr<Script> script_;
};

// Gives each test a new interface wired to a new script. Nothing is answered until the test calls
// Answer or AnswerAll.
class KelvarIntfTest : public ::testing::Test {
protected:
  void SetUp() override {
    script = std::make_shared<Script>();
    intf.reset(KelvarIntfFactory());
    // The interface takes over the transport, so the fixture keeps no pointer to it and never
    // deletes it. The script is the remaining way to reach it.
    intf->SetTransport(new ScriptedNet(script));
  }
  // Replaces the script's answer from the next request on. Inside the fixture this name hides the
  // struct Answer, which is why the tests write ::Answer for the type.
  void Answer(std::function<::Answer(const Request &)> answer) {
    std::lock_guard<std::mutex> lock(script->mutex);
    script->answer = std::move(answer);
  }
  // Answers each request with the acknowledge or data the command expects,
  // the data being payload.
  void AnswerAll(const Bytes &payload) {
    // The payload is captured by value because the function stays in the script after the argument
    // may be gone. An empty payload selects the acknowledge.
    Answer([payload](const Request &r) { return payload.empty() ? Ack(r.id) : Data(r.id, payload); });
  }

  std::shared_ptr<Script> script;
  std::unique_ptr<KelvarIntf> intf;
};

// Builds a point from a dotted path. In "c.m.d.p" the last part, "p", is what Point() returns. The
// three-part paths below go with calls that take the names or indices separately.
QNPointDef Point(const char *text) {
  QNPointDef point;
  point.Parse(text);
  return point;
}

// Lowest byte first whatever the host's order: 0xAABBCCDD becomes DD CC BB AA.
Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// The low half goes first, so 0x0102030405060708 becomes 08 07 06 05 04 03 02 01.
Bytes Le64(uint64_t v) {
  Bytes b = Le32(static_cast<uint32_t>(v)), high = Le32(static_cast<uint32_t>(v >> 32));
  b.insert(b.end(), high.begin(), high.end());
  return b;
}
// Copies the float's bits instead of converting its value: 1.5f has the bits 0x3FC00000 and
// becomes 00 00 C0 3F. memcpy does this without breaking the aliasing rules.
Bytes FloatBytes(float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  return Le32(v);
}

// One operation: what it sends, how long it waits, what the device answers,
// and what the caller must get.
struct OpRow {
  const char *name;
  // Compared with the command in the recorded request, and used to look up the name that must
  // begin the error text.
  uint32_t id;
  // The wait the interface must have chosen, read back through KelvarLastTimeoutMs. The test does
  // not spend this time, because the answer arrives inside the send.
  int32_t timeoutMs;
  Bytes reply; // empty: an acknowledge
  // Returns true only if the operation succeeded and the decoded result is the expected one. It
  // must return false on failure without touching a null result, as the same rows also run with
  // wrong replies and with no transport.
  std::function<bool(KelvarIntf &, const char **)> call;
  // Left null where the payload sent is not checked.
  std::function<void(const Bytes &)> checkRequest = nullptr;
};

// Builds the table anew for each test that runs it. The marker values set first serve twice:
// encoded as the device's reply, and compared with what the caller gets. The lambdas capture them
// by value because the rows outlive this function's locals.
std::vector<OpRow> Rows() {
  using namespace kelvar;
  WifiConfig wifi;
  std::strcpy(wifi.ssid, "net");
  EspComSettings com;
  com.baud = 38400;
  ImageInfo image;
  std::strcpy(image.programName, "prog");
  AllStatus all;
  std::strcpy(all.alive.runningName, "app");
  std::strcpy(all.application.name, "app");
  DevIdRecord devId;
  devId.serialNumber = 1234;
  RecordingSettings recording;
  recording.rate = 60;
  ScanStateRecord scan;
  scan.on = 1;
  scan.value = 77;
  // Bits 0 and 2 of three are set, so the GetAutoMan row expects a count of 3 and a first byte of
  // 0x05.
  uint8_t bits[1] = {0x05};
  // Serves as the request and as the device's reply. Address and function therefore match, which a
  // pass-through reply needs in order to be accepted. The length of 2 counts the bytes in pdu.
  MbTransaction mb;
  mb.frame.address = 3;
  mb.frame.length = 2;
  mb.frame.pdu[0] = 3;
  mb.frame.pdu[1] = 4;
  ProxyFrame proxy;
  proxy.length = 3;
  // The mark sits in the last of the three bytes, so a copy that stops early is noticed.
  proxy.bytes[2] = 9;
  AllIdentInfo ident;
  ident.serialNumber = 55;
  HostNameRecord host;
  std::strcpy(host.text, "ntp.local");

  // Encodes the host record anew on each call. Several commands answer with the same record type
  // and share it.
  auto hostRecord = [host] { return FromBlob(HostNameRecordWrite(host, nullptr)); };
  // Tests for null first, since a failed getter returns null and strcmp would crash on it.
  auto hostCheck = [](HostNameRecord *r) { return r && std::strcmp(r->text, "ntp.local") == 0; };

  return {
      {"SetWifi", SET_WIFI, 3000, {},
       [wifi](KelvarIntf &k, const char **e) { return k.SetWifi(wifi, e); },
       [](const Bytes &p) {
         WifiConfig got;
         BlobWrapper b(p.data(), int32_t(p.size()));
         // A failed ASSERT returns from this lambda only, and is allowed here because the lambda
         // returns void. The loop over the rows goes on.
         ASSERT_TRUE(WifiConfigRead(got, &b, nullptr));
         EXPECT_STREQ("net", got.ssid);
       }},
      {"SetEthernet", SET_ETHERNET, 3000, {},
       [](KelvarIntf &k, const char **e) { return k.SetEthernet(EthernetConfig{}, e); }},
      {"GetWifi", GET_WIFI, 3000, FromBlob(WifiConfigWrite(wifi, nullptr)),
       [](KelvarIntf &k, const char **e) {
         // The record belongs to the interface and is overwritten by the next GetWifi, so it is
         // compared at once and not freed.
         WifiConfig *r = k.GetWifi(e);
         return r && std::strcmp(r->ssid, "net") == 0;
       }},
      {"GetEthernet", GET_ETHERNET, 3000, FromBlob(EthernetConfigWrite(EthernetConfig{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetEthernet(e) != nullptr; }},
      {"DoFactoryReset", DO_FACTORYRESET, 3000, {}, [](KelvarIntf &k, const char **e) { return k.DoFactoryReset(e); }},
      {"SetRtc", SET_RTC, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetRtc(0x0102030405060708ull, e); },
       [](const Bytes &p) { EXPECT_EQ(Le64(0x0102030405060708ull), p); }},
      {"GetRtc", GET_RTC, 3000, Le64(0x01D9000000000001ull),
       [](KelvarIntf &k, const char **e) { return k.GetRtc(e) == 0x01D9000000000001ull; }},
      {"GetUdpCloudHostName", GET_UDP_CLOUDHOSTNAME, 3000, hostRecord(),
       [hostCheck](KelvarIntf &k, const char **e) { return hostCheck(k.GetUdpCloudHostName(e)); }},
      {"SetUdpCloudHostName", SET_UDP_CLOUDHOSTNAME, 3000, {},
       [host](KelvarIntf &k, const char **e) { return k.SetUdpCloudHostName(host, e); }},
      {"GetUdpCloudHistHostName", GET_UDP_CLOUDHISTHOSTNAME, 3000, hostRecord(),
       [hostCheck](KelvarIntf &k, const char **e) { return hostCheck(k.GetUdpCloudHistHostName(e)); }},
      {"SetUdpCloudHistHostName", SET_UDP_CLOUDHISTHOSTNAME, 3000, {},
       [host](KelvarIntf &k, const char **e) { return k.SetUdpCloudHistHostName(host, e); }},
      {"SetNtpHostName", SET_NTP_HOSTNAME, 3000, {},
       [host](KelvarIntf &k, const char **e) { return k.SetNtpHostName(host, e); }},
      {"SetPellowHostName", SET_PELLOW_HOSTNAME, 3000, {},
       [host](KelvarIntf &k, const char **e) { return k.SetPellowHostName(host, e); }},
      {"GetNtpHostName", GET_NTP_HOSTNAME, 3000, hostRecord(),
       [hostCheck](KelvarIntf &k, const char **e) { return hostCheck(k.GetNtpHostName(e)); }},
      {"GetPellowHostName", GET_PELLOW_HOSTNAME, 3000, hostRecord(),
       [hostCheck](KelvarIntf &k, const char **e) { return hostCheck(k.GetPellowHostName(e)); }},
      {"GetClock", GET_CLOCK, 3000, FromBlob(ClockSettingsWrite(ClockSettings{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetClock(e) != nullptr; }},
      {"SetClock", SET_CLOCK, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetClock(ClockSettings{}, e); }},
      {"GetEmailSettings", GET_EMAIL_SETTINGS, 3000, FromBlob(EmailSettingsWrite(EmailSettings{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetEmailSettings(e) != nullptr; }},
      {"SetEmailSettings", SET_EMAIL_SETTINGS, 3000, {},
       [](KelvarIntf &k, const char **e) { return k.SetEmailSettings(EmailSettings{}, e); }},
      {"SetComSettings", SET_COMSETTINGS, 3000, {},
       [com](KelvarIntf &k, const char **e) { return k.SetComSettings(com, e); }},
      {"GetComSettings", GET_COMSETTINGS, 3000, FromBlob(EspComSettingsWrite(com, nullptr)),
       [](KelvarIntf &k, const char **e) {
         EspComSettings *r = k.GetComSettings(e);
         return r && r->baud == 38400;
       }},
      {"SetDevAddress", SET_DEVADDRESS, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetDevAddress(17, e); }},
      {"GetDevAddress", GET_DEVADDRESS, 3000, FromBlob(DevAddressRecordWrite(DevAddressRecord{21}, nullptr)),
       [](KelvarIntf &k, const char **e) {
         // Starts at a value other than the expected 21, so a call that reports success without
         // filling it in still fails. The other output variables in these rows follow the same
         // rule.
         int32_t a = 0;
         return k.GetDevAddress(a, e) && a == 21;
       }},
      {"SetBluetoothOn", SET_BLUETOOTHON, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetBluetoothOn(true, e); },
       [](const Bytes &p) { EXPECT_EQ(Bytes{1}, p); }},
      {"GetBluetoothOn", GET_BLUETOOTHON, 3000, Bytes{1},
       [](KelvarIntf &k, const char **e) {
         bool on = false;
         return k.GetBluetoothOn(on, e) && on;
       }},
      {"SetPassword", SET_PASSWORD, 3000, {}, [host](KelvarIntf &k, const char **e) { return k.SetPassword(host, e); }},
      {"GetPassword", GET_PASSWORD, 3000, hostRecord(),
       [hostCheck](KelvarIntf &k, const char **e) { return hostCheck(k.GetPassword(e)); }},
      {"ClearDefaultWifiConfig", CLEAR_DEFAULT_WIFI_CONFIG, 3000, {},
       [](KelvarIntf &k, const char **e) { return k.ClearDefaultWifiConfig(e); }},
      {"IsAlive", GET_ESP32_ALIVE_STATUS, 200, FromBlob(AliveStatusWrite(all.alive, nullptr)),
       [](KelvarIntf &k, const char **e) {
         // Sends the same command as GetEsp32AliveStatus but waits 200 ms instead of 3000. The
         // tests about timeouts use this call because a silent device costs them little time.
         AliveStatus *r = k.IsAlive(e);
         return r && std::strcmp(r->runningName, "app") == 0;
       }},
      {"GetHeapStatus", GET_HEAP_STATUS, 3000, FromBlob(HeapStatusWrite(HeapStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetHeapStatus(e) != nullptr; }},
      {"GetWifiLinkStatus", GET_WIFI_STATUS, 3000, FromBlob(LinkStatusWrite(LinkStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetWifiLinkStatus(e) != nullptr; }},
      {"GetEthernetStatus", GET_ETHERNET_STATUS, 3000, FromBlob(LinkStatusWrite(LinkStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetEthernetStatus(e) != nullptr; }},
      {"GetFactoryStatus", GET_FACTORY_STATUS, 3000, FromBlob(FirmwareStatusWrite(FirmwareStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetFactoryStatus(e) != nullptr; }},
      {"GetApplicationStatus", GET_APPLACTION_STATUS, 3000, FromBlob(FirmwareStatusWrite(FirmwareStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetApplicationStatus(e) != nullptr; }},
      {"GetEsp32AliveStatus", GET_ESP32_ALIVE_STATUS, 3000, FromBlob(AliveStatusWrite(all.alive, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetEsp32AliveStatus(e) != nullptr; }},
      {"GetCloudStatus", GET_CLOUD_STATUS, 3000, FromBlob(CloudStatusWrite(CloudStatus{}, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetCloudStatus(e) != nullptr; }},
      {"GetAllStatus", GET_ALL_STATUS, 3000, FromBlob(AllStatusWrite(all, nullptr)),
       [](KelvarIntf &k, const char **e) { return k.GetAllStatus(e) != nullptr; }},
      {"ResetDevice", RESET_DEVICE, 6000, {}, [](KelvarIntf &k, const char **e) { return k.ResetDevice("now", e); },
       [](const Bytes &p) { EXPECT_EQ((Bytes{'n', 'o', 'w', 0}), p); }},
      {"GetDevId", GET_DEV_ID, 3000, FromBlob(DevIdRecordWrite(devId, nullptr)),
       [](KelvarIntf &k, const char **e) {
         DevIdRecord *r = k.GetDevId(e);
         return r && r->serialNumber == 1234;
       }},
      {"SetDevId", SET_DEV_ID, 3000, {}, [devId](KelvarIntf &k, const char **e) { return k.SetDevId(devId, e); }},
      {"GetCloudName", GET_CLOUDNAME, 3000, FromBlob(CloudNameRecordWrite("relay-7", nullptr)),
       [](KelvarIntf &k, const char **e) {
         const char *r = k.GetCloudName(e);
         return r && std::strcmp(r, "relay-7") == 0;
       }},
      {"OtaBegin", OTA_BEGIN, 10000, {}, [](KelvarIntf &k, const char **e) { return k.OtaBegin(0xAABBCCDD, e); },
       [](const Bytes &p) { EXPECT_EQ(Le32(0xAABBCCDD), p); }},
      {"OtaFrameWrite", OTA_FRAME_WRITE, 4000, {},
       [](KelvarIntf &k, const char **e) {
         // These three bytes are the whole payload, with no count or position in front, unlike
         // ImageWrite.
         const uint8_t b[3] = {7, 8, 9};
         return k.OtaFrameWrite(b, 3, e);
       },
       [](const Bytes &p) { EXPECT_EQ((Bytes{7, 8, 9}), p); }},
      {"OtaComplete", OTA_COMPLETE, 3000, {}, [](KelvarIntf &k, const char **e) { return k.OtaComplete(e); }},
      {"OtaPicBegin", OTA_PIC_BEGIN, 12000, {}, [](KelvarIntf &k, const char **e) { return k.OtaPicBegin(1, e); }},
      {"OtaPicPageWrite", OTA_PIC_PAGE_WRITE, 3000, {},
       [](KelvarIntf &k, const char **e) {
         const uint8_t b[2] = {1, 2};
         return k.OtaPicPageWrite(4, b, 2, e);
       }},
      {"OtaPicComplete", OTA_PIC_COMPLETE, 3000, {}, [](KelvarIntf &k, const char **e) { return k.OtaPicComplete(e); }},
      {"OtaBootPicApp", OTA_BOOT_PIC_APP, 3000, {}, [](KelvarIntf &k, const char **e) { return k.OtaBootPicApp(e); }},
      {"SetValueIx", SET_VALUE_IX, 3000, {},
       [](KelvarIntf &k, const char **e) { return k.SetValueIx(Point("c.m.d.p"), 5, 1.5f, e); },
       [](const Bytes &p) {
         // Reads the payload back with the record reader. The comparison of 1.5f can be exact
         // because that value has an exact binary form.
         QNPointDef point;
         int32_t index = 0;
         float value = 0;
         BlobWrapper b(p.data(), int32_t(p.size()));
         ASSERT_TRUE(PointIndexValueRecordRead(point, index, value, &b, nullptr));
         EXPECT_EQ(5, index);
         EXPECT_EQ(1.5f, value);
       }},
      {"SetValue", SET_VALUE, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetValue(Point("c.m.d.p"), 2, e); }},
      {"GetValueIx", GET_VALUE_IX, 3000, FloatBytes(3.25f),
       [](KelvarIntf &k, const char **e) {
         float v = 0;
         return k.GetValueIx(Point("c.m.d.p"), 1, v, e) && v == 3.25f;
       }},
      {"GetValue", GET_VALUE, 3000, FloatBytes(-4.5f),
       [](KelvarIntf &k, const char **e) {
         float v = 0;
         return k.GetValue(Point("c.m.d.p"), v, e) && v == -4.5f;
       },
       [](const Bytes &p) {
         // The request uses the same point and value record as a write. Only the point is checked,
         // as the value has no meaning in a read.
         QNPointDef point;
         float value = 0;
         BlobWrapper b(p.data(), int32_t(p.size()));
         ASSERT_TRUE(PointValueRecordRead(point, value, &b, nullptr));
         EXPECT_STREQ("p", point.Point());
       }},
      {"GetNValuesIxs", GET_N_VALUES_IXS, 3000, [] {
         // Two floats one after the other, eight bytes in all: 00 00 80 3F, then 00 00 00 40. They
         // must come out in the order of the indices asked for, 1 for index 3 and 2 for index 4.
         Bytes b = FloatBytes(1), c = FloatBytes(2);
         b.insert(b.end(), c.begin(), c.end());
         return b;
       }(),
       [](KelvarIntf &k, const char **e) {
         float v[2] = {};
         return k.GetNValuesIxs(Point("c.m.d"), {3, 4}, v, e) && v[0] == 1 && v[1] == 2;
       }},
      {"GetNValues", GET_N_VALUES, 4500, FloatBytes(8),
       [](KelvarIntf &k, const char **e) {
         // The list stays owned here and is only lent to the call for its duration.
         std::unique_ptr<MutableNameList> names(CreateMutableNameList());
         names->Add("p");
         float v[1] = {};
         return k.GetNValues(Point("c.m.d"), names.get(), v, e) && v[0] == 8;
       }},
      {"GetVs", GET_VS, 3000, FloatBytes(9),
       [](KelvarIntf &k, const char **e) {
         float v[1] = {};
         return k.GetVs({Point("c.m.d.p")}, v, e) && v[0] == 9;
       }},
      {"GetHistData", GET_HIST_DATA, 5000, Bytes{1, 2, 3, 4, 5},
       [](KelvarIntf &k, const char **e) {
         // On success the blob passes to the caller, and FromBlob frees it. The && keeps FromBlob
         // from running after a failure. The five bytes must come back unchanged, without being
         // decoded.
         Blob *h = nullptr;
         const bool ok = k.GetHistData(1, 2, 0, Point("c.m.d"), nullptr, &h, e);
         return ok && FromBlob(h) == Bytes{1, 2, 3, 4, 5};
       }},
      {"ClearNV", CLEAR_NV, 3000, {}, [](KelvarIntf &k, const char **e) { return k.ClearNV(e); }},
      {"StartRecord", STARTRECORD, 3000, {}, [](KelvarIntf &k, const char **e) { return k.StartRecord(e); }},
      {"StopRecord", STOPRECORD, 3000, {}, [](KelvarIntf &k, const char **e) { return k.StopRecord(e); }},
      {"GetRecStatus", GETRECSTATUS, 3000, Bytes{3},
       [](KelvarIntf &k, const char **e) {
         uint8_t s = 0;
         return k.GetRecStatus(s, e) && s == 3;
       }},
      {"GetRecSetting", GETRECSETTING, 3000, Bytes{4},
       [](KelvarIntf &k, const char **e) {
         uint8_t s = 0;
         return k.GetRecSetting(s, e) && s == 4;
       }},
      {"GetRecordingSettings", GETRECORDINGSETTINGS, 3000, FromBlob(RecordingSettingsWrite(recording, nullptr)),
       [](KelvarIntf &k, const char **e) {
         RecordingSettings r;
         return k.GetRecordingSettings(r, e) && r.rate == 60;
       }},
      {"SetRecordingSettings", SETRECORDINGSETTINGS, 3000, {},
       [recording](KelvarIntf &k, const char **e) { return k.SetRecordingSettings(recording, e); }},
      {"GetRecList", GETRECLIST, 3000, FromBlob(RecListRecordWrite({Point("a.b.c.x")}, 5, nullptr)),
       [](KelvarIntf &k, const char **e) {
         // A failed call must give an empty list. The size check comes first and so also protects
         // points[0].
         auto points = k.GetRecList(e);
         return points.size() == 1 && std::strcmp(points[0].Point(), "x") == 0;
       }},
      {"SetRecList", SETRECLIST, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetRecList({Point("a.b.c.x")}, 5, e); }},
      {"GetRecListId", GETRECLISTID, 3000, Le64(99),
       [](KelvarIntf &k, const char **e) {
         int64_t id = 0;
         return k.GetRecListId(id, e) && id == 99;
       }},
      {"SendHistoryNow", SEND_HISTORY_NOW, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SendHistoryNow(e); }},
      {"GetLastHistSend", GETLASTHISTSEND, 3000, Le64(12345),
       [](KelvarIntf &k, const char **e) {
         uint64_t t = 0;
         return k.GetLastHistSend(t, e) && t == 12345;
       }},
      {"DevIsScanOn", DEV_IS_SCAN_ON, 3000, FromBlob(ScanStateRecordWrite(scan, nullptr)),
       [](KelvarIntf &k, const char **e) {
         bool on = false;
         int64_t value = 0;
         return k.DevIsScanOn(Point("c.m.d"), on, value, e) && on && value == 77;
       }},
      {"DevSetScan", DEV_SET_SCAN, 3000, {}, [](KelvarIntf &k, const char **e) { return k.DevSetScan(Point("c.m.d"), true, e); }},
      {"SetAutoMan", SET_AUTO_MAN, 3000, {}, [](KelvarIntf &k, const char **e) { return k.SetAutoMan(Point("c.m.d.p"), true, e); }},
      {"GetAutoMan", GET_AUTO_MAN, 3000, FromBlob(AutoManBitsWrite(BitSpan{bits, 3}, 3, nullptr)),
       [](KelvarIntf &k, const char **e) {
         // The span offers room for 32 bits in four bytes, while count must report the 3 that the
         // device sent.
         uint8_t out[4] = {};
         uint32_t count = 0;
         return k.GetAutoMan(Point("c.m.d"), BitSpan{out, 32}, count, e) && count == 3 && out[0] == 0x05;
       }},
      {"ImageStart", IMAGE_START, 3000, Le32(1024),
       [](KelvarIntf &k, const char **e) {
         // The request is the size alone, 5000 or 0x1388, sent as 88 13 00 00. The reply's 1024
         // must arrive in maxFrame.
         uint32_t maxFrame = 0;
         return k.ImageStart(5000, maxFrame, e) && maxFrame == 1024;
       },
       [](const Bytes &p) { EXPECT_EQ(Le32(5000), p); }},
      {"ImageWrite", IMAGE_WRITE, 3000, {},
       [](KelvarIntf &k, const char **e) {
         // The expected payload puts two 32-bit numbers before the data, both lowest byte first:
         // the first argument, 6, and the byte count, 2. EE FF follows.
         const uint8_t b[2] = {0xEE, 0xFF};
         return k.ImageWrite(6, b, 2, e);
       },
       [](const Bytes &p) { EXPECT_EQ((Bytes{6, 0, 0, 0, 2, 0, 0, 0, 0xEE, 0xFF}), p); }},
      {"ImageComplete", IMAGE_COMPLETE, 12000, {}, [](KelvarIntf &k, const char **e) { return k.ImageComplete(e); }},
      {"ImageConfirm", IMAGE_CONFIRM, 2000, {}, [](KelvarIntf &k, const char **e) { return k.ImageConfirm(e); }},
      {"GetImageInfo", GET_IMAGE_INFO, 3000, FromBlob(ImageInfoWrite(image, nullptr)),
       [](KelvarIntf &k, const char **e) {
         ImageInfo *r = k.GetImageInfo(e);
         return r && std::strcmp(r->programName, "prog") == 0;
       }},
      {"ClearProg", CLEAR_PROG, 7000, {}, [](KelvarIntf &k, const char **e) { return k.ClearProg(e); }},
      {"GetKelvarConfigVer", GET_KELVAR_CONFIG_VER, 3000, Le32(31),
       [](KelvarIntf &k, const char **e) { return k.GetKelvarConfigVer(e) == 31; }},
      {"BlocksDoMbTransaction", BLOCKS_DO_MB_TRANSACTION, 5000, FromBlob(MbTransactionRecordWrite(mb, nullptr)),
       [mb](KelvarIntf &k, const char **e) {
         // Passes 99 beside a frame addressed to 3, to show which of the two is sent. The row
         // expects a wait of 5000 ms although 1000 is asked for, because the interface never waits
         // less than five seconds for this command.
         ModbusFrame reply;
         return k.BlocksDoMbTransaction(99, mb.frame, reply, 1000, 1, e) && reply.length == 2 && reply.address == 3;
       },
       [](const Bytes &p) {
         MbTransaction sent;
         BlobWrapper b(p.data(), int32_t(p.size()));
         ASSERT_TRUE(MbTransactionRecordRead(sent, &b, nullptr));
         // The device is still told the caller's 1000 ms. Only the interface's own wait is raised.
         EXPECT_EQ(1000, sent.timeoutMs);
         EXPECT_EQ(3, sent.frame.address); // the frame's address, not the argument
       }},
      {"ModbusProxyTransaction", MODBUS_PROXY_TRANSACTION, 1000, FromBlob(ModbusProxyRecordWrite(proxy, nullptr)),
       [proxy](KelvarIntf &k, const char **e) {
         ProxyFrame reply;
         return k.ModbusProxyTransaction(proxy, reply, e) && reply.length == 3 && reply.bytes[2] == 9;
       }},
      {"WriteSplashScreen", WRITE_SPLASH_SCREEN, 2000, {},
       [](KelvarIntf &k, const char **e) {
         const uint8_t b[1] = {1};
         return k.WriteSplashScreen(b, 1, e);
       }},
      {"GetSplashScreenHeader", GETSPLASHSCREENHEADER, 3000, Bytes{4, 3, 2},
       [](KelvarIntf &k, const char **e) { return FromBlob(k.GetSplashScreenHeader(e)) == Bytes{4, 3, 2}; }},
      {"ClearSplashScreen", CLEARSPLASHSCREEN, 3000, {}, [](KelvarIntf &k, const char **e) { return k.ClearSplashScreen(e); }},
  };
}

// Runs the rows one after another on the same interface, so state left behind by one operation
// would show up in a later one.
TEST_F(KelvarIntfTest, EveryOperationAgainstAnAnsweringDevice) {
  for (const OpRow &row : Rows()) {
    SCOPED_TRACE(row.name);
    {
      std::lock_guard<std::mutex> lock(script->mutex);
      // The script is shared by all the rows. Without this the count of one request below would
      // include those of earlier rows.
      script->requests.clear();
    }
    AnswerAll(row.reply);
    const char *error = nullptr;
    // The error text is printed only if the expectation fails, and may be null then.
    EXPECT_TRUE(row.call(*intf, &error)) << (error ? error : "");
    EXPECT_EQ(row.timeoutMs, KelvarLastTimeoutMs(intf.get()));
    auto requests = script->Requests();
    // Exactly one frame for each operation: a good answer must not cause a second send. A failed
    // ASSERT here ends the whole test, because requests[0] would not be valid without it.
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(row.id, requests[0].id);
    if (row.checkRequest)
      row.checkRequest(requests[0].payload);
  }
}

// Each operation against a device that answers every command with the
// wrong kind of reply: the texts name the command.
TEST_F(KelvarIntfTest, EveryOperationRejectsTheWrongReply) {
  for (const OpRow &row : Rows()) {
    SCOPED_TRACE(row.name);
    // An empty reply column marks a command that expects an acknowledge, so the two kinds can be
    // swapped for each row.
    const bool expectsAck = row.reply.empty();
    // The command in the reply id is still the right one. The frame therefore counts as the answer
    // to this request and must be rejected, where a frame for another command would be dropped and
    // end in a timeout.
    Answer([expectsAck](const Request &r) { return expectsAck ? Data(r.id, {1, 2, 3, 4, 5, 6, 7, 8}) : Ack(r.id); });
    const char *error = nullptr;
    EXPECT_FALSE(row.call(*intf, &error));
    ASSERT_NE(nullptr, error);
    // Taken from the lookup and not from the row's name, since the spellings differ: the texts
    // tested below begin with "GET_WIFI", "ClearProg" and "Get Value".
    std::string name = KelvarCmdName(row.id);
    // Set commands say "Set NoACK", acknowledged ones "No ACK", data ones
    // "incorrect response".
    EXPECT_EQ(0u, std::string(error).find(name + ":")) << error;
  }
}

// Uses no fixture, because the fixture always sets a transport. Each call must fail without
// waiting.
TEST(KelvarIntfNoTransport, EveryOperationFailsAtOnce) {
  std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
  for (const OpRow &row : Rows()) {
    SCOPED_TRACE(row.name);
    const char *error = nullptr;
    EXPECT_FALSE(row.call(*intf, &error));
    ASSERT_NE(nullptr, error);
    // This text is the same for every row and has no command name in front.
    EXPECT_STREQ("No Transport Defined.", error);
  }
  const char *error = nullptr;
  // GetRtc has no separate sign of failure. It returns this fixed value, which callers must
  // compare with to notice an error.
  EXPECT_EQ(0x01BF53EB256D4000ull, intf->GetRtc(&error));
  EXPECT_EQ(0, intf->GetKelvarConfigVer(&error));
  EXPECT_EQ(nullptr, intf->GetAllIdentInfo(&error));
}

TEST_F(KelvarIntfTest, SlotsWithoutACommand) {
  // A starting text that no call would produce shows whether error was written. StatusReserved
  // returns null and leaves it alone, DataReserved replaces it.
  const char *error = "untouched";
  EXPECT_EQ(nullptr, intf->StatusReserved(&error));
  EXPECT_STREQ("untouched", error);
  EXPECT_FALSE(intf->DataReserved(Point("a.b.c"), 1, &error));
  EXPECT_STREQ("not impl.", error);
  // Neither call may reach the device.
  EXPECT_TRUE(script->Requests().empty());
}

TEST_F(KelvarIntfTest, ErrorTexts) {
  using namespace kelvar;
  struct Case {
    ::Answer answer;
    // Must return false when the operation fails. For GetRtc that means comparing with the fixed
    // value it returns on an error.
    std::function<bool(KelvarIntf &, const char **)> call;
    const char *text;
  };
  // Each answer carries the reply id of the command its call sends, so it is taken as that
  // request's answer. The last case is a well-formed record of another type, and its text has no
  // command name in front.
  const Case cases[] = {
      {Silence(), [](KelvarIntf &k, const char **e) { return k.IsAlive(e) != nullptr; }, "GET_ESP32_ALIVE_STATUS:Timeout"},
      {{::Answer::ReceiveError, 0, {}}, [](KelvarIntf &k, const char **e) { return k.IsAlive(e) != nullptr; },
       "GET_ESP32_ALIVE_STATUS:Connection Error"},
      {ErrorReply(GET_WIFI, "busy now"), [](KelvarIntf &k, const char **e) { return k.GetWifi(e) != nullptr; },
       "GET_WIFI:RspErr(busy now)"},
      {Data(SET_WIFI, {1}), [](KelvarIntf &k, const char **e) { return k.SetWifi(WifiConfig{}, e); },
       "SET_WIFI:Set NoACK"},
      {Data(STARTRECORD, {1}), [](KelvarIntf &k, const char **e) { return k.StartRecord(e); }, "STARTRECORD:No ACK"},
      {Ack(GET_WIFI), [](KelvarIntf &k, const char **e) { return k.GetWifi(e) != nullptr; },
       "GET_WIFI:incorrect response"},
      {{::Answer::SendFail, 0, {}}, [](KelvarIntf &k, const char **e) { return k.ClearProg(e); },
       "ClearProg:UDP Send Error(refused)"},
      {Data(GET_VALUE, {1, 2}),
       [](KelvarIntf &k, const char **e) {
         float v = 0;
         return k.GetValue(Point("a.b.c.d"), v, e);
       },
       "Get Value:reply of 2 bytes, 4 expected"},
      {Data(GET_RTC, {1, 2, 3, 4}), [](KelvarIntf &k, const char **e) { return k.GetRtc(e) != 0x01BF53EB256D4000ull; },
       "GET_RTC:reply of 4 bytes, 8 expected"},
      {Data(IMAGE_START, {1}),
       [](KelvarIntf &k, const char **e) {
         uint32_t m = 0;
         return k.ImageStart(1, m, e);
       },
       "Image Start:reply of 1 bytes, 4 expected"},
      {Data(GET_WIFI, FromBlob(EthernetConfigWrite(EthernetConfig{}, nullptr))),
       [](KelvarIntf &k, const char **e) { return k.GetWifi(e) != nullptr; }, "unexpected type"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    const ::Answer answer = c.answer;
    // Gives the same answer whatever the request is, and holds its own copy because the function
    // stays in the script after this round.
    Answer([answer](const Request &) { return answer; });
    const char *error = nullptr;
    EXPECT_FALSE(c.call(*intf, &error));
    ASSERT_NE(nullptr, error);
    EXPECT_STREQ(c.text, error);
  }
}

// A retry needs two things: the exchange got no answer, and the transport says that the route was
// reset. An error reply is an answer, so it must not be sent again even when the route could be
// reset.
TEST_F(KelvarIntfTest, OneRetryWhenTheRouteCanBeReset) {
  struct Case {
    bool resetRoute;
    ::Answer answer;
    // Total sends including the first, so 2 means one retry and no more.
    size_t sends;
  };
  const Case cases[] = {
      {true, Silence(), 2},
      {false, Silence(), 1},
      {true, {::Answer::ReceiveError, 0, {}}, 2},
      {true, {::Answer::SendFail, 0, {}}, 2},
      {false, {::Answer::SendFail, 0, {}}, 1},
      {true, ErrorReply(kelvar::GET_ESP32_ALIVE_STATUS, "no"), 1},
  };
  for (const auto &c : cases) {
    {
      std::lock_guard<std::mutex> lock(script->mutex);
      script->requests.clear();
      script->resetRoute = c.resetRoute;
    }
    const ::Answer answer = c.answer;
    Answer([answer](const Request &) { return answer; });
    const char *error = nullptr;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(nullptr, intf->IsAlive(&error));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(c.sends, script->Requests().size());
    // Two sends must take at least 200 * 2 - 5 = 395 ms and one send 195. The 5 ms allow for timer
    // rounding. There is no upper bound, so a slow machine cannot fail the test.
    if (c.answer.kind == ::Answer::Silence) { // at least one full wait per send
      EXPECT_GE(waited, std::chrono::milliseconds(200 * c.sends - 5));
    }
  }
}

// Relies on the script's default silence, and waits out the full 3000 ms of both calls. Neither
// result is a null or a false, so the fixed clock value and 0 have to stand for failure.
TEST_F(KelvarIntfTest, ClockAndConfigVersionOfASilentDevice) {
  const char *error = nullptr;
  EXPECT_EQ(0x01BF53EB256D4000ull, intf->GetRtc(&error));
  EXPECT_STREQ("GET_RTC:Timeout", error);
  EXPECT_EQ(0, intf->GetKelvarConfigVer(&error));
  EXPECT_STREQ("GetKelvarConfigVer:Timeout", error);
}

TEST_F(KelvarIntfTest, GetWifiTwiceReturnsTheSameRecordOverwritten) {
  WifiConfig first, second;
  std::strcpy(first.ssid, "one");
  std::strcpy(second.ssid, "two");
  // Captures by reference, which is sound here because the records live until the test ends and
  // the function runs only inside the calls below.
  Answer([&](const Request &r) { return Data(r.id, FromBlob(WifiConfigWrite(first, nullptr))); });
  WifiConfig *a = intf->GetWifi(nullptr);
  Answer([&](const Request &r) { return Data(r.id, FromBlob(WifiConfigWrite(second, nullptr))); });
  WifiConfig *b = intf->GetWifi(nullptr);
  ASSERT_NE(nullptr, a);
  // Both calls return the same address, so the second changes what the first pointer shows. A
  // caller that needs the earlier settings must copy them before asking again.
  EXPECT_EQ(a, b);
  EXPECT_STREQ("two", a->ssid);
}

TEST_F(KelvarIntfTest, AllIdentInfoMergesTheImage) {
  AllIdentInfo ident;
  ident.serialNumber = 5;
  ImageInfo image;
  image.blank = 0;
  std::strcpy(image.projectFile, "plant.qpj");
  // One call sends more than one request: the combined command first, and then one that is
  // answered here with the image record.
  Answer([&](const Request &r) {
    if (r.id == kelvar::GETALLIDENTINFO)
      return Data(r.id, FromBlob(AllIdentInfoWrite(ident, nullptr)));
    return Data(r.id, FromBlob(ImageInfoWrite(image, nullptr)));
  });
  const AllIdentInfo *info = intf->GetAllIdentInfo(nullptr);
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(5, info->serialNumber);
  // The two image fields must come from the second reply, as the test sets neither of them in the
  // combined record.
  EXPECT_EQ(0, info->imageBlank);
  EXPECT_STREQ("plant.qpj", info->projectFile);
}

// A controller without the combined command: the record from single reads,
// in order.
TEST_F(KelvarIntfTest, AllIdentInfoFallback) {
  using namespace kelvar;
  AllStatus status;
  // The running program's name differs from the application's, and the record is then expected to
  // report bootloader 1.
  std::strcpy(status.alive.runningName, "factory");
  std::strcpy(status.application.name, "app");
  status.alive.uptime = 300;
  DevIdRecord id;
  id.serialNumber = 77;
  struct Case {
    // The command to answer with an error, whatever the switch below would say.
    uint32_t failing; // 0: none
    bool result;
  };
  // Status, device id and device address are required, and losing one of them loses the whole
  // record. The clock and the cloud name may fail, and the record then holds a substitute for
  // them.
  const Case cases[] = {{0, true}, {GET_ALL_STATUS, false}, {GET_DEV_ID, false}, {GET_DEVADDRESS, false},
                        {GET_RTC, true}, {GET_CLOUDNAME, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.failing);
    {
      std::lock_guard<std::mutex> lock(script->mutex);
      script->requests.clear();
    }
    // failing is copied because c belongs to the loop, while status and id are reached by
    // reference and outlive all the calls.
    Answer([&, failing = c.failing](const Request &r) -> ::Answer {
      if (r.id == failing)
        return ErrorReply(r.id, "failed");
      switch (r.id) {
      case GETALLIDENTINFO:
        // This error text starts the single reads. The last check of the test shows that the error
        // "busy" does not.
        return ErrorReply(r.id, "Cmd Not supported");
      case GET_ALL_STATUS:
        return Data(r.id, FromBlob(AllStatusWrite(status, nullptr)));
      case GET_DEV_ID:
        return Data(r.id, FromBlob(DevIdRecordWrite(id, nullptr)));
      case GET_DEVADDRESS:
        return Data(r.id, FromBlob(DevAddressRecordWrite(DevAddressRecord{12}, nullptr)));
      case GET_RTC:
        return Data(r.id, Le64(0x01DA000000000000ull));
      case GET_CLOUDNAME:
        return Data(r.id, FromBlob(CloudNameRecordWrite("a-very-long-cloud-name", nullptr)));
      case GET_IMAGE_INFO:
        return Data(r.id, FromBlob(ImageInfoWrite(ImageInfo{}, nullptr)));
      case GETRECSTATUS:
        return Data(r.id, {1});
      case GETLASTHISTSEND:
        return Data(r.id, Le64(44));
      case GETRECSETTING:
        return Data(r.id, {2});
      }
      // A command the test does not expect ends in a timeout instead of a made-up reply.
      return Silence();
    });
    const AllIdentInfo *info = intf->GetAllIdentInfo(nullptr);
    EXPECT_EQ(c.result, info != nullptr);
    if (!info)
      continue;
    EXPECT_EQ(12, info->deviceAddress);
    EXPECT_EQ(77, info->serialNumber);
    EXPECT_EQ(300u, info->uptime);
    EXPECT_EQ(1, info->bootloader);
    // When the clock cannot be read the record gets the same fixed value that GetRtc returns on
    // failure, not 0.
    EXPECT_EQ(c.failing == GET_RTC ? 0x01BF53EB256D4000ull : 0x01DA000000000000ull, info->deviceClock);
    // The device sends "a-very-long-cloud-name" and the record keeps its first 11 characters.
    // After a failed read the name is empty.
    EXPECT_STREQ(c.failing == GET_CLOUDNAME ? "" : "a-very-long", info->cloudName);
    EXPECT_EQ(44u, info->lastHistSend);
    EXPECT_EQ(2, info->recordingSetting);
    // The order is compared only in the round where nothing fails.
    if (c.failing == 0) {
      std::vector<uint32_t> ids;
      for (const auto &r : script->Requests())
        ids.push_back(r.id);
      EXPECT_EQ((std::vector<uint32_t>{GETALLIDENTINFO, GET_ALL_STATUS, GET_DEV_ID, GET_DEVADDRESS, GET_RTC,
                                       GET_CLOUDNAME, GET_IMAGE_INFO, GETRECSTATUS, GETLASTHISTSEND, GETRECSETTING}),
                ids);
    }
  }
  // Another error reply does not fall back.
  Answer([](const Request &r) { return ErrorReply(r.id, "busy"); });
  EXPECT_EQ(nullptr, intf->GetAllIdentInfo(nullptr));
}

TEST_F(KelvarIntfTest, MbTransactionWaitsAtLeastFiveSeconds) {
  // Values below, at and above the limit: 1000 waits 5000, 5000 waits 5000 and 8000 waits 8000.
  for (int32_t timeout : {1000, 5000, 8000}) {
    MbTransaction echo;
    Answer([&](const Request &r) {
      BlobWrapper b(r.payload.data(), int32_t(r.payload.size()));
      MbTransactionRecordRead(echo, &b, nullptr);
      // Sends the request back as the reply, so address and function match without the test having
      // to build a record.
      return Data(r.id, r.payload);
    });
    ModbusFrame request, reply;
    request.length = 1;
    ASSERT_TRUE(intf->BlocksDoMbTransaction(1, request, reply, timeout, 0, nullptr));
    EXPECT_EQ(std::max(timeout, 5000), KelvarLastTimeoutMs(intf.get()));
    // The value sent to the device must be the caller's own, even where the interface waits
    // longer.
    EXPECT_EQ(timeout, echo.timeoutMs);
  }
}

TEST_F(KelvarIntfTest, RestartCommandsResetTheRouteOnceAcknowledged) {
  struct Case {
    std::function<bool(KelvarIntf &)> call;
    bool acknowledge;
    // One reset after an acknowledge and none after a refusal, since a device that refused has not
    // restarted.
    int resets;
  };
  const Case cases[] = {
      {[](KelvarIntf &k) { return k.FactoryBootloader(nullptr); }, true, 1},
      {[](KelvarIntf &k) { return k.OtaBootFromApp(nullptr); }, true, 1},
      {[](KelvarIntf &k) { return k.FactoryBootloader(nullptr); }, false, 0},
      {[](KelvarIntf &k) { return k.OtaBootFromApp(nullptr); }, false, 0},
  };
  for (const auto &c : cases) {
    {
      std::lock_guard<std::mutex> lock(script->mutex);
      // Set back for each case, because the counter runs on for the life of the script.
      script->resetCalls = 0;
    }
    const bool ack = c.acknowledge;
    Answer([ack](const Request &r) { return ack ? Ack(r.id) : ErrorReply(r.id, "refused"); });
    EXPECT_EQ(c.acknowledge, c.call(*intf));
    // Taken only after the call has returned. Holding it earlier would block the send, which needs
    // the same mutex. It is released at the end of each round, before Answer locks it again.
    std::lock_guard<std::mutex> lock(script->mutex);
    EXPECT_EQ(c.resets, script->resetCalls);
  }
}

// The controllers number nothing: a late answer to an earlier request that
// arrives while a later one waits is told apart by its command and, for a
// Modbus pass-through, by the device and function of the frame it carries.
TEST_F(KelvarIntfTest, ALateReplyToAnEarlierRequestIsDropped) {
  using namespace kelvar;
  // Encodes a pass-through record. The first byte of pdu is the function, and the frame's length
  // is taken from the size of pdu.
  auto record = [](int32_t address, Bytes pdu) {
    MbTransaction mb;
    mb.timeoutMs = 1000;
    mb.flag = 1;
    mb.frame.address = address;
    mb.frame.length = static_cast<int32_t>(pdu.size());
    std::copy(pdu.begin(), pdu.end(), mb.frame.pdu);
    return FromBlob(MbTransactionRecordWrite(mb, nullptr));
  };
  struct Case {
    const char *name;
    // A complete reply id and its payload, delivered before the real answer. The first two cases
    // use the right command and differ from the request in address (5 for 7) or in function (6 for
    // 3) alone.
    std::pair<uint32_t, Bytes> late;
  };
  const Case cases[] = {
      {"another device", {BLOCKS_DO_MB_TRANSACTION + kReplyData, record(5, {3, 2, 0xEE, 0xEE})}},
      {"another function", {BLOCKS_DO_MB_TRANSACTION + kReplyData, record(7, {6, 0, 1, 0, 2})}},
      {"another command", {GET_RTC + kReplyData, Le64(1)}},
      {"another command's error", {GET_RTC | kReplyError, {'n', 'o', 0}}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto late = c.late;
    Answer([late, record](const Request &r) {
      ::Answer answer = Data(r.id, record(7, {3, 2, 0, 42}));
      // Because SendFrame delivers this list first, the wrong frame arrives while the request is
      // already waiting.
      answer.ahead.push_back(late);
      return answer;
    });
    ModbusFrame request;
    request.address = 7;
    request.length = 5;
    const uint8_t pdu[5] = {3, 0, 1, 0, 1};
    std::memcpy(request.pdu, pdu, 5);
    ModbusFrame reply;
    const char *error = nullptr;
    ASSERT_TRUE(intf->BlocksDoMbTransaction(7, request, reply, 1000, 1, &error)) << error;
    EXPECT_EQ(7, reply.address);
    // A late frame taken by mistake would show here, for instance as the EE EE of the first case
    // in place of 0, 42.
    EXPECT_EQ((Bytes{3, 2, 0, 42}), Bytes(reply.pdu, reply.pdu + reply.length));
  }
  // Any other command: a late reply of another is not its answer.
  Answer([](const Request &r) {
    ::Answer answer = Data(r.id, Le64(0x01D0000000000000ull));
    // An empty alive reply ahead of the clock's answer. Accepting it would make GetRtc fail
    // instead of returning the value sent after it.
    answer.ahead.push_back({GET_ESP32_ALIVE_STATUS + kReplyData, {}});
    return answer;
  });
  const char *error = nullptr;
  EXPECT_EQ(0x01D0000000000000ull, intf->GetRtc(&error)) << (error ? error : "");
}

// A pass-through reply whose record ends before its frame does is no reply.
TEST_F(KelvarIntfTest, APassThroughReplyCutShortFails) {
  using namespace kelvar;
  MbTransaction mb;
  mb.frame.address = 7;
  mb.frame.length = 4;
  // The record whole as a record, its frame two bytes short of the length
  // it states.
  Bytes cut = FromBlob(MbTransactionRecordWrite(mb, nullptr));
  cut.resize(cut.size() - 2);
  // Lowers the count kept at byte 8 by the two bytes removed, so that the record agrees with its
  // new size and only the frame's stated length of 4 is too large. This ties the test to the
  // record's layout, so a change there must be followed here.
  cut[8] = static_cast<uint8_t>(cut[8] - 2);
  Answer([cut](const Request &r) { return Data(r.id, cut); });
  ModbusFrame request;
  request.address = 7;
  request.length = 1;
  request.pdu[0] = 3;
  ModbusFrame reply;
  const char *error = nullptr;
  EXPECT_FALSE(intf->BlocksDoMbTransaction(7, request, reply, 1000, 1, &error));
  EXPECT_STREQ("BlocksDoMbTransaction:frame record cut short", error);
}

TEST_F(KelvarIntfTest, AFrameOutsideAWaitIsDropped) {
  KELVARNetReceiver *receiver = nullptr;
  {
    std::lock_guard<std::mutex> lock(script->mutex);
    // Copied under the lock and called after it is released, as SendFrame does.
    receiver = script->receiver;
  }
  ASSERT_NE(nullptr, receiver);
  // A stray reply before any request, then a silent device: the stray one
  // never answers the later request.
  CmdFrame stray;
  stray.Build(kelvar::GET_ESP32_ALIVE_STATUS + kelvar::kReplyData, "", nullptr, 0);
  receiver->OnFrame(stray, "127.0.0.1", 1);
  // A stray error must be dropped just like a stray frame. If it were kept, the next request would
  // end in "Connection Error" instead of "Timeout".
  receiver->OnReceiveError("UDP Error(late)");
  const char *error = nullptr;
  EXPECT_EQ(nullptr, intf->IsAlive(&error));
  EXPECT_STREQ("GET_ESP32_ALIVE_STATUS:Timeout", error);
}

// Threads asking for different values at once each get their own.
TEST(KelvarIntfThreads, ConcurrentCallersGetTheirOwnAnswers) {
  auto script = std::make_shared<Script>();
  std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
  intf->SetTransport(new ScriptedNet(script));
  // The device answers from a thread of its own, the value being the
  // point's name as a number.
  std::mutex queueMutex;
  // Declared, like the queue and the stop flag, before the device thread that uses them, which is
  // joined before they go out of scope.
  std::condition_variable queued;
  std::vector<Request> queue;
  bool stop = false;
  {
    std::lock_guard<std::mutex> lock(script->mutex);
    // Runs inside SendFrame with the script's mutex held and then takes queueMutex. The device
    // thread must therefore never take the two in the opposite order.
    script->answer = [&](const Request &r) {
      std::lock_guard<std::mutex> q(queueMutex);
      queue.push_back(r);
      queued.notify_all();
      // Tells SendFrame to deliver nothing itself. The answer follows from the device thread,
      // possibly before the send has returned.
      return Silence();
    };
  }
  std::thread device([&] {
    std::unique_lock<std::mutex> q(queueMutex);
    for (;;) {
      // The condition is checked before sleeping and after each wake-up, so a request queued
      // earlier is not missed and a false wake-up does no harm.
      queued.wait(q, [&] { return stop || !queue.empty(); });
      if (stop)
        return;
      Request r = queue.front();
      queue.erase(queue.begin());
      // Released before the script's mutex is taken below. Keeping it would allow a deadlock with
      // a sender that holds the script's mutex and waits for queueMutex.
      q.unlock();
      QNPointDef point;
      float ignored = 0;
      BlobWrapper b(r.payload.data(), int32_t(r.payload.size()));
      PointValueRecordRead(point, ignored, &b, nullptr);
      CmdFrame reply;
      // The answer depends on the question: a request for "c.m.d.207" gets 207.0, so a reply that
      // reaches the wrong caller shows up as a wrong value.
      const Bytes value = FloatBytes(static_cast<float>(std::atoi(point.Point())));
      reply.Build(r.id + kelvar::kReplyData, "", value.data(), 4);
      KELVARNetReceiver *receiver = nullptr;
      {
        std::lock_guard<std::mutex> lock(script->mutex);
        receiver = script->receiver;
      }
      receiver->OnFrame(reply, "127.0.0.1", 5001);
      // The wait at the top of the loop needs the lock to be held.
      q.lock();
    }
  });
  std::atomic<int> wrong{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        // Different for every request: thread 2 at i = 7 asks for 207. With i below 25 the ranges
        // of the threads never meet, and numbers this small are exact as floats.
        const int n = t * 100 + i;
        float value = -1;
        const std::string path = "c.m.d." + std::to_string(n);
        if (!intf->GetValue(Point(path.c_str()), value, nullptr) || value != static_cast<float>(n))
          ++wrong;
      }
    });
  for (auto &c : callers)
    c.join();
  {
    std::lock_guard<std::mutex> q(queueMutex);
    // Set under queueMutex, so the device thread cannot go to sleep between checking the flag and
    // the notification. The callers have been joined by then, so no request is left unanswered.
    stop = true;
    queued.notify_all();
  }
  // Must come before the end of the test, as destroying a thread that can still be joined ends the
  // process.
  device.join();
  EXPECT_EQ(0, wrong.load());
}

// A transport whose receive thread keeps delivering frames while the
// interface is destroyed: the transport goes first, so nothing touches
// freed frames or locks.
class ChattyNet : public KELVARNet {
public:
  // Sets the flag first and then waits for the thread, so no callback can start once the
  // destructor has returned. The interface relies on this when it destroys the transport before
  // its own frames and locks.
  ~ChattyNet() override {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
  }
  bool SendFrame(const CmdFrame &, const char **) override { return true; }
  // Starts delivering at once, from another thread, possibly before the interface has finished
  // setting the transport. It must be called only once: assigning over a running thread ends the
  // process.
  void SetReceiver(KELVARNetReceiver *receiver) override {
    thread_ = std::thread([this, receiver] {
      CmdFrame frame;
      // A reply to the very command the test sends, so the noise can land in the waiting request
      // and is not simply dropped as another command's.
      frame.Build(kelvar::GET_VALUE + kelvar::kReplyData, "", nullptr, 0);
      while (!stop_) {
        receiver->OnFrame(frame, "127.0.0.1", 1);
        receiver->OnReceiveError("UDP Error(noise)");
      }
    });
  }
  const char *Password() override { return ""; }
  bool ResetRoute() override { return false; }

private:
  // Atomic because the destructor sets it while the thread is reading it without a lock.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(KelvarIntfTeardown, DestroyWhileTheTransportDelivers) {
  // Repeated because the result depends on where the delivering thread is at the moment of
  // destruction. A single round could miss the critical overlap.
  for (int i = 0; i < 20; ++i) {
    std::unique_ptr<KelvarIntf> intf(KelvarIntfFactory());
    intf->SetTransport(new ChattyNet);
    float value = 0;
    // The result is not checked. An empty reply or a receive error ends the wait, and what matters
    // is that the interface is then destroyed while frames keep coming.
    intf->GetValue(Point("a.b.c.d"), value, nullptr);
  }
}

} // namespace
