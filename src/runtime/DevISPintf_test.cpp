/*
 * Runs the ISP interface against a fake transport that hands out prepared answers by request key
 * and records what it was sent. The tests are tables of cases: each row resets the device, loads
 * its answers, creates a fresh interface and makes one call. They then compare the result and
 * error text, and the recorded requests down to their bytes, count or timeout. Answers have to be
 * loaded before the call, since the interface sends and waits within it.
 */
#include "runtime/DevISPintf.h"

#include "runtime/QNDeviceFixtures_test.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using qntest::Bytes;

constexpr int kIspAddress = 9;
// Plain Modbus requests are looked up by function code on top of kFunctionKey, whereas the
// function 70 command is looked up by its bare sub-command, 12.
constexpr int kWriteRegisterKey = qntest::kFunctionKey + 6;
constexpr int kWriteMultipleKey = qntest::kFunctionKey + 16;

/// The echo of a page write: function 16, start, quantity.
qntest::DevAnswer IspPageEcho(int start, int quantity) {
  return qntest::Reply({16, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
                        static_cast<uint8_t>(quantity >> 8), static_cast<uint8_t>(quantity)});
}
// Five bytes, high byte first, which is just long enough for IspCommand to accept: register 16
// with value 127 gives 6, 0, 16, 0, 127.
qntest::DevAnswer IspRegisterEcho(int reg, int value) {
  return qntest::Reply({6, static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg), static_cast<uint8_t>(value >> 8),
                        static_cast<uint8_t>(value)});
}
// A function 6 request and its normal answer are the same bytes, so the echo also serves as the
// expected request.
Bytes IspRegisterWrite(int reg, int value) { return IspRegisterEcho(reg, value).pdu; }

class DevISPintfTest : public ::testing::Test {
protected:
  // The pause is a static setting of qnNet, shared beyond this fixture, so the destructor has to
  // put the default back for tests that run later.
  DevISPintfTest() { qnNet::SetTransactPause(0); }
  ~DevISPintfTest() override { qnNet::SetTransactPause(qnNet::kTransactPauseMs); }

  std::unique_ptr<DevISPintf> Isp(int32_t kind) {
    return std::unique_ptr<DevISPintf>(CreateDevISPintf(kind, net, kIspAddress));
  }
  // Returns the request PDUs in the order sent and checks the device address of each on the way,
  // so a test that calls it covers the address too.
  std::vector<Bytes> Sent() {
    std::vector<Bytes> pdus;
    for (const qntest::SeenRequest &r : net.device.Requests()) {
      EXPECT_EQ(r.address, kIspAddress);
      pdus.push_back(r.pdu);
    }
    return pdus;
  }

  qntest::FakeQnNet net;
};

TEST_F(DevISPintfTest, PageWritesByKind) {
  // Each byte holds its own index, so a shifted, swapped or missing byte would show up in the
  // comparison.
  Bytes page(128);
  for (size_t i = 0; i < page.size(); ++i)
    page[i] = static_cast<uint8_t>(i);
  struct Case {
    int32_t kind;
    int start;
  };
  // All three kinds write the page at byte address 384: kind 2 must send 384 / 128 = 3, the others
  // 384 itself, which is bytes 1 and 0x80.
  for (const Case &c : {Case{kIspCommand, 3}, Case{kIspPlain, 384}, Case{kIspMemoryBank, 384}}) {
    net.device.Reset();
    net.device.Always(kWriteMultipleKey, IspPageEcho(c.start, 128));
    const char *error = nullptr;
    std::unique_ptr<DevISPintf> isp = Isp(c.kind);
    EXPECT_TRUE(isp->SendProgPage(page.data(), 3 * 128, 128, &error)) << c.kind << ": " << error;
    const std::vector<Bytes> sent = Sent();
    ASSERT_EQ(sent.size(), 1u);
    // After the function and start come the quantity as 0, 128 and the byte count 128, then the
    // page unchanged.
    Bytes expected = {16, static_cast<uint8_t>(c.start >> 8), static_cast<uint8_t>(c.start), 0, 128, 128};
    expected.insert(expected.end(), page.begin(), page.end());
    EXPECT_EQ(sent[0], expected) << c.kind;
    EXPECT_EQ(net.device.Requests()[0].timeoutMs, 500);
  }
}

