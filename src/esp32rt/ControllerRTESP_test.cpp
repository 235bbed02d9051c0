// ControllerRTESP against the stand-in ESP32 controller on its direct link:
// the link's states, every operation as the commands the controller
// decoded and the answer, the routing of child-device Cords, and the image
// thread.
#include "esp32rt/ControllerRTESP.h"

#include "base/Blob.h"
#include "base/CalendarTime_test.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "compiler/HwProgBuf.h"
#include "defs/Cord.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/EspRtRunTime_test.h"
#include "net/MBResult.h"
#include "net/NetTestLog.h"
#include "net/UdpTestPeer.h"
#include "project/CtrlStatusInfo.h"
#include "project/DevIdentInfo.h"
#include "project/RTResultCodes.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using esprttest::EspBlock;
using esprttest::EspRunTimeTest;

// Scripts the fake controller with JSON replies keyed by command id, runs operations on a run
// time, and compares the results with the command ids and request fields the fake logged. The
// first exchange of a new transport is an alive check, so that id leads most expected lists. One
// table covers the single operations, and later tests cover state kept between calls, child
// routing and the upload thread's events. The helper here turns a 64-bit clock value into the hex
// digits used in scripted replies and expected requests.
std::string LittleEndianHex(uint64_t value) {
  std::string hex;
  char digits[3];
  for (int i = 0; i < 8; ++i) {
    // Takes the lowest byte first: 0x1234 becomes 3412 followed by twelve zeros. Three chars hold
    // two digits and the terminator, and %02x keeps the leading zero, so the result has 16 digits
    // for every value.
    std::snprintf(digits, sizeof digits, "%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
    hex += digits;
  }
  return hex;
}

// ---------------------------------------------------------------- link

TEST_F(EspRunTimeTest, NothingIsSentBeforeTheFirstOperation) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  EXPECT_EQ(kEspLinkNotTried, rt->GetLinkState());
  // Still -1 because no identity has been read. Reading the full identity record is what changes
  // it, as a later test shows with 42.
  EXPECT_EQ(-1, rt->GetIdentCode());
  ASSERT_TRUE(rt->EnsureTransport());
  EXPECT_EQ(kEspLinkUp, rt->GetLinkState());
  // Building the transport costs exactly one command, the alive check, and its answer is what
  // brings the link up.
  EXPECT_EQ(std::vector<uint32_t>{kelvar::GET_ESP32_ALIVE_STATUS}, Ids());
  // Once up, the transport is never built again.
  ASSERT_TRUE(rt->EnsureTransport());
  EXPECT_EQ(1u, Ids().size());
}

/// A UDP socket that receives and never answers: a controller that is gone.
class SilentController {
public:
  SilentController() {
    int port = 0;
    fd_ = BindLoopbackUdp(port);
    port_ = static_cast<uint16_t>(port);
  }
  ~SilentController() { ::close(fd_); }
  uint16_t Port() const { return port_; }
  /// The source ports of the datagrams received so far.
  std::set<uint16_t> Sources() {
    // Reading takes the datagrams off the socket, so each call reports the ports seen since the
    // previous call. A set counts several tries from one socket as a single source.
    std::set<uint16_t> sources;
    uint8_t buffer[2048];
    sockaddr_in from{};
    socklen_t length = sizeof from;
    // MSG_DONTWAIT makes the loop end with -1 once the queue is empty. A blocking read would hang
    // here, as nothing more may arrive.
    while (::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT, reinterpret_cast<sockaddr *>(&from), &length) > 0) {
      sources.insert(ntohs(from.sin_port));
      // recvfrom overwrites length with the size of the address it stored, so it is set back to
      // the full size before the next call.
      length = sizeof from;
    }
    return sources;
  }

private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

TEST(EspRunTimeLink, SilentControllerLeavesTheLinkDownAndEachOperationBuildsANewTransport) {
  SilentController silent;
  ControllerRTESP rt("127.0.0.1", silent.Port(), "", false, false);
  // The datagram is delivered but never answered, so the call fails by waiting in vain and not
  // because the port is closed.
  EXPECT_FALSE(rt.EnsureTransport());
  EXPECT_EQ(kEspLinkDown, rt.GetLinkState());
  EXPECT_FALSE(rt.TransportReady());
  const std::set<uint16_t> first = silent.Sources();
  // However often the check was tried, it came from one local port. This call also empties the
  // socket, so the later set holds only what the next operation sends.
  ASSERT_EQ(1u, first.size());
  // The next operation builds a new transport from a new local socket.
  float value = 0;
  // DevGetV tries to build the transport itself, so a link that is down does not stop later
  // operations from trying again.
  EXPECT_EQ(kRTAddressError, rt.DevGetV(EspBlock("Ctrl", "Comm", 12, "Blk"), &value).code);
  EXPECT_EQ(kEspLinkDown, rt.GetLinkState());
  const std::set<uint16_t> later = silent.Sources();
  ASSERT_FALSE(later.empty());
  for (uint16_t port : later)
    EXPECT_EQ(0u, first.count(port)) << "the old transport is released, not reused";
}

