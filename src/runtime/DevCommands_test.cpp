// The function-70 device commands, the reply parser and the two checks,
// against the scripted device behind the fake transport.
#include "runtime/DevCommands.h"

#include "base/RefHolder.h"
#include "runtime/ModbusPDU.h"
#include "runtime/ModbusRsp.h"
#include "runtime/QNDeviceFixtures_test.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using qntest::Bytes;
using qntest::CmdReply;
using qntest::FakeQnNet;

// Turns each pair of digits into a byte; an odd last digit is dropped by the division. std::stoi
// throws on a pair that does not start with a hex digit, so a mistyped row fails loudly.
Bytes Hex(const std::string &hex) {
  Bytes bytes(hex.size() / 2);
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoi(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

// One row per command: how to call it, the request it sends (PDU in hex), the
// address and time-out it passes, and how its reply is checked: with an
// acknowledgement (replyCode 0) or with a reply code and a least data length.
struct CommandRow {
  // Also the name expected inside the error texts, so it must match what the command passes to its
  // check; the two identity commands share one.
  const char *name;
  // Makes one call with fixed arguments; the test runs it several times against different replies.
  std::function<StatusResult(qnNet &)> run;
  const char *request;
  // Where the request must go. For the address change this is the current address 5, while the new
  // one, 12, appears in the request as 0C.
  int address;
  int timeoutMs;
  // 0 selects the acknowledgement branch of the test, so it cannot stand for a real reply code
  // here.
  uint8_t replyCode;
  // A reply with exactly this many data bytes must pass and one byte less must fail; 0 skips the
  // short-reply part.
  int minData;
};

// SYSTEMTIME puts the day of the week before the day: this is 7 March 2025, day 5 of the week,
// 14:05:09. On the wire the order is second, minute, hour, day, weekday, month, year.
const SYSTEMTIME kFriday = {2025, 3, 5, 7, 14, 5, 9, 0};

// The scan rows pass size 0, so an empty reply already fills the buffer and no continuation with a
// different request follows. The override row likewise asks for 0 bytes. The two upload rows
// differ in page: 9 of 10 is the last and waits 3500 ms, 8 waits 1500. The clock read has no row,
// since it words its errors differently.
const CommandRow kCommands[] = {
    {"Ident Scan", [](qnNet &n) { DevIdentInfo i; return DevIdentScan(n, 5, i); }, "4603", 5, 0, 'C', 49},
    {"Ident Scan", [](qnNet &n) { return DevIdentCheck(n, 5); }, "4603", 5, 3000, 'C', 49},
    {"DevScan", [](qnNet &n) { uint8_t b[8]; return DevScan(n, 5, b, 0, 0); }, "4604", 5, 500, 'D', 0},
    {"Set value", [](qnNet &n) { return DevSetValue(n, 5, 7, 1.5f); }, "4605070000C03F", 5, 0, 0, 0},
    {"Program Upload", [](qnNet &n) { const uint8_t p[3] = {1, 2, 3}; return DevProgramUpload(n, 5, p, 3, 9, 10); },
     "4606090A03010203", 5, 3500, 0, 0},
    {"Program Upload", [](qnNet &n) { const uint8_t p[2] = {0xAB, 0xCD}; return DevProgramUpload(n, 5, p, 2, 8, 10); },
     "4606080A02ABCD", 5, 1500, 0, 0},
    {"Device Reset", [](qnNet &n) { return DevReset(n, 5); }, "4608", 5, 0, 0, 0},
    {"PreConfig", [](qnNet &n) { DevPreConfigInfo i; return PreConfig(n, 5, i); }, "460A", 5, 0, 'E', 5},
    {"Address Change", [](qnNet &n) { return DevAddressChange(n, 12, 5); }, "460B0C", 5, 0, 0, 0},
    {"Set ISP mode", [](qnNet &n) { return DevSetIspMode(n, 5); }, "460C", 5, 0, 0, 0},
    {"DoSetModbusMode", [](qnNet &n) { return DoSetModbusMode(n, 5, 0x81); }, "460E81", 5, 0, 0, 0},
    {"DevWriteRTC", [](qnNet &n) { return DevWriteRTC(n, 5, kFriday); }, "461109051407050325", 5, 0, 0, 0},
    {"DevScan2", [](qnNet &n) { uint8_t b[4]; return DevScan2(n, 5, 2, b, 0); }, "4615", 5, 0, 72, 0},
    {"DoSetVDDMode", [](qnNet &n) { return DoSetVDDMode(n, 5, 3); }, "462003", 5, 0, 0, 0},
    {"DoWriteManOverride", [](qnNet &n) { return DoWriteManOverride(n, 5, 17, 1); }, "46211101", 5, 0, 0, 0},
    {"ScanManualOverride", [](qnNet &n) { uint8_t b[4]; return ScanManualOverride(n, 5, b, 4, 0); }, "4622", 5, 0,
     'S', 0},
    {"Clear NV", [](qnNet &n) { return DevClearNV(n, 5); }, "4623", 5, 0, 0, 0},
    {"Clear ISP wait", [](qnNet &n) { return DevClearIspWait(n, 5); }, "4624", 5, 0, 0, 0},
};

// Runs each row through a good reply and then bad ones, comparing codes and texts, and finally
// checks that every request sent was the same. A new row in the table is covered without further
// code.
TEST(DevCommands, GoldenRequestsTimeOutsAndReplyChecks) {
  for (const CommandRow &row : kCommands) {
    SCOPED_TRACE(std::string(row.name) + " " + row.request);
    // A fresh fake for each row keeps the recorded requests of other commands out of the final
    // loop.
    FakeQnNet net;
    int key = qntest::RequestKey(Hex(row.request));
    char text[256];
    if (row.replyCode == 0) {
      // Three replies wait under one key and are used up in this order, so the three runs below
      // must keep it too.
      net.device.Queue(key, qntest::Ack());
      net.device.Queue(key, CmdReply('B'));
      net.device.Queue(key, CmdReply('Q'));
      EXPECT_EQ(row.run(net).code, kRTOK);
      StatusResult refused = row.run(net);
      EXPECT_EQ(refused.code, kRTDeviceError);
      std::snprintf(text, sizeof text, "%s not accepted", row.name);
      EXPECT_STREQ(refused.text, text);
      StatusResult other = row.run(net);
      EXPECT_EQ(other.code, kRTDeviceError);
      // The reply code is printed in hex: 'Q' is 0x51.
      std::snprintf(text, sizeof text, "%s not acknowledged  rsp code=(51)", row.name);
      EXPECT_STREQ(other.text, text);
    } else {
      net.device.Queue(key, CmdReply(row.replyCode, Bytes(row.minData, 0)));
      // The next code up is wrong for the row but well formed, so the failure comes from the code
      // comparison and not from the parser or the length.
      net.device.Queue(key, CmdReply(row.replyCode + 1, Bytes(row.minData, 0)));
      StatusResult ok = row.run(net);
      EXPECT_EQ(ok.code, kRTOK) << ok.text;
      StatusResult wrong = row.run(net);
      EXPECT_EQ(wrong.code, kRTDeviceError);
      std::snprintf(text, sizeof text, "Unexpected rsp code(%02X) for %s", row.replyCode + 1, row.name);
      EXPECT_STREQ(wrong.text, text);
      if (row.minData > 0) {
        // Queued only now, after the two earlier replies have been used, so the third run receives
        // it.
        net.device.Queue(key, CmdReply(row.replyCode, Bytes(row.minData - 1, 0)));
        StatusResult shortReply = row.run(net);
        std::snprintf(text, sizeof text, "Unexpected rsp length(%d) for %s", row.minData - 1, row.name);
        EXPECT_STREQ(shortReply.text, text);
      }
    }
    auto requests = net.device.Requests();
    // Without this an empty list would let the loop below pass while checking nothing.
    ASSERT_FALSE(requests.empty());
    // Covers the failing runs as well: a bad reply must not alter the request, address or time-out
    // of the next call.
    for (const qntest::SeenRequest &r : requests) {
      EXPECT_EQ(r.pdu, Hex(row.request));
      EXPECT_EQ(r.address, row.address);
      EXPECT_EQ(r.timeoutMs, row.timeoutMs);
      EXPECT_EQ(r.expectReply, 1);
    }
  }
}

// Pins which test wins when a reply could match several. Length comes first, then the gateway code
// 0B, which is recognised with function byte C6 as well as 46, then other exceptions, then a wrong
// function byte.
TEST(ModbusRsp, ParserFollowsItsOrder) {
  struct Case {
    Bytes pdu;
    bool ok;
    const char *text;
    // Reported even for some refused replies: the exception number for C6 02 and the second byte
    // for 03 41, but 0 for gateway exceptions.
    int code;
    // Counts what follows the first two bytes, so 46 41 09 08 has 2; refused replies report 0.
    int dataLength;
  };
  const Case cases[] = {
      {{}, false, "Rsp len(0), too short.", 0, 0},
      {{0x46}, false, "Rsp len(1), too short.", 0, 0},
      {{0xC6, 0x0B}, false, "Gateway exception(0x0B), Receive timeout", 0, 0},
      {{0x46, 0x0B, 1}, false, "Gateway exception(0x0B), Receive timeout", 0, 0},
      {{0xC6, 0x02}, false, "Exception Response(02)  len=2", 2, 0},
      {{0x03, 0x41}, false, "Wrong QN Rsp code(0341) len=2", 0x41, 0},
      {{0x46, 0x41, 9, 8}, true, "", 0x41, 2},
  };
  for (const Case &c : cases) {
    // The first case has an empty vector, whose data() may be null, so the parser must accept a
    // null pointer with length 0.
    RefHolder<ModbusRsp> rsp(CreateModbusRspQN(c.pdu.data(), static_cast<int>(c.pdu.size())));
    EXPECT_EQ(rsp->IsOK(), c.ok);
    EXPECT_STREQ(rsp->ErrorText(), c.text);
    EXPECT_EQ(rsp->RspCode(), c.code);
    EXPECT_EQ(rsp->DataLength(), c.dataLength);
  }
}

// Shows where the two checks part. Status 4 is kRTSendError for CheckCmdReply but kRTDeviceError
// for CheckCmdAck, and the acknowledgement text has the word error and a colon only for status 5.
TEST(ModbusRsp, ChecksMapTransportStatuses) {
  struct Case {
    int status;
    int replyCode;
    int ackCode;
    const char *ackText;
  };
  const Case cases[] = {
      {2, kRTDeviceError, kRTDeviceError, "Program Upload why"},
      {3, kRTDeviceError, kRTDeviceError, "Program Upload why"},
      {4, kRTSendError, kRTDeviceError, "Program Upload why"},
      {5, kRTFrameError, kRTFrameError, "Program Upload error:why"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.status);
    RefHolder<MBResult> result(CreateMBResultError("why", c.status));
    StatusResult reply = CheckCmdReply(result.get(), "Program Upload", 'A', 0);
    EXPECT_EQ(reply.code, c.replyCode);
    EXPECT_STREQ(reply.text, "Program Upload error:why");
    StatusResult ack = CheckCmdAck(result.get(), "Program Upload");
    EXPECT_EQ(ack.code, c.ackCode);
    EXPECT_STREQ(ack.text, c.ackText);
  }
  // Here the transport succeeds but the reply does not parse; both checks must then put the
  // command name before the parser's own text.
  FakeQnNet net;
  net.device.Queue(kSubProgramPage, qntest::Reply({0x03, 0x41}));
  const uint8_t page[1] = {0};
  StatusResult wrong = DevProgramUpload(net, 1, page, 1, 0, 1);
  EXPECT_EQ(wrong.code, kRTDeviceError);
  EXPECT_STREQ(wrong.text, "Program Upload error:Wrong QN Rsp code(0341) len=2");
  net.device.Queue(kSubIdentScan, qntest::Reply({0xC6, 0x0B}));
  StatusResult gateway = DevIdentCheck(net, 1);
  EXPECT_STREQ(gateway.text, "Ident Scan error:Gateway exception(0x0B), Receive timeout");
}

TEST(DevCommands, IdentInfoDecoding) {
  // 58 bytes is the shortest length that carries both optional bytes, 56 and 57.
  Bytes data(58, 0);
  const uint8_t serial[] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(data.data(), serial, 4);
  data[4] = 33;  // model
  data[5] = 2;   // hardware
  data[6] = 7;   // firmware minor
  data[7] = 25;  // firmware major
  for (int i = 0; i < 8; ++i)
    data[8 + i] = static_cast<uint8_t>(0x10 + i);
  // The escape ends at R, which is not a hex digit, so these are ten bytes with FF in the middle.
  // The zeros already in the field end the text.
  std::memcpy(data.data() + 16, "Plant\xFFRoom", 10);
  std::memcpy(data.data() + 32, "ABCDEFGHIJKLMNOPQ", 16); // fills the field: 15 kept
  std::memcpy(data.data() + 48, "v1.2\xFF", 5);
  data[56] = 1;
  data[57] = 99;
  FakeQnNet net;
  net.device.Queue(kSubIdentScan, CmdReply('C', data));
  DevIdentInfo info;
  ASSERT_EQ(DevIdentScan(net, 2, info).code, kRTOK);
  EXPECT_EQ(info.serialNumber, 0x12345678u);
  EXPECT_EQ(info.modelType, 33);
  EXPECT_EQ(info.hardwareRevision, 2);
  EXPECT_EQ(info.firmwareMajor, 25);
  EXPECT_EQ(info.firmwareMinor, 7);
  // Bytes 10 to 17 arrive lowest first, so the last one, 17, becomes the top byte.
  EXPECT_EQ(info.programId, 0x1716151413121110ull);
  EXPECT_STREQ(info.projectName, "Plant-Room");
  EXPECT_STREQ(info.deviceName, "ABCDEFGHIJKLMNO");
  EXPECT_STREQ(info.softwareVersion, "v1.2-");
  EXPECT_TRUE(info.flag);
  EXPECT_EQ(info.extra, 99);

  // The shortest reply: 49 bytes, ending in the software version's first
  // byte; no flag, and the extra byte reads 13.
  Bytes shortest(data.begin(), data.begin() + 49);
  // The same info object is filled again, so a flag left from the first reply, or an extra byte of
  // 99, would show up below.
  net.device.Queue(kSubIdentScan, CmdReply('C', shortest));
  ASSERT_EQ(DevIdentScan(net, 2, info).code, kRTOK);
  EXPECT_STREQ(info.softwareVersion, "v");
  EXPECT_FALSE(info.flag);
  EXPECT_EQ(info.extra, 13);
}

TEST(DevCommands, PreConfigDecoding) {
  struct Case {
    Bytes data;
    int firmware;
    int core;
    const char *password;
  };
  // Core = (d0 + d2 + d3) mod 256; key d1; password bytes XOR key.
  const Case cases[] = {
      {{70, 0, 1, 0, 11}, 11, 71, ""},
      {{70, 0, 2, 0, 11}, 11, 255, ""},
      {{127, 0, 0, 0, 9}, 9, 127, ""},
      {{70, 0, 2, 0, 12}, 12, 72, ""},
      {{200, 0, 100, 0, 12}, 12, 44, ""},
      {{0, 0x20, 0, 0, 12, 'A' ^ 0x20, 'b' ^ 0x20, '1' ^ 0x20, 0xFF, 1, 2, 3}, 12, 0, ""},
      {{0, 0x20, 0, 0, 12, 'A' ^ 0x20, 'b' ^ 0x20, '1' ^ 0x20, 0xFF, 1, 2, 3, 4}, 12, 0, "Ab1"},
      {{0, 0x20, 0, 0, 12, 0xFF, 'b', '1', 0xFF, 1, 2, 3, 4}, 12, 0, ""},
      {{0, 0x01, 0, 0, 12, 'p', 'a', 's', 's', 'w', 'o', 'r', 'd', 9}, 12, 0, "q`rrvnse"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.password);
    FakeQnNet net;
    net.device.Queue(kSubPreConfig, CmdReply('E', c.data));
    DevPreConfigInfo info;
    ASSERT_EQ(PreConfig(net, 1, info).code, kRTOK);
    EXPECT_EQ(info.firmwareVersion, c.firmware);
    EXPECT_EQ(info.hardwareCore, c.core);
    EXPECT_STREQ(info.password, c.password);
  }
}

// The 200 bytes are made up of 116, 60 and 24. After the 4-byte header each part is a multiple of
// 4, so every byte is copied and the whole buffer can be compared.
TEST(DevCommands, ScanAsksForContinuationsUntilTheBufferIsFull) {
  FakeQnNet net;
  // The three fills use separate value ranges, 00 to 73, 80 to BB and C0 to D7, so a part copied
  // to the wrong place cannot pass.
  Bytes first(116), second(60), third(24);
  for (size_t i = 0; i < first.size(); ++i)
    first[i] = static_cast<uint8_t>(i);
  for (size_t i = 0; i < second.size(); ++i)
    second[i] = static_cast<uint8_t>(0x80 + i);
  for (size_t i = 0; i < third.size(); ++i)
    third[i] = static_cast<uint8_t>(0xC0 + i);
  net.device.Queue(kSubScan, CmdReply('D', first));
  net.device.Queue(kSubScanContinue, CmdReply(70, second));
  net.device.Queue(kSubScanContinue + 1, CmdReply(71, third));
  uint8_t buffer[200] = {};
  StatusResult r = DevScan(net, 4, buffer, sizeof buffer, 4);
  EXPECT_EQ(r.code, kRTOK) << r.text;
  EXPECT_EQ(net.device.Keys(), (std::vector<int>{kSubScan, kSubScanContinue, kSubScanContinue + 1}));
  EXPECT_EQ(Bytes(buffer, buffer + 116), first);
  EXPECT_EQ(Bytes(buffer + 116, buffer + 176), second);
  EXPECT_EQ(Bytes(buffer + 176, buffer + 200), third);
}

// Empty replies are valid, so only the limit on continuations can end this scan: one first request
// and continuations 0 to 10, twelve requests in all.
TEST(DevCommands, ScanOfADeviceThatAnswersEmptyGivesUp) {
  FakeQnNet net;
  net.device.Always(kSubScan, CmdReply('D'));
  // Scripts one continuation more than the limit allows, so a request for it would be answered and
  // then show up in the list of keys.
  for (int i = 0; i < 12; ++i)
    net.device.Always(kSubScanContinue + i, CmdReply(static_cast<uint8_t>(70 + i)));
  uint8_t buffer[40];
  StatusResult r = DevScan(net, 4, buffer, sizeof buffer, 0);
  EXPECT_EQ(r.code, kRTAddressError);
  EXPECT_STREQ(r.text, "Cannot fill scan buffer of requested size");
  std::vector<int> expected = {kSubScan};
  for (int i = 0; i <= 10; ++i)
    expected.push_back(kSubScanContinue + i);
  EXPECT_EQ(net.device.Keys(), expected);
}

TEST(DevCommands, ScanCopiesNoMoreThanTheReplyOrTheBuffer) {
  // Values copy whole: 10 bytes after a 2-byte header give two values and
  // leave the buffer's rest untouched.
  FakeQnNet net;
  net.device.Queue(kSubScan, CmdReply('D', Bytes(12, 0xAA)));
  uint8_t buffer[12];
  // A known fill makes untouched bytes visible.
  std::memset(buffer, 0x11, sizeof buffer);
  // Size 11 is one less than the array. Byte 10 is inside the size but belongs to an unfinished
  // value; byte 11 lies outside it and guards against an overrun.
  EXPECT_EQ(DevScan(net, 4, buffer, 11, 2).code, kRTOK);
  EXPECT_EQ(Bytes(buffer, buffer + 10), Bytes(10, 0xAA));
  EXPECT_EQ(buffer[10], 0x11);
  EXPECT_EQ(buffer[11], 0x11);

  // A reply shorter than the header is refused and copies nothing.
  net.device.Queue(kSubScan, CmdReply('D', Bytes(3, 0xBB)));
  StatusResult r = DevScan(net, 4, buffer, 12, 4);
  EXPECT_EQ(r.code, kRTDeviceError);
  EXPECT_STREQ(r.text, "Unexpected rsp length(3) for DevScan");
  EXPECT_EQ(buffer[0], 0xAA);

  // Override states: count bytes only when the buffer holds them and the
  // reply carries them.
  net.device.Always(kSubScanManualOverride, CmdReply('S', {1, 0, 1}));
  uint8_t states[4] = {9, 9, 9, 9};
  EXPECT_EQ(ScanManualOverride(net, 4, states, 4, 3).code, kRTOK);
  EXPECT_EQ(Bytes(states, states + 4), (Bytes{1, 0, 1, 9}));
  // A count of 4 fits the buffer, so it is the 3-byte reply that causes the refusal.
  StatusResult tooMany = ScanManualOverride(net, 4, states, 4, 4);
  EXPECT_STREQ(tooMany.text, "Unexpected rsp length(3) for ScanManualOverride");
  states[0] = 7;
  // Now the count exceeds the stated buffer size of 2: the call succeeds, and the 7 shows that
  // nothing was copied.
  EXPECT_EQ(ScanManualOverride(net, 4, states, 2, 3).code, kRTOK);
  EXPECT_EQ(states[0], 7);
}

TEST(DevCommands, ChunkedScanCountsWhatCame) {
  FakeQnNet net;
  // 116 bytes is the length that asks for another chunk; the 30 after it end the scan, giving 146.
  net.device.Queue(kSubScan, CmdReply('D', Bytes(116, 1)));
  net.device.Queue(kSubScanContinue, CmdReply(70, Bytes(30, 2)));
  uint8_t buffer[300];
  // Starts at a value no scan can return, so count must have been set by the call.
  int count = -1;
  EXPECT_EQ(DevScanChunked(net, 4, buffer, sizeof buffer, count).code, kRTOK);
  EXPECT_EQ(count, 146);
  EXPECT_EQ(buffer[115], 1);
  EXPECT_EQ(buffer[116], 2);

  // A buffer smaller than the replies takes only what it holds.
  net.device.Queue(kSubScan, CmdReply('D', Bytes(116, 3)));
  net.device.Queue(kSubScanContinue, CmdReply(70, Bytes(10, 4)));
  // The first reply fills this buffer, yet its length still calls for the next one, whose 10 bytes
  // are not counted.
  uint8_t small[100];
  EXPECT_EQ(DevScanChunked(net, 4, small, sizeof small, count).code, kRTOK);
  EXPECT_EQ(count, 100);
}

TEST(DevCommands, ClockTravelsAsBCD) {
  FakeQnNet net;
  // Seven bytes in the order second, minute, hour, day, weekday, month, year. Each reads the same
  // in hex as in decimal, so 0x14 is hour 14.
  net.device.Queue(kSubReadRTC, CmdReply('R', {0x09, 0x05, 0x14, 0x07, 0x05, 0x03, 0x25}));
  SYSTEMTIME t;
  ASSERT_EQ(DevReadRTC(net, 1, t).code, kRTOK);
  EXPECT_EQ(t.wSecond, 9);
  EXPECT_EQ(t.wMinute, 5);
  EXPECT_EQ(t.wHour, 14);
  EXPECT_EQ(t.wDay, 7);
  EXPECT_EQ(t.wDayOfWeek, 5);
  EXPECT_EQ(t.wMonth, 3);
  EXPECT_EQ(t.wYear, 25);

  // Six clock bytes make a PDU of 8, one below the least length.
  net.device.Queue(kSubReadRTC, CmdReply('R', {1, 2, 3, 4, 5, 6}));
  StatusResult shortReply = DevReadRTC(net, 1, t);
  EXPECT_EQ(shortReply.code, kRTDeviceError);
  EXPECT_STREQ(shortReply.text, "Response length too short.");
  net.device.Queue(kSubReadRTC, qntest::Timeout());
  StatusResult lost = DevReadRTC(net, 1, t);
  EXPECT_EQ(lost.code, kRTDeviceError);
  EXPECT_STREQ(lost.text, "COMM Receive timeout after(500ms).");

  EXPECT_EQ(ToBCD(59), 0x59);
  // Only the low eight bits count, so 268 is treated as 12.
  EXPECT_EQ(ToBCD(256 + 12), 0x12);
  EXPECT_EQ(FromBCD(0x47), 47);
}

TEST(DevCommands, ProgramPagesAreNumberedInOneByte) {
  FakeQnNet net;
  net.device.Always(kSubProgramPage, qntest::Ack());
  const uint8_t page[64] = {};
  // 254 is the highest page number there is, since pages count from 0 and at most 255 are allowed.
  EXPECT_EQ(DevProgramUpload(net, 1, page, 64, 254, 255).code, kRTOK);
  struct Case {
    int length, page, count;
  };
  // One case per rule: too many pages, a page equal to the count, a negative page, a length beyond
  // one byte, and no pages at all. The 256-byte case claims more than the 64-byte array holds,
  // which relies on the refusal coming before any byte is read.
  for (const Case &c : {Case{64, 0, 256}, Case{64, 255, 255}, Case{64, -1, 10}, Case{256, 0, 1}, Case{1, 0, 0}}) {
    StatusResult r = DevProgramUpload(net, 1, page, c.length, c.page, c.count);
    EXPECT_EQ(r.code, kRTAddressError) << c.page << " of " << c.count;
  }
  // Only the accepted page was sent; the five refusals never reached the transport.
  EXPECT_EQ(net.device.Requests().size(), 1u);
}

TEST(DevCommands, PlainModbusOperations) {
  FakeQnNet net;
  // A good reply, an exception and a transport failure, used by the three reads in that order.
  // 0x83 is function 3 with the top bit set, and the byte after it is the exception code.
  net.device.Queue(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0x12, 0x34}));
  net.device.Queue(qntest::kFunctionKey + 3, qntest::Reply({0x83, 2}));
  net.device.Queue(qntest::kFunctionKey + 3, qntest::Failure(4, "COMM TX error (gone)"));
  int value = 0;
  EXPECT_EQ(MBReadRegs(net, 6, 300, value).code, kRTOK);
  EXPECT_EQ(value, 0x1234);
  // Register 300 is 0x012C and goes out high byte first, followed by a count of 1.
  EXPECT_EQ(net.device.Requests()[0].pdu, (Bytes{3, 0x01, 0x2C, 0, 1}));
  EXPECT_STREQ(MBReadRegs(net, 6, 300, value).text, "MB Read response error: ExceptionCode:2");
  EXPECT_STREQ(MBReadRegs(net, 6, 300, value).text, "MB Read error: COMM TX error (gone)");

  // A successful write returns the request unchanged, which is why this reply equals the PDU
  // checked below.
  net.device.Queue(qntest::kFunctionKey + 6, qntest::Reply({6, 0, 7, 0xBE, 0xEF}));
  net.device.Queue(qntest::kFunctionKey + 6, qntest::Reply({0x86, 3}));
  net.device.Queue(qntest::kFunctionKey + 6, qntest::Timeout());
  EXPECT_EQ(MBWriteReg(net, 6, 7, 0xBEEF).code, kRTOK);
  EXPECT_EQ(net.device.Requests().back().pdu, (Bytes{6, 0, 7, 0xBE, 0xEF}));
  EXPECT_STREQ(MBWriteReg(net, 6, 7, 1).text, "MB Write ack error: ExceptionCode:3");
  EXPECT_STREQ(MBWriteReg(net, 6, 7, 1).text, "MB Write error: COMM Receive timeout after(500ms).");

  // Device type: register 7, replaced by the identity's model when the scan
  // works; a failing read fails.
  net.device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 8}));
  int type = 0;
  // No identity reply has been scripted yet, so that scan fails and the 8 from the register stays.
  EXPECT_EQ(ReadDeviceType(net, 6, type).code, kRTOK);
  EXPECT_EQ(type, 8);
  Bytes ident(49, 0);
  // Byte 4 of the identity data is the model type; 51 differs from the register's 8, so the result
  // shows which source won.
  ident[4] = 51;
  net.device.Queue(kSubIdentScan, CmdReply('C', ident));
  EXPECT_EQ(ReadDeviceType(net, 6, type).code, kRTOK);
  EXPECT_EQ(type, 51);
  net.device.Always(qntest::kFunctionKey + 3, qntest::Timeout());
  // A marker that must survive, since a failed register read returns before type is changed.
  type = -1;
  EXPECT_EQ(ReadDeviceType(net, 6, type).code, kRTDeviceError);
  EXPECT_EQ(type, -1);
}