// The plain kinds send the byte address in a 16-bit field: the last page
// below 64 KiB goes out, the first above is refused rather than sent to its
// wrapped address (page 0). Kind 2 numbers pages and reaches every page.
TEST_F(DevISPintfTest, APageAddressPastTheFieldIsRefused) {
  // The fill must not be 0xFF: a blank page is accepted before its address is looked at, and the
  // refused rows would then succeed.
  const Bytes page(128, 0x12);
  struct Case {
    int32_t kind;
    int32_t address;
    int start; ///< -1: refused
  };
  // 0xFF80 is 65408, the last multiple of 128 that fits 16 bits, and 0x10000 is the next one. For
  // kind 2 the address 0x1FF80 is page 1023, well within the field.
  const Case cases[] = {
      {kIspPlain, 0xFF80, 0xFF80},
      {kIspPlain, 0x10000, -1},
      {kIspMemoryBank, 0x1FF80, -1},
      {kIspCommand, 0x1FF80, 0x1FF80 / 128},
  };
  for (const Case &c : cases) {
    net.device.Reset();
    net.device.Always(kWriteMultipleKey, IspPageEcho(c.start, 128));
    const char *error = nullptr;
    std::unique_ptr<DevISPintf> isp = Isp(c.kind);
    const bool ok = isp->SendProgPage(page.data(), c.address, 128, &error);
    EXPECT_EQ(ok, c.start >= 0) << c.kind << " at " << c.address;
    if (c.start < 0) {
      char text[96];
      std::snprintf(text, sizeof text, "SendProgPage Error:page address 0x%X does not fit the request", c.address);
      EXPECT_EQ(std::string(error), text);
      EXPECT_TRUE(Sent().empty()) << "nothing sent to a wrapped address";
    } else {
      // Has to be an ASSERT, because the next line indexes the first request. Bytes 1 and 2 are
      // the start field, high byte first.
      ASSERT_EQ(Sent().size(), 1u);
      EXPECT_EQ(Sent()[0][1] << 8 | Sent()[0][2], c.start);
    }
  }
}

TEST_F(DevISPintfTest, PageWriteOutcomes) {
  Bytes page(128, 0x12);
  struct Case {
    const char *what;
    Bytes data;
    std::vector<qntest::DevAnswer> answers;
    bool ok;
    std::string error;
    size_t requests;
  };
  // 0x90 is function 16 with the exception bit 0x80 set. The row with 0xFE in byte 127 shows that
  // the blank check reads to the last byte, and the one-byte reply shows the code falling back to
  // 0.
  const Case cases[] = {
      {"a blank page", Bytes(128, 0xFF), {}, true, "", 0},
      {"a page with one byte set", [] { Bytes b(128, 0xFF); b[127] = 0xFE; return b; }(), {IspPageEcho(1, 128)}, true,
       "", 1},
      {"an echo with quantity 64", page, {IspPageEcho(1, 64)}, false, "SendProgPage Bad Response", 1},
      {"an exception", page, {qntest::Reply({0x90, 4})}, false, "SendProgPage Error: ExceptionCode:4", 1},
      {"a reply of one byte", page, {qntest::Reply({0x90})}, false, "SendProgPage Error: ExceptionCode:0", 1},
      {"no reply", page, {qntest::Timeout()}, false, "SendProgPage Error:COMM Receive timeout after(500ms).", 1},
  };
  for (const Case &c : cases) {
    net.device.Reset();
    for (const qntest::DevAnswer &a : c.answers)
      net.device.Queue(kWriteMultipleKey, a);
    const char *error = nullptr;
    std::unique_ptr<DevISPintf> isp = Isp(kIspCommand);
    // Kind 2 turns byte address 128 into page 1, which is the start the prepared echoes carry.
    EXPECT_EQ(isp->SendProgPage(c.data.data(), 128, 128, &error), c.ok) << c.what;
    // Building a string from null is undefined, so this also relies on success storing an empty
    // text. It is read while the interface that owns the text is still alive.
    EXPECT_EQ(std::string(error), c.error) << c.what;
    EXPECT_EQ(net.device.Requests().size(), c.requests) << c.what;
  }
}