TEST_F(EspRunTimeTest, LosingTheControllerAfterOneSuccessGivesTheExchangeTimeOut) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  ASSERT_TRUE(rt->EnsureTransport());
  // Ends the controller while the run time keeps the transport it has already built.
  fake.reset();
  float value = 0;
  const StatusResult lost = rt->DevGetV(EspBlock("Ctrl", "Comm", 12, "Blk"), &value);
  // The code is the same as for a controller that never answered. Only the text and the link state
  // tell the two cases apart.
  EXPECT_EQ(kRTAddressError, lost.code);
  EXPECT_STREQ("Get Value:Timeout", lost.text);
  EXPECT_EQ(kEspLinkUp, rt->GetLinkState()) << "the link state never falls back";
  EXPECT_TRUE(rt->TransportReady());
}

TEST_F(EspRunTimeTest, TwoThreadsOnAFreshRunTimeBuildOneTransport) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  std::vector<std::thread> callers;
  // Both threads find no transport and may try to build it together. Each build sends an alive
  // check, so the count of that id shows how many were built.
  for (int i = 0; i < 2; ++i)
    callers.emplace_back([this] {
      float value = 0;
      EXPECT_EQ(kRTOK, rt->DevGetV(EspBlock("Ctrl", "Comm", 12, "Blk"), &value).code);
    });
  for (std::thread &caller : callers)
    caller.join();
  const std::vector<uint32_t> ids = Ids();
  EXPECT_EQ(1, std::count(ids.begin(), ids.end(), kelvar::GET_ESP32_ALIVE_STATUS));
}

// ---------------------------------------------------------------- operations

struct EspOpCase {
  const char *name;
  std::string script;
  std::function<StatusResult(ControllerRTESP &)> run;
  std::vector<uint32_t> ids;     ///< commands the controller decoded, in order
  int32_t code;
  // Matched as a substring, so an empty text fits anything. The loop therefore checks separately
  // that a successful answer has no text at all.
  const char *text;              ///< part of the answer's text
  // Compared by position with the log lines. An empty string matches any line, which is how rows
  // step over the alive check and reach the request that matters.
  std::vector<std::string> seen; ///< parts of the decoded requests' fields, in order
};

StatusResult EspFileTimeRead(ControllerRTESP &rt, SYSTEMTIME *out) {
  return rt.DevReadRTC(EspBlock("Ctrl", "InternalComm", 1, nullptr), out);
}