TEST(ModbusPDU, BuilderGrowsPastItsInlineBuffer) {
  ModbusPDU pdu;
  pdu.MakeRequest(16, 0x1234, 2);
  // The 16-bit address and count are written high byte first, as are the two words added below.
  EXPECT_EQ(Bytes(pdu.Data(), pdu.Data() + pdu.Length()), (Bytes{16, 0x12, 0x34, 0, 2}));
  const uint16_t words[2] = {0xABCD, 0x0102};
  pdu.AddByte(4).AddElements(words, 2, 2);
  EXPECT_EQ(Bytes(pdu.Data(), pdu.Data() + pdu.Length()), (Bytes{16, 0x12, 0x34, 0, 2, 4, 0xAB, 0xCD, 1, 2}));
  // Starting a command discards the earlier content: the length below is the two command bytes
  // plus 1000.
  pdu.StartCommand(6);
  Bytes big(1000, 0x5A);
  pdu.AddBytes(big.data(), 1000);
  ASSERT_EQ(pdu.Length(), 1002);
  EXPECT_EQ(pdu.Data()[0], 70);
  EXPECT_EQ(pdu.Data()[1001], 0x5A);
  // Seven characters give three bytes: upper and lower case are accepted, the unreadable pair
  // becomes 0 and the odd last digit is dropped.
  EXPECT_EQ(pdu.FromHex("0a0BzZ1"), 3);
  EXPECT_EQ(Bytes(pdu.Data(), pdu.Data() + 3), (Bytes{0x0A, 0x0B, 0x00}));

  const uint8_t reply[] = {3, 4, 0x12, 0x34, 0x56, 0x78};
  ModbusPDUView view(reply, sizeof reply);
  EXPECT_EQ(view.Register(0), 0x1234);
  EXPECT_EQ(view.Register(1), 0x5678);
  // The reply's byte count of 4 covers two registers; asking for a third gives 0 and does not read
  // past the end.
  EXPECT_EQ(view.Register(2), 0);
  EXPECT_TRUE(view.HasData());
}

} // namespace