TEST_F(DevISPintfTest, CommandWrites) {
  struct Case {
    const char *what;
    int32_t kind;
    // A plain function pointer is enough because the lambdas below capture nothing.
    bool (*op)(DevISPintf &, const char **);
    std::vector<std::pair<int, qntest::DevAnswer>> answers; ///< by request key, in order
    bool ok;
    std::string error;
    std::vector<Bytes> sent;
  };
  const Bytes ispMode = {70, 12};
  auto setMode = [](DevISPintf &isp, const char **e) { return isp.SetIspMode(e); };
  auto erase = [](DevISPintf &isp, const char **e) { return isp.EraseFlash(e); };
  auto erase31 = [](DevISPintf &isp, const char **e) { return isp.EraseFlash(kIspEraseSecond, e); };
  auto eof = [](DevISPintf &isp, const char **e) { return isp.SetIspEOF(e); };
  // 'B' is 0x42, hence rsp code 42, and 0xC6 is function 70 with the exception bit. In the memory
  // bank rows an exception on register 33 still lets the end of file go out, but a timeout there
  // leaves it unsent.
  const Case cases[] = {
      {"ISP mode, kind 2", kIspCommand, setMode, {{12, qntest::Ack()}}, true, "", {ispMode}},
      {"ISP mode refused", kIspCommand, setMode, {{12, qntest::CmdReply('B')}}, false,
       "SetIspMode Not acknowledged, rsp code=(42)", {ispMode}},
      {"ISP mode unanswered", kIspCommand, setMode, {{12, qntest::Timeout()}}, false,
       "SetIspMode Error:COMM Receive timeout after(500ms).", {ispMode}},
      {"ISP mode answered by an exception", kIspCommand, setMode, {{12, qntest::Reply({0xC6, 1})}}, false,
       "SetIspMode response error:", {ispMode}},
      {"ISP mode, plain kind: the first answer does not count", kIspPlain, setMode,
       {{kWriteRegisterKey, qntest::Timeout()}, {kWriteRegisterKey, IspRegisterEcho(16, 127)}}, true, "",
       {IspRegisterWrite(16, 127), IspRegisterWrite(16, 127)}},
      {"ISP mode, plain kind, second command refused", kIspPlain, setMode,
       {{kWriteRegisterKey, IspRegisterEcho(16, 127)}, {kWriteRegisterKey, qntest::Reply({0x86, 2})}}, false,
       "SetIspMode Exception code:2", {IspRegisterWrite(16, 127), IspRegisterWrite(16, 127)}},
      {"erase", kIspCommand, erase, {{kWriteRegisterKey, IspRegisterEcho(16, 63)}}, true, "",
       {IspRegisterWrite(16, 63)}},
      {"second erase form", kIspCommand, erase31, {{kWriteRegisterKey, IspRegisterEcho(16, 31)}}, true, "",
       {IspRegisterWrite(16, 31)}},
      {"erase unanswered", kIspCommand, erase, {{kWriteRegisterKey, qntest::Timeout()}}, false,
       "EraseFlash Error:COMM Receive timeout after(500ms).", {IspRegisterWrite(16, 63)}},
      {"end of file", kIspCommand, eof, {{kWriteRegisterKey, IspRegisterEcho(16, 1)}}, true, "",
       {IspRegisterWrite(16, 1)}},
      {"end of file, kind 1: memory bank first", kIspMemoryBank, eof,
       {{kWriteRegisterKey, qntest::Reply({0x86, 3})}, {kWriteRegisterKey, IspRegisterEcho(16, 1)}}, true, "",
       {IspRegisterWrite(33, 1), IspRegisterWrite(16, 1)}},
      {"end of file, kind 1, memory bank unanswered", kIspMemoryBank, eof, {{kWriteRegisterKey, qntest::Timeout()}},
       false, "SetIspMemorybank1 Error:COMM Receive timeout after(500ms).", {IspRegisterWrite(33, 1)}},
      {"end of file refused", kIspCommand, eof, {{kWriteRegisterKey, qntest::Reply({0x86, 4})}}, false,
       "SetIspEOF Exception code:4", {IspRegisterWrite(16, 1)}},
  };
  for (const Case &c : cases) {
    net.device.Reset();
    // Answers under the same key are used up in the order queued, which lets the plain ISP-mode
    // rows answer the first and second command differently.
    for (const auto &[key, answer] : c.answers)
      net.device.Queue(key, answer);
    const char *error = nullptr;
    std::unique_ptr<DevISPintf> isp = Isp(c.kind);
    EXPECT_EQ(c.op(*isp, &error), c.ok) << c.what;
    // Only as much text as the row gives is compared, because what follows "SetIspMode response
    // error:" comes from the reply parser.
    EXPECT_EQ(std::string(error).substr(0, c.error.size()), c.error) << c.what;
    EXPECT_EQ(Sent(), c.sent) << c.what;
    // Covers every request of a row, including the first ISP-mode command and the bank selection;
    // only page writes use the longer 500 ms.
    for (const qntest::SeenRequest &r : net.device.Requests())
      EXPECT_EQ(r.timeoutMs, 100) << c.what;
  }
}

} // namespace