TEST_F(EspRunTimeTest, OperationsAsTheControllerSeesThem) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  const uint32_t alive = kelvar::GET_ESP32_ALIVE_STATUS;
  const Cord block = EspBlock("Ctrl", "Comm", 12, "Blk");
  const Cord own = EspBlock("Ctrl", "InternalComm", 1, nullptr);
  FILETIME june30 = 0, july1 = 0;
  // The two times lie on either side of the clock limit, the later one a single second past it, so
  // an off-by-one comparison in either direction would show.
  SystemTimeToFileTime(CalendarTime(2018, 6, 30, 12, 0, 0), june30);
  SystemTimeToFileTime(CalendarTime(2018, 7, 1, 0, 0, 1), july1);
  // Scripts one clock reply of eight raw bytes, low byte first, which is the form DevReadRTC has
  // to decode.
  auto rtcScript = [](uint64_t time) {
    return "{\"" + std::to_string(kelvar::GET_RTC) + "\": [{\"kind\": \"raw\", \"hex\": \"" + LittleEndianHex(time) +
           "\"}]}";
  };
  // Scripts a single refusal for one command, to show which code and text the operation makes of
  // it.
  auto error = [](uint32_t id, const char *text) {
    return "{\"" + std::to_string(id) + "\": [{\"kind\": \"error\", \"text\": \"" + text + "\"}]}";
  };
  const std::vector<EspOpCase> cases = {
      {"SyncDef", "", [](ControllerRTESP &r) { return r.Disconnect(); }, {}, 101007, "Not Implemented Yet", {}},
      {"Ping", "", [](ControllerRTESP &r) { return r.Ping(); }, {}, 101007, "Not Implemented Yet", {}},
      {"DirtyNV", "", [](ControllerRTESP &r) { return r.DirtyNV(Cord(), nullptr, nullptr); }, {}, 101007,
       "Not Supported", {}},
      {"DevRequestScan", "", [&](ControllerRTESP &r) { return r.DevRequestScan(block); }, {}, kRTOK, "", {}},
      {"DevGetVs of none", "", [](ControllerRTESP &r) { return r.DevGetVs({}, nullptr); }, {}, kRTOK, "", {}},
      {"GetHistSendInfo", "",
       [](ControllerRTESP &r) {
         // The 9s prove that all four outputs are written. The call succeeds without any command
         // being sent, so 0, 0, 1, 1 are fixed answers and not the controller's.
         int32_t a = 9, b = 9, c = 9, d = 9;
         StatusResult s = r.GetHistSendInfo(&a, &b, &c, &d);
         EXPECT_EQ((std::vector<int32_t>{0, 0, 1, 1}), (std::vector<int32_t>{a, b, c, d}));
         return s;
       },
       {}, kRTOK, "", {}},
      {"DevGetV", "",
       [&](ControllerRTESP &r) {
         float v = 0;
         StatusResult s = r.DevGetV(block, &v);
         EXPECT_EQ(3.5f, v) << "the stand-in answers the block name's length + 0.5";
         return s;
       },
       {alive, kelvar::GET_VALUE}, kRTOK, "", {"", "\"names\": [\"Ctrl\", \"Comm\", \"12\", \"Blk\"]"}},
      // SetScanMode does not build the transport.
      {"SetScanMode on a fresh run time", "",
       [&](ControllerRTESP &r) { return r.SetScanMode(block, 1, -1, -1, -1, -1); }, {}, 101005,
       "No Transport Defined.", {}},
      {"SetScanMode 2", "",
       [&](ControllerRTESP &r) {
         // Needed because SetScanMode fails with "No Transport Defined." if nothing has built the
         // transport before it.
         r.EnsureTransport();
         return r.SetScanMode(block, 2, -1, -1, -1, -1);
       },
       {alive, kelvar::DEV_SET_SCAN}, kRTOK, "", {"", "\"flag\": 0"}},
      {"SetScanMode 0", "",
       [&](ControllerRTESP &r) {
         r.EnsureTransport();
         // Mode 0 goes out as flag 1, just like mode 1. Of the three modes tried, only mode 2
         // sends flag 0.
         return r.SetScanMode(block, 0, -1, -1, -1, -1);
       },
       {alive, kelvar::DEV_SET_SCAN}, kRTOK, "", {"", "\"flag\": 1"}},
      {"SetScanMode 1", "",
       [&](ControllerRTESP &r) {
         r.EnsureTransport();
         return r.SetScanMode(block, 1, -1, -1, -1, -1);
       },
       {alive, kelvar::DEV_SET_SCAN}, kRTOK, "", {"", "\"flag\": 1"}},
      {"Reset", "", [](ControllerRTESP &r) { return r.Reset(); }, {alive, kelvar::RESET_DEVICE}, kRTOK, "",
       {"", "\"raw\": \"55736572526573657400\""}},
      {"StartRecord refused", error(kelvar::STARTRECORD, "full"),
       [](ControllerRTESP &r) { return r.StartRecord(-1, -1, -1, -1); }, {alive, kelvar::STARTRECORD}, 101005,
       "StartRecord Err", {}},
      {"StopRecord refused", error(kelvar::STOPRECORD, "busy"),
       [](ControllerRTESP &r) { return r.StopRecord(-1, -1, -1, -1); }, {alive, kelvar::STOPRECORD}, 101005, "busy",
       {}},
      {"SetRecordingSettings", "",
       [&](ControllerRTESP &r) { return r.SetRecordingSettings({block}, 30, "acct", "store", 77); },
       {alive, kelvar::SETRECORDINGSETTINGS, kelvar::SETRECLIST}, kRTOK, "",
       {"", "\"name\": \"acct\", \"text\": \"store\", \"rate\": 30, \"flag\": 1", "\"listId\": 77"}},
      {"SetRecordingSettings refused first", error(kelvar::SETRECORDINGSETTINGS, "no room"),
       [&](ControllerRTESP &r) { return r.SetRecordingSettings({block}, 30, "acct", "", 77); },
       {alive, kelvar::SETRECORDINGSETTINGS}, 101005, "no room", {"", "\"flag\": 0"}},
      {"SetPassword", "", [](ControllerRTESP &r) { return r.SetPassword("secret", "on"); },
       {alive, kelvar::SET_PASSWORD}, kRTOK, "", {"", "\"text\": \"secret\", \"flag\": 1"}},
      {"SetPassword blank enable", "", [](ControllerRTESP &r) { return r.SetPassword("secret", " "); },
       {alive, kelvar::SET_PASSWORD}, kRTOK, "", {"", "\"flag\": 0"}},
      {"ValidatePassword", "", [](ControllerRTESP &r) { return r.ValidatePassword("anything"); }, {alive, alive},
       kRTOK, "", {}},
      {"DevReadRTC before the limit", rtcScript(june30),
       [](ControllerRTESP &r) {
         // A clock before the limit counts as not set: the read itself works, but the answer is an
         // error whose text holds the time that was read.
         SYSTEMTIME t{};
         return EspFileTimeRead(r, &t);
       },
       {alive, kelvar::GET_RTC}, 101005, "2018-06-30 12:00:00", {}},
      {"DevReadRTC at the limit", rtcScript(kEspClockSetLimit),
       [](ControllerRTESP &r) {
         // The limit itself is still refused, so a time has to be later than the limit to be
         // accepted.
         SYSTEMTIME t{};
         return EspFileTimeRead(r, &t);
       },
       {alive, kelvar::GET_RTC}, 101005, "2018-07-01 00:00:00", {}},
      {"DevReadRTC after the limit", rtcScript(july1),
       [](ControllerRTESP &r) {
         // One second past the limit is accepted, and the time then comes back through the output
         // structure with no text.
         SYSTEMTIME t{};
         StatusResult s = EspFileTimeRead(r, &t);
         EXPECT_EQ(2018, t.wYear);
         EXPECT_EQ(7, t.wMonth);
         EXPECT_EQ(1, t.wSecond);
         return s;
       },
       {alive, kelvar::GET_RTC}, kRTOK, "", {}},
      {"DevWriteRTC", "",
       [&](ControllerRTESP &r) { return r.DevWriteRTC(own, CalendarTime(2018, 7, 1, 0, 0, 1)); },
       {alive, kelvar::SET_RTC}, kRTOK, "", {"", "\"raw\": \"" + LittleEndianHex(july1) + "\""}},
      {"CtrlGetStatus", "",
       [](ControllerRTESP &r) {
         // The cloud name is filled in although the result is the 101007 error, so a caller that
         // gives up on the code would miss it.
         CtrlStatusInfo status;
         StatusResult s = r.CtrlGetStatus(&status);
         EXPECT_STREQ("kelvar-7", status.cloudName);
         return s;
       },
       {alive, kelvar::GET_CLOUDNAME}, 101007, "Not Implemented Yet", {}},
      {"DevGetVs refused", error(kelvar::GET_VS, "gone"),
       [&](ControllerRTESP &r) {
         // Both entries start at 5 and must end as -1e37. A refused read overwrites the whole
         // output, so old values cannot be taken for new ones.
         float values[2] = {5, 5};
         StatusResult s = r.DevGetVs({block, block}, values);
         EXPECT_EQ(-1e37f, values[0]);
         EXPECT_EQ(-1e37f, values[1]);
         return s;
       },
       {alive, kelvar::GET_VS}, 101005, "gone", {}},
      {"GetRecList refused", error(kelvar::GETRECLIST, "lost"),
       [](ControllerRTESP &r) {
         std::vector<Cord> points;
         return r.GetRecList(&points, nullptr);
       },
       {alive, kelvar::GETRECLIST}, 101005, "lost", {}},
      {"DevClearNV own", "", [&](ControllerRTESP &r) { return r.DevClearNV(own); }, {alive, kelvar::CLEAR_NV},
       kRTOK, "", {}},
      {"ForceHistSend", "", [](ControllerRTESP &r) { return r.ForceHistSend(nullptr); },
       {alive, kelvar::SEND_HISTORY_NOW}, kRTOK, "", {}},
      {"DevInitFlash own", "",
       [&](ControllerRTESP &r) { return r.DevInitFlash(own, nullptr, nullptr, 0); }, {}, 101007,
       "Not Implemented Yet", {}},
  };
  StartFake();
  for (const EspOpCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each row its own script and a fresh start. The expected ids count on it, since they
    // begin with a new alive check or, where nothing is sent, are empty.
    RenewFake(c.script);
    const StatusResult result = c.run(*rt);
    EXPECT_EQ(c.code, result.code) << result.text;
    EXPECT_NE(std::string::npos, std::string(result.text).find(c.text)) << result.text;
    // Closes the gap left by the substring check, which an unexpected text would pass when the
    // expected one is empty.
    if (c.code == kRTOK)
      EXPECT_STREQ("", result.text);
    // Compares the whole list, so an extra, missing or repeated command fails the row even when
    // the answer is right.
    EXPECT_EQ(c.ids, Ids());
    const std::vector<std::string> lines = FakeLog(log);
    // The second bound keeps a short log from being read past its end. Missing commands are
    // already reported by the id comparison above.
    for (size_t i = 0; i < c.seen.size() && i < lines.size(); ++i)
      EXPECT_NE(std::string::npos, lines[i].find(c.seen[i])) << lines[i];
  }
}

TEST_F(EspRunTimeTest, PreconfigOfTheOwnDeviceComesFromItsIdentity) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // Zero and nonzero identity values take different branches: 0 gives core 127 and 5 gives core
  // 255.
  for (int64_t value : {0LL, 5LL}) {
    SCOPED_TRACE(value);
    StartFake("{\"" + std::to_string(kelvar::GET_DEV_ID) +
              "\": [{\"kind\": \"record\", \"layout\": \"DevIdRecord\", \"fields\": {\"model\": 1, \"revision\": 2, "
              "\"serial\": 3, \"value\": " +
              std::to_string(value) + "}}]}");
    DevPreConfigInfo info;
    // Filled beforehand so that the empty password checked below proves the call clears it and
    // does not merely leave it alone.
    std::strcpy(info.password, "old");
    ASSERT_EQ(kRTOK, rt->DevGetPreconfig(EspBlock("Ctrl", "InternalComm", 1, nullptr), &info).code);
    EXPECT_EQ(value ? 255 : 127, info.hardwareCore);
    EXPECT_EQ(3, info.firmwareVersion) << "the configuration version";
    EXPECT_STREQ("", info.password);
  }
}

TEST_F(EspRunTimeTest, OwnDeviceStatusAndIdentFollowTheImage) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  const std::string image = "{\"kind\": \"record\", \"layout\": \"ImageInfo\", \"fields\": {\"blank\": 0, \"value\": "
                            "4660, \"project\": \"a-rather-long-project-file\", \"program\": \"Boiler\", "
                            "\"compiler\": \"1.2\", \"flag\": 1, \"raw\": 7, \"flag2\": 9}}";
  const std::string id = "{\"kind\": \"record\", \"layout\": \"DevIdRecord\", \"fields\": {\"model\": 4660, "
                         "\"revision\": 519, \"serial\": 99, \"value\": 1}}";
  // The image reply is listed three times because replies are used up in order: the two status
  // reads and the identity scan each ask for it once.
  StartFake("{\"" + std::to_string(kelvar::GET_IMAGE_INFO) + "\": [" + image + ", " + image + ", " + image +
            "], \"" + std::to_string(kelvar::GET_DEV_ID) + "\": [" + id + "]}");
  Cord own = EspBlock("Ctrl", "InternalComm", 1, nullptr);
  // The stamp equals the value in the image record, 4660, so the device counts as in step with the
  // project and is reported as scanning.
  own.ControllerStamps().SetFirst(4660);
  bool scanning = false;
  EXPECT_EQ(kRTOK, rt->DevGetStatus(own, &scanning).code);
  EXPECT_TRUE(scanning);
  // One off from the image's 4660 is enough for the out-of-step error. The scanning flag, true
  // from the call before, must then be reset.
  own.ControllerStamps().SetFirst(4661);
  const StatusResult stale = rt->DevGetStatus(own, &scanning);
  EXPECT_EQ(101013, stale.code);
  EXPECT_STREQ("Esp32 Device not insycn", stale.text);
  EXPECT_FALSE(scanning);

  DevIdentInfo ident;
  ASSERT_EQ(kRTOK, rt->CommScanIdent(own, 1, &ident).code);
  EXPECT_EQ(99u, ident.serialNumber);
  // Only the low byte is kept: 4660 is 0x1234, which leaves 0x34. The revision below goes the same
  // way, from 519, or 0x0207, to 0x07.
  EXPECT_EQ(0x34, ident.modelType);
  EXPECT_EQ(0x07, ident.hardwareRevision);
  // Comes from the image record, not the identity record, and keeps all of 4660. The scan thus
  // joins the answers of two commands.
  EXPECT_EQ(4660u, ident.programId);
  // The 26-character project name is cut to its first 15 characters. The shorter names below
  // arrive whole.
  EXPECT_STREQ("a-rather-long-p", ident.projectName);
  EXPECT_STREQ("Boiler", ident.deviceName);
  EXPECT_STREQ("1.2", ident.softwareVersion);
  EXPECT_TRUE(ident.flag);
  EXPECT_EQ(7, ident.extra);
  EXPECT_EQ(9, ident.spare);
}

TEST_F(EspRunTimeTest, RecordingListAndSettingsComeBackAsCords) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake();
  const Cord block = EspBlock("Ctrl", "COM2", 12, "Blk");
  // No reply is scripted here, so the reads below return what the fake stored from this call.
  ASSERT_EQ(kRTOK, rt->SetRecordingSettings({block}, 30, "acct", "store", 77).code);
  std::vector<Cord> points;
  ASSERT_EQ(kRTOK, rt->GetRecList(&points, nullptr).code);
  ASSERT_EQ(1u, points.size());
  // The Cord has travelled to the controller and back, so equality shows that neither direction
  // loses one of its parts.
  EXPECT_TRUE(points[0].Equals(block)) << points[0].ToText();
  RecInfo info;
  ASSERT_EQ(kRTOK, rt->GetRecInfo(&info).code);
  EXPECT_STREQ("acct", info.accountName);
  EXPECT_STREQ("store", info.historyName);
  EXPECT_EQ(30, info.recordRate);
  // Recording is on because a history name was given. With an empty one, the operations table
  // expects flag 0.
  EXPECT_EQ(1, info.recording);
}

TEST_F(EspRunTimeTest, AutoManualFlagsStopAt2048) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  for (uint32_t bits : {5u, 3000u}) {
    SCOPED_TRACE(bits);
    // Rounds up to whole bytes and writes two digits for each: 5 bits need 1 byte or 2 digits,
    // 3000 bits need 375 bytes or 750 digits.
    std::string hex((bits + 7) / 8 * 2, 'f');
    // The second digit is the low half of the first byte, which becomes f5. Flags are read from
    // the lowest bit up, giving 1, 0, 1, 0.
    hex[1] = '5'; // 0101 in the low bits: blocks 0 and 2 manual, 1 and 3 automatic
    StartFake("{\"" + std::to_string(kelvar::GET_AUTO_MAN) +
              "\": [{\"kind\": \"record\", \"layout\": \"AutoManBits\", \"fields\": {\"bits\": {\"count\": " +
              std::to_string(bits) + ", \"hex\": \"" + hex + "\"}}}]}");
    int32_t count = 0;
    std::vector<uint8_t> flags;
    const StatusResult s = rt->DevGetBlukAutoManV(EspBlock("Ctrl", "Comm", 12, nullptr), &count, &flags);
    if (s.IsError()) {
      // A controller reporting more bits than the buffer holds may be refused
      // by the interface; it never writes past it.
      EXPECT_GT(bits, kEspAutoManFlags) << s.text;
      continue;
    }
    // A larger report is cut to the buffer's capacity: 5 bits stay 5, while 3000 come back as
    // kEspAutoManFlags.
    EXPECT_EQ(static_cast<int32_t>(std::min(bits, kEspAutoManFlags)), count);
    ASSERT_EQ(static_cast<size_t>(count), flags.size());
    // Each bit has been widened to a byte of its own. Reading four is within range even in the
    // smaller case, which has five.
    EXPECT_EQ((std::vector<uint8_t>{1, 0, 1, 0}), std::vector<uint8_t>(flags.begin(), flags.begin() + 4));
  }
}

TEST_F(EspRunTimeTest, EspOperationsAddWhatTheRunTimeKeeps) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake("{\"" + std::to_string(kelvar::GETALLIDENTINFO) +
            "\": [{\"kind\": \"record\", \"layout\": \"AllIdentInfo\", \"fields\": {\"uptime\": 1, \"cloudFlag\": "
            "0, \"bootloader\": 0, \"external\": \"\", \"factoryName\": \"\", \"factoryVersion\": \"\", "
            "\"appName\": \"\", \"appVersion\": \"\", \"wifiState\": 0, \"wifiAddress\": [0,0,0,0,0], \"ethState\": "
            "0, \"ethAddress\": [0,0,0,0,0], \"model\": 1, \"revision\": 1, \"serial\": 1, \"value\": 1, \"clock\": "
            "0, \"cloudName\": \"x\", \"recStatus\": 0, \"recSetting\": 0, \"lastHistSend\": 0, \"devAddress\": "
            "42}}], \"" +
            std::to_string(kelvar::GET_RTC) + "\": [{\"kind\": \"error\", \"text\": \"no clock\"}]}");
  AllIdentInfo ident;
  const char *error = nullptr;
  ASSERT_TRUE(rt->GetAllIdentInfo(ident, &error)) << error;
  // The run time keeps devAddress from the record just read, and GetIdentCode returns it in place
  // of the initial -1.
  EXPECT_EQ(42, rt->GetIdentCode());
  uint64_t clock = 1;
  // The script refuses the clock read, yet the return value is true. A caller cannot learn of the
  // failure from it.
  EXPECT_TRUE(rt->GetRtc(clock, &error)) << "the clock read always answers true";
  // Room for four characters and the terminator, so "kelvar-7" must come back cut to "kelv" and
  // still terminated.
  char name[5] = {};
  ASSERT_TRUE(rt->GetCloudName(name, sizeof name, &error));
  EXPECT_STREQ("kelv", name);
  const char *header = rt->GetSplashScreenHeader(&error);
  ASSERT_NE(nullptr, header);
  // The string comparison stops at the first zero byte, so it covers the first five bytes of the
  // header and says nothing about those after them.
  EXPECT_STREQ("SPLH\x10", header);
  ASSERT_TRUE(rt->SetClock("Europe", "Berlin", "CET-1CEST", 1, &error));
  char region[64], zone[64], rule[64];
  uint8_t flag = 0;
  // One size is passed for all three buffers, so they have to be equally large. The values read
  // back are those SetClock stored just before.
  ASSERT_TRUE(rt->GetClock(region, zone, rule, sizeof region, flag, &error));
  EXPECT_STREQ("CET-1CEST", rule);
  EXPECT_EQ(1, flag);
}

TEST_F(EspRunTimeTest, CloudHistoryHostFallsBackToTheConfiguredOne) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // Two replies in order: the first host name read is refused and the second succeeds, so one test
  // sees both the fallback and the controller's own host.
  StartFake("{\"" + std::to_string(kelvar::GET_UDP_CLOUDHISTHOSTNAME) +
            "\": [{\"kind\": \"error\", \"text\": \"unset\"}, {\"kind\": \"record\", \"layout\": "
            "\"HostNameRecord\", \"fields\": {\"text\": \"hist.example\", \"flag\": 1}}]}");
  ASSERT_TRUE(rt->EnsureTransport());
  ASSERT_EQ(kRTOK, rt->SetRecordingSettings({}, 30, "acct", "store", 1).code);
  ASSERT_EQ(kRTOK, rt->GetCloudHistDataName().code);
  // The first string given to SetRecordingSettings comes back through CloudHistName, and the
  // second through CloudHistAccount.
  EXPECT_STREQ("acct", rt->CloudHistName());
  EXPECT_STREQ("store", rt->CloudHistAccount());
  // The refused host name read does not fail the call. It still answers kRTOK and uses the
  // configured host.
  EXPECT_STREQ(GetCloudHistHost(), rt->HistServerHost());
  ASSERT_EQ(kRTOK, rt->GetCloudHistDataName().code);
  // The second call replaces the fallback, so the host is asked for again each time and not fixed
  // by the first answer.
  EXPECT_STREQ("hist.example", rt->HistServerHost());
}

TEST_F(EspRunTimeTest, FailedHistoryReadIsLogged) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake("{\"" + std::to_string(kelvar::GET_HIST_DATA) + "\": [{\"kind\": \"error\", \"text\": \"no data\"}]}");
  ASSERT_TRUE(rt->EnsureTransport());
  // Created before the read so that it is in place when the message is written.
  RecordingMsgMgr messages;
  // The result is only a null pointer, so the reason for the failure reaches the log and not the
  // caller.
  EXPECT_EQ(nullptr, rt->DevGetHistData(EspBlock("Ctrl", "Comm", 12, nullptr), 1, 2, 0, nullptr));
  EXPECT_EQ(1u, messages.Find("_devinft->GetHistData Error  ::  ").size());
}

// ---------------------------------------------------------------- child routing

struct EspRouteCase {
  bool onInternalComm;
  const char *comm;
  int32_t level;
  bool child;
};

TEST(EspRunTimeRouting, ChildCordsAreThoseBelowAnotherCommOfARoutingController) {
  // A Cord is a child when three things hold: the controller routes, the comm is not InternalComm
  // in any letter case, and the level is at least 2. COM2 at level 1 is therefore not a child, nor
  // is COM2 at level 3 on the plain controller.
  const std::vector<EspRouteCase> cases = {
      {true, "COM2", 3, true},          {true, "COM2", 4, true},          {true, "COM2", 2, true},
      {true, "COM2", 1, false},         {true, "InternalComm", 3, false}, {true, "internalcomm", 3, false},
      {true, "INTERNALCOMM", 4, false}, {false, "COM2", 3, false},        {false, "InternalComm", 3, false},
  };
  // No fake runs in this test. The answer must come from the Cord and the last constructor
  // argument, the only thing in which the two controllers differ.
  ControllerRTESP routing("127.0.0.1", 9, "", false, true);
  ControllerRTESP plain("127.0.0.1", 9, "", false, false);
  for (const EspRouteCase &c : cases) {
    Cord cord = EspBlock("Ctrl", c.comm, 5, "Blk");
    // The Cord is built in full and then set to the wanted level, so rows with the same comm
    // differ in nothing but their level.
    cord.SetLevel(c.level);
    SCOPED_TRACE(std::string(c.comm) + " level " + std::to_string(c.level));
    EXPECT_EQ(c.child, (c.onInternalComm ? routing : plain).IsChildDevice(cord));
  }
}

TEST_F(EspRunTimeTest, OwnDeviceRefusesTheChildOnlyOperations) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake("", "", true);
  // Spelled with a small first letter on purpose: the own device must be recognised whatever the
  // letter case, or these calls would be routed to a child.
  const Cord own = EspBlock("Ctrl", "internalComm", 1, nullptr);
  const uint8_t pdu[] = {3, 0, 0, 0, 1};
  MBResult *result = nullptr;
  // All four calls run while this list is being built, so the loop below only compares answers
  // that are already stored.
  const std::vector<std::pair<StatusResult, const char *>> answers = {
      {rt->DevChangeAddress(own, 7), "Wrong Device Type"},
      {rt->CommMBTransaction(own, 1, pdu, sizeof pdu, &result, 1, 0), "Wrong Device Type"},
      {rt->CommSendReset(own, 1), "Wrong Device Type"},
      {rt->DevSetBulkV(own, {1}, 1, nullptr), "Not A Child Dev"},
  };
  for (const auto &answer : answers) {
    EXPECT_EQ(kRTAddressError, answer.first.code);
    EXPECT_STREQ(answer.second, answer.first.text);
  }
  // A refused transaction leaves the caller's pointer as it was, so there is no result to release.
  EXPECT_EQ(nullptr, result);
  // Accepts a log with or without alive checks, since what matters is that none of the four
  // operations reached the controller.
  for (uint32_t id : Ids())
    EXPECT_EQ(kelvar::GET_ESP32_ALIVE_STATUS, id) << "nothing but the link check went out";
}

TEST_F(EspRunTimeTest, BulkWriteOfMoreValuesThanIndexesIsRefusedUnsent) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  StartFake("", "", true);
  const float values[3] = {1, 2, 3};
  // Three values are announced for two indexes. The count is checked before the transport is
  // built, which is why not even an alive check appears in the log.
  const StatusResult s = rt->DevSetBulkV(EspBlock("Ctrl", "COM2", 5, nullptr), {1, 2}, 3, values);
  EXPECT_EQ(kRTAddressError, s.code);
  EXPECT_TRUE(Ids().empty());
}

// ---------------------------------------------------------------- image upload

TEST_F(EspRunTimeTest, ImageThreadUploadsFrameByFrameAndConfirms) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  const std::string imageFile = folder.Path() + "/received.bin";
  StartFake("", "--max-frame 1024 --image '" + imageFile + "'");
  std::vector<uint8_t> bytes(2500);
  // Gives 1, 14, 27 and so on, so neighbouring bytes differ and a lost or shifted byte shows in
  // the final comparison. The pattern repeats only after 256 bytes.
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(i * 13 + 1);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  jobtest::ProgressRecorder progress;
  ASSERT_EQ(kRTOK, rt->DevInitUpload(EspBlock("Ctrl", "InternalComm", 1, nullptr), &progress, *image).code);
  ASSERT_TRUE(progress.WaitEnded(60000));
  // With frames limited to 1024, the 2500 bytes go out in three parts. The status steps come after
  // the last part, and Done closes the list, so the order is checked as well as the content.
  EXPECT_EQ((std::vector<std::string>{"Progress(1/3)", "Progress(2/3)", "Progress(3/3)",
                                      "Status(Starting new program... 100/100)",
                                      "Status(Waiting for program to run... 100/100)",
                                      "Status(Confirming program integrity... 100/100)",
                                      "Status(Confirming image integrity. 100/100)", "Done"}),
            progress.Events());
  // Read only after the job has ended, when the fake has received the last part and confirmed the
  // image.
  std::ifstream in(imageFile, std::ios::binary);
  const std::vector<uint8_t> received((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(bytes, received);
}

TEST_F(EspRunTimeTest, ImageThreadFailureIsReportedOnceAndEndsTheThread) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  // Pairs the command to refuse with the complete list of events expected. A refused write stops
  // at 0/3 with no progress reported, while a refused completion comes after all three parts and
  // the first status.
  struct Failing {
    uint32_t id;
    std::vector<std::string> events;
  };
  const std::vector<Failing> cases = {
      {kelvar::IMAGE_WRITE, {"Error(Image Write:RspErr(refused) 0/3)"}},
      {kelvar::IMAGE_COMPLETE,
       {"Progress(1/3)", "Progress(2/3)", "Progress(3/3)", "Status(Starting new program... 100/100)",
        "Error(Image Complete:RspErr(refused) 100/100)"}},
  };
  std::vector<uint8_t> bytes(2500, 0x5A);
  std::unique_ptr<HwProgBuf> image(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  for (const Failing &c : cases) {
    SCOPED_TRACE(c.id);
    // Started anew for each case, because the previous round destroyed the run time and the script
    // holds just one refusal.
    StartFake("{\"" + std::to_string(c.id) + "\": [{\"kind\": \"error\", \"text\": \"refused\"}]}", "--max-frame 1024");
    jobtest::ProgressRecorder progress;
    ASSERT_EQ(kRTOK, rt->DevInitUpload(EspBlock("Ctrl", "InternalComm", 1, nullptr), &progress, *image).code);
    ASSERT_TRUE(progress.WaitEnded(60000));
    rt.reset(); // joins the thread: nothing more is reported
    // Compared after the thread is gone, so a second error or a late Done would already be in the
    // list and fail the test.
    EXPECT_EQ(c.events, progress.Events());
  }
}

} // namespace
