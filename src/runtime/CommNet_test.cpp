// The serial RTU transport against real peers on socat pty pairs: a
// libmodbus RTU server, and a raw end that answers byte for byte.
#include "runtime/CommNet.h"

#include "base/LogRecord.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "base/TestPeer.h"
#include "net/ModbusCRC.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"
#include "runtime/CommNetPty_test.h"
#include "runtime/DevCommands.h"
#include "runtime/FramelessNet.h"
#include "runtime/QNDevicePty_test.h"
#include "project/RTResultCodes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qntest::Bytes;
using qntest::RtuFrame;

std::string AsString(const Bytes &bytes) { return std::string(bytes.begin(), bytes.end()); }

// The line's reply wait: long enough that a loaded machine never misses a
// device's reply, so only the silent cases wait it out.
constexpr int kLineWaitMs = 3000;

/// A transport on "COM1", mapped onto end A of a fresh pty pair.
class CommNetLine : public CommNetOnPty {
protected:
  CommNetLine() : CommNetOnPty(kLineWaitMs) {}

  /// One transaction on the transport's own thread, result held.
  RefHolder<MBResult> Transact(const Bytes &pdu, int timeoutMs = 0, int address = 1) {
    return RefHolder<MBResult>(net_->Transact(address, pdu.data(), static_cast<int>(pdu.size()), 1, timeoutMs));
  }
};

TEST_F(CommNetLine, LibmodbusServerAnswersRegistersAndAcceptsWrites) {
  serialtest::ModbusRtuServer server(pair_.B());
  ASSERT_TRUE(server.Ready());

  int value = 0;
  StatusResult read = MBReadRegs(*net_, 1, 5, value);
  EXPECT_EQ(read.code, kRTOK) << read.text;
  EXPECT_EQ(value, 1005);

  StatusResult write = MBWriteReg(*net_, 1, 10, 4321);
  EXPECT_EQ(write.code, kRTOK) << write.text;
  EXPECT_EQ(server.Register(10), 4321);
  EXPECT_EQ(MBReadRegs(*net_, 1, 10, value).code, kRTOK);
  EXPECT_EQ(value, 4321);

  // A register the server does not map: its exception code comes back.
  read = MBReadRegs(*net_, 1, 500, value);
  EXPECT_EQ(read.code, kRTDeviceError);
  EXPECT_STREQ(read.text, "MB Read response error: ExceptionCode:2");

  // The server knows no function 70, so the identity scan fails and the
  // register stands. Last here: the server does not resynchronise after the
  // frame it cannot read.
  int type = 0;
  StatusResult device = ReadDeviceType(*net_, 1, type);
  EXPECT_EQ(device.code, kRTOK) << device.text;
  EXPECT_EQ(type, 1007);
}

TEST_F(CommNetLine, ReadDeviceTypeTakesTheIdentityModel) {
  qntest::PtyQNResponder device(pair_.B(), 3);
  ASSERT_TRUE(device.Ok());
  device.device.Always(qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0x00, 0x07}));
  Bytes ident(58, 0);
  ident[4] = 42;
  device.device.Always(kSubIdentScan, qntest::CmdReply('C', ident));
  int type = 0;
  StatusResult r = ReadDeviceType(*net_, 3, type);
  EXPECT_EQ(r.code, kRTOK) << r.text;
  EXPECT_EQ(type, 42);
  EXPECT_EQ(device.device.Keys(), (std::vector<int>{qntest::kFunctionKey + 3, kSubIdentScan}));
}

TEST_F(CommNetLine, LongestFrameGoesOutAndLongerIsRefused) {
  serialtest::RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  // A device command, whose reply its function code alone fits.
  Bytes pdu(1021);
  for (size_t i = 0; i < pdu.size(); ++i)
    pdu[i] = static_cast<uint8_t>(i * 7);
  pdu[0] = 70;
  std::atomic<bool> answered{false};
  std::thread device([&] {
    std::string got = peer.Read(1024);
    if (got == AsString(RtuFrame(1, pdu)))
      answered = peer.Write(AsString(RtuFrame(1, {70, 'C', 0, 9})));
  });
  RefHolder<MBResult> r = Transact(pdu);
  device.join();
  ASSERT_TRUE(answered);
  EXPECT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  int sent = 0;
  net_->GetLastTx(sent);
  EXPECT_EQ(sent, 1024);

  Bytes tooLong(1022, 0x55);
  r = Transact(tooLong);
  EXPECT_EQ(r->GetStatus(), 5);
  EXPECT_STREQ(r->GetErrorText(), "COMM Modbus command(len=1025), exceeds max length");
  // Nothing of it reached the line: the next frame is the first the peer sees.
  std::thread next([&] {
    std::string got = peer.Read(8);
    if (got == AsString(RtuFrame(1, {3, 0, 1, 0, 1})))
      peer.Write(AsString(RtuFrame(1, {3, 2, 0, 1})));
  });
  r = Transact({3, 0, 1, 0, 1});
  next.join();
  EXPECT_EQ(r->GetStatus(), 1) << r->GetErrorText();
}

TEST_F(CommNetLine, BadRepliesAreFrameErrorsAndTheLineRecovers) {
  serialtest::RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  serialtest::LogCapture log;
  Bytes request = {3, 0, 0, 0, 1};
  Bytes badCrc = RtuFrame(1, {3, 2, 0, 5});
  badCrc.back() ^= 0xFF;
  struct Case {
    const char *what;
    Bytes reply;
    int status;
    const char *text;
    uint32_t kind;
  };
  const Case cases[] = {
      {"one byte", {0x01}, 5, "COMM RX error (len=1, no CRC found)", kLogW},
      {"wrong CRC", badCrc, 5, "COMM RX error (CRC does not match)", kLogRW},
      {"too long", Bytes(1100, 0x11), 3, "Response too long, len=1100", kLogW},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::thread device([&] {
      if (peer.Read(request.size() + 3) == AsString(RtuFrame(1, request)))
        peer.Write(AsString(c.reply));
    });
    RefHolder<MBResult> r = Transact(request);
    device.join();
    EXPECT_EQ(r->GetStatus(), c.status);
    EXPECT_STREQ(r->GetErrorText(), c.text);
    auto texts = log.Texts(c.kind, "CommNetImpl");
    EXPECT_NE(std::find(texts.begin(), texts.end(), c.text), texts.end());

    // The next exchange (restarting the receiver where needed) succeeds.
    std::thread good([&] {
      if (peer.Read(request.size() + 3) == AsString(RtuFrame(1, request)))
        peer.Write(AsString(RtuFrame(1, {3, 2, 0, 7})));
    });
    r = Transact(request);
    good.join();
    ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
    ASSERT_EQ(r->GetPDULength(), 4);
    EXPECT_EQ(r->GetPDU()[3], 7);
  }
}

/// frame with its last two bytes replaced by the CRC of the bytes before
/// them, then the frame's own CRC after: the first frame.size() bytes of the
/// result are a frame of their own that checks.
Bytes WithInnerCrc(Bytes frame) {
  uint16_t inner = ModbusCRC16(frame.data(), static_cast<int>(frame.size()) - 2);
  frame[frame.size() - 2] = static_cast<uint8_t>(inner);
  frame[frame.size() - 1] = static_cast<uint8_t>(inner >> 8);
  uint16_t outer = ModbusCRC16(frame.data(), static_cast<int>(frame.size()));
  frame.push_back(static_cast<uint8_t>(outer));
  frame.push_back(static_cast<uint8_t>(outer >> 8));
  return frame;
}

// The peer's pause between the pieces has to stay below the reply interval,
// or the interval rightly ends the reply at the piece; a loaded machine may
// stall the peer or the pty relay for longer. So an exchange that came back
// short of the reply at least the interval after the piece went out proves
// nothing and runs again, on a line of its own (its late bytes would reach
// the next exchange); one that came back short sooner took the piece for the
// whole reply.
TEST_F(CommNetLine, AReplyInPiecesIsWholeThoughAPieceEndsOnItsOwnCrc) {
  struct Case {
    const char *what;
    Bytes request;
    Bytes reply; // the whole frame; its first size - 2 bytes check on their own
  };
  const Case cases[] = {
      // Two registers: the first piece reads as one register whose CRC checks.
      {"register read", {3, 0, 0, 0, 2}, WithInnerCrc({1, 3, 4, 0x12, 0x34, 0, 0})},
      // A device command's reply has no byte count: it ends at the silence.
      {"device command", {70, kSubPreConfig}, WithInnerCrc({1, 70, 'E', 1, 0, 2, 3, 12, 0, 0})},
  };
  constexpr int kAttempts = 5;
  struct Line {
    serialtest::PtyPair pair;
    std::unique_ptr<CommNet> net; // goes before its pair
  };
  std::unique_ptr<Line> fresh;
  CommNet *net = net_.get();
  auto peer = std::make_unique<serialtest::RawEnd>(pair_.B());
  ASSERT_TRUE(peer->Ok());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes piece(c.reply.begin(), c.reply.end() - 2);
    ASSERT_EQ(ModbusCRC16(piece.data(), static_cast<int>(piece.size()) - 2),
              piece[piece.size() - 2] | piece[piece.size() - 1] << 8);
    for (int attempt = 1;; ++attempt) {
      serialtest::Clock::time_point pieceSent{};
      std::thread device([&] {
        if (peer->Read(c.request.size() + 3) != AsString(RtuFrame(1, c.request)))
          return;
        pieceSent = serialtest::Clock::now();
        peer->Write(AsString(piece));
        std::this_thread::sleep_for(5ms);
        peer->Write(AsString(Bytes(c.reply.end() - 2, c.reply.end())));
      });
      RefHolder<MBResult> r(net->Transact(1, c.request.data(), static_cast<int>(c.request.size()), 1, 0));
      const auto ended = serialtest::Clock::now();
      device.join();
      const Bytes frame = r->GetStatus() == 1 ? Bytes(r->GetFrame(), r->GetFrame() + r->GetFrameLength()) : Bytes();
      const bool stalled = frame != c.reply && pieceSent != serialtest::Clock::time_point{} &&
                           ended - pieceSent >= std::chrono::milliseconds(CommNet::kReplyIntervalMs);
      if (!stalled || attempt == kAttempts) {
        ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
        EXPECT_EQ(frame, c.reply) << (stalled ? "every exchange stalled for the reply interval" : "");
        break;
      }
      peer.reset();
      fresh.reset(new Line);
      ASSERT_TRUE(fresh->pair.Ready());
      SetCommPortPath("COM1", fresh->pair.A().c_str());
      fresh->net.reset(CreateCommNet());
      fresh->net->Open("COM1", 19200, replyWaitMs_, 'N');
      net = fresh->net.get();
      peer = std::make_unique<serialtest::RawEnd>(fresh->pair.B());
      ASSERT_TRUE(peer->Ok());
    }
  }
}

TEST_F(CommNetLine, TimeOutAddsTheConfiguredWait) {
  serialtest::RawEnd peer(pair_.B()); // hears, never answers
  ASSERT_TRUE(peer.Ok());
  struct Case {
    int timeoutMs;
    const char *text;
  };
  for (const Case &c : {Case{0, "COMM Receive timeout after(3000ms)."}, Case{1500, "COMM Receive timeout after(4500ms)."}}) {
    RefHolder<MBResult> r = Transact({3, 0, 0, 0, 1}, c.timeoutMs);
    EXPECT_EQ(r->GetStatus(), 2);
    EXPECT_STREQ(r->GetErrorText(), c.text);
    EXPECT_FALSE(r->IsComplete());
    EXPECT_EQ(r->GetPDU(), nullptr);
  }
}

TEST_F(CommNetLine, ArrivingCharactersKeepTheLineBusy) {
  serialtest::RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  // Another station talks: one character every 5 ms keeps the burst open.
  std::atomic<bool> talking{true};
  std::thread chatter([&] {
    while (talking) {
      peer.Write("\x55");
      std::this_thread::sleep_for(5ms);
    }
  });
  RefHolder<MBResult> r;
  bool busy = serialtest::WaitUntil([&] {
    r = Transact({3, 0, 0, 0, 1});
    return r->GetStatus() == 3;
  });
  talking = false;
  chatter.join();
  ASSERT_TRUE(busy);
  EXPECT_STREQ(r->GetErrorText(), "RS485 line is busy");

  // Once the other frame is over, the line is free again.
  peer.Read(4096, 2s, 100); // what this master sent meanwhile
  std::atomic<bool> stop{false};
  std::thread device([&] {
    while (!stop) {
      std::string got = peer.Read(8, 200ms, 50);
      if (got == AsString(RtuFrame(1, {3, 0, 0, 0, 1})))
        peer.Write(AsString(RtuFrame(1, {3, 2, 0, 3})));
    }
  });
  bool free = serialtest::WaitUntil([&] {
    r = Transact({3, 0, 0, 0, 1});
    return r->GetStatus() != 3;
  });
  stop = true;
  device.join();
  ASSERT_TRUE(free);
  EXPECT_EQ(r->GetStatus(), 1) << r->GetErrorText();
}

TEST_F(CommNetLine, RawTransactionWithoutReplyIsComplete) {
  serialtest::RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  const uint8_t bytes[] = {0xAA, 0x00, 0x55, 0x01, 0xFF};
  RefHolder<MBResult> r(net_->RawTransaction(bytes, sizeof bytes, 0, 0));
  EXPECT_EQ(r->GetStatus(), 1);
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->GetFrameLength(), 0);
  EXPECT_EQ(r->GetAddress(), 0) << "raw bytes name no device";
  EXPECT_EQ(peer.Read(sizeof bytes), std::string(reinterpret_cast<const char *>(bytes), sizeof bytes));

  Bytes big(1025, 1);
  r.reset(net_->RawTransaction(big.data(), static_cast<int>(big.size()), 1, 0));
  EXPECT_EQ(r->GetStatus(), 5);
  EXPECT_STREQ(r->GetErrorText(), "COMM command(len=1025), exceeds max length");
}

TEST_F(CommNetLine, FunctionSeventyCommandsOverTheLine) {
  qntest::PtyQNResponder device(pair_.B(), 9);
  ASSERT_TRUE(device.Ok());
  device.device.Always(kSubReset, qntest::Ack());
  device.device.Always(kSubPreConfig, qntest::CmdReply('E', {1, 0, 2, 3, 12}));
  StatusResult reset = DevReset(*net_, 9);
  EXPECT_EQ(reset.code, kRTOK) << reset.text;
  DevPreConfigInfo info;
  StatusResult pre = PreConfig(*net_, 9, info);
  EXPECT_EQ(pre.code, kRTOK) << pre.text;
  EXPECT_EQ(info.firmwareVersion, 12);
  EXPECT_EQ(info.hardwareCore, 6);
  // Another address on the line stays silent.
  StatusResult r = DevReset(*net_, 10);
  EXPECT_EQ(r.code, kRTDeviceError);
  EXPECT_STREQ(r.text, "Device Reset COMM Receive timeout after(3000ms).");
}

/// A line at the comm's usual reply wait, where a device may answer after
/// it.
class CommNetLateLine : public CommNetOnPty {
protected:
  CommNetLateLine() : CommNetOnPty(CommNet::kDefaultReplyTimeoutMs) {}

  RefHolder<MBResult> Transact(int address, const Bytes &pdu, int timeoutMs = 0) {
    return RefHolder<MBResult>(net_->Transact(address, pdu.data(), static_cast<int>(pdu.size()), 1, timeoutMs));
  }
};

// Device 5 answers each request twice the line's wait after it came: after
// its own request has timed out, while the next address is asked. Nothing
// answers at 6 to 9 (each case asks another: a request to a device that has
// just timed out first waits for that device's late answer), and a
// broadcast gets no reply. The next request gets a wait
// long enough to be sure to span the late reply; it takes nothing, and the
// late frame is logged as dropped.
TEST_F(CommNetLateLine, ALateReplyIsNotTakenAsTheAnswerOfTheNextAddress) {
  constexpr int kLate = 5;
  constexpr int kLateMs = 2 * CommNet::kDefaultReplyTimeoutMs;
  constexpr int kNextWaitMs = 700;
  qntest::PtyQNResponder device(pair_.B(), kLate);
  ASSERT_TRUE(device.Ok());
  device.AnswerLate(kLate, kLateMs);
  Bytes ident(58, 0);
  ident[0] = 0x40;
  ident[1] = 0xE2;
  ident[2] = 0x01; // serial number 123456
  const Bytes page = {70, kSubProgramPage, 0, 2, 4, 0x11, 0x22, 0x33, 0x44};
  struct Case {
    const char *what;
    Bytes request;
    int key;
    qntest::DevAnswer answer;
    int next; // the address asked after device 5
    const char *why;
  };
  const Case cases[] = {
      {"register read", {3, 0, 7, 0, 1}, qntest::kFunctionKey + 3, qntest::Reply({3, 2, 0, 42}), 6,
       "the request was for address 6"},
      {"register write", {6, 0, 10, 0x10, 0xE1}, qntest::kFunctionKey + 6, qntest::Reply({6, 0, 10, 0x10, 0xE1}), 7,
       "the request was for address 7"},
      {"identity scan", {70, kSubIdentScan}, kSubIdentScan, qntest::CmdReply('C', ident), 8,
       "the request was for address 8"},
      {"program page", page, kSubProgramPage, qntest::Ack(), 9, "the request was for address 9"},
      {"broadcast write", {6, 0, 10, 0, 1}, qntest::kFunctionKey + 6, qntest::Reply({6, 0, 10, 0, 1}), 0,
       "a broadcast gets no reply"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    device.device.Always(c.key, c.answer);
    serialtest::LogCapture log;
    RefHolder<MBResult> first = Transact(kLate, c.request);
    ASSERT_EQ(first->GetStatus(), 2) << "device 5 answers after the wait: " << first->GetErrorText();

    RefHolder<MBResult> next = Transact(c.next, c.request, kNextWaitMs);
    EXPECT_EQ(next->GetStatus(), 2) << "device 5's reply was taken for address " << c.next;
    EXPECT_STREQ(next->GetErrorText(), "COMM Receive timeout after(1200ms).");
    const int length = static_cast<int>(RtuFrame(kLate, c.answer.pdu).size());
    const std::string dropped =
        "COMM RX frame of address 5 dropped (len=" + std::to_string(length) + "): " + c.why + ".";
    auto texts = log.Texts(kLogRW, "CommNetImpl");
    EXPECT_NE(std::find(texts.begin(), texts.end(), dropped), texts.end()) << dropped;
  }
  // The device that answers in time is heard as before, and its result
  // names it.
  device.AnswerLate(kLate, 0);
  RefHolder<MBResult> inTime = Transact(kLate, {3, 0, 7, 0, 1});
  EXPECT_EQ(inTime->GetStatus(), 1) << inTime->GetErrorText();
  EXPECT_EQ(inTime->GetAddress(), kLate);
}

// Device 5 answers each request later than the line waits for it, but
// before the wait has passed twice. Its late answer to one request is not
// taken as the answer of the next request to it, whatever the two requests
// are: the next request waits for that answer, drops it and only then goes
// out (and times out in turn, as the device is still slow). Once the device
// answers in time, its answers are taken again.
TEST_F(CommNetLateLine, ALateReplyIsNotTakenAsTheAnswerOfTheNextRequestToTheDevice) {
  constexpr int kLate = 5;
  constexpr int kLateMs = CommNet::kDefaultReplyTimeoutMs * 8 / 5;
  qntest::PtyQNResponder device(pair_.B(), kLate);
  ASSERT_TRUE(device.Ok());
  // Registers 100 and 101 hold 0x13EC and 0x13ED, register 200 holds 42.
  const qntest::DevAnswer two = qntest::Reply({3, 4, 0x13, 0xEC, 0x13, 0xED}), one = qntest::Reply({3, 2, 0, 42});
  const Bytes readTwo = {3, 0, 100, 0, 2}, readOne = {3, 0, 200, 0, 1}, write = {6, 0, 10, 0x10, 0xE1};
  const struct {
    const char *what;
    Bytes first;
    qntest::DevAnswer firstAnswer;
    Bytes next;
    qntest::DevAnswer nextAnswer;
  } cases[] = {
      {"a read of another count", readTwo, two, readOne, one},
      {"the same read", readTwo, two, readTwo, two},
      {"a write, then a read", write, qntest::Reply(write), readOne, one},
  };
  const std::string dropped = "the answer to a request that timed out.";
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    device.device.Reset();
    device.device.Queue(qntest::kFunctionKey + c.first[0], c.firstAnswer);
    device.device.Queue(qntest::kFunctionKey + c.next[0], c.nextAnswer);
    device.device.Always(qntest::kFunctionKey + 3, one);
    device.AnswerLate(kLate, kLateMs);
    serialtest::LogCapture log;
    RefHolder<MBResult> first = Transact(kLate, c.first);
    ASSERT_EQ(first->GetStatus(), 2) << "device 5 answers after the wait: " << first->GetErrorText();
    RefHolder<MBResult> next = Transact(kLate, c.next);
    EXPECT_EQ(next->GetStatus(), 2) << "the answer to the first request was taken for the next";
    auto texts = log.Texts(kLogRW, "CommNetImpl");
    EXPECT_EQ(std::count_if(texts.begin(), texts.end(),
                            [&](const std::string &t) { return t.find(dropped) != std::string::npos; }),
              1)
        << "the first request's answer dropped once";

    // In time again: the answer the next request still owed is dropped, the
    // one after it is taken.
    device.AnswerLate(kLate, 0);
    RefHolder<MBResult> inTime = Transact(kLate, readOne);
    ASSERT_EQ(inTime->GetStatus(), 1) << inTime->GetErrorText();
    EXPECT_EQ(Bytes(inTime->GetPDU(), inTime->GetPDU() + inTime->GetPDULength()), (Bytes{3, 2, 0, 42}));
  }
}

// A whole frame of the address asked that cannot answer the request (another
// function, or a length the request does not imply) is not its reply: the wait goes on, and the
// request times out. An exception answers.
TEST_F(CommNetLateLine, AFrameOfTheAddressAskedInAnotherShapeIsNotItsReply) {
  qntest::PtyQNResponder device(pair_.B(), 7);
  ASSERT_TRUE(device.Ok());
  const struct {
    const char *what;
    Bytes request;
    qntest::DevAnswer answer;
    int status;
  } cases[] = {
      {"two registers for one", {3, 0, 200, 0, 1}, qntest::Reply({3, 4, 0x13, 0xEC, 0x13, 0xED}), 2},
      {"another function", {3, 0, 200, 0, 1}, qntest::Reply({4, 2, 0, 42}), 2},
      {"an echo cut short", {6, 0, 10, 0, 1}, qntest::Reply({6, 0, 10, 0}), 2},
      {"the exception", {3, 0, 200, 0, 1}, qntest::Reply({0x83, 2}), 1},
      {"its own answer", {3, 0, 200, 0, 1}, qntest::Reply({3, 2, 0, 42}), 1},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    device.device.Always(qntest::kFunctionKey + c.request[0], c.answer);
    serialtest::LogCapture log;
    RefHolder<MBResult> r = Transact(7, c.request);
    EXPECT_EQ(r->GetStatus(), c.status) << r->GetErrorText();
    auto texts = log.Texts(kLogRW, "CommNetImpl");
    const std::string dropped = "COMM RX frame of address 7 dropped (len=" +
                                std::to_string(RtuFrame(7, c.answer.pdu).size()) + "): it does not answer the request.";
    EXPECT_EQ(std::find(texts.begin(), texts.end(), dropped) != texts.end(), c.status == 2) << dropped;
  }
}

// A frame for the address asked that was on the line before the request went
// out is not its reply: the request, which nothing answers, times out.
TEST_F(CommNetLateLine, AFrameBeforeTheRequestIsNotItsReply) {
  serialtest::RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  ASSERT_TRUE(peer.Write(AsString(RtuFrame(6, {3, 2, 0, 42}))));
  // The frame ends at the reply interval; the request goes after that.
  std::this_thread::sleep_for(std::chrono::milliseconds(4 * CommNet::kReplyIntervalMs));
  RefHolder<MBResult> r = Transact(6, {3, 0, 7, 0, 1});
  EXPECT_EQ(r->GetStatus(), 2) << "the earlier frame was taken";
  EXPECT_STREQ(r->GetErrorText(), "COMM Receive timeout after(500ms).");
  EXPECT_EQ(peer.Read(8), AsString(RtuFrame(6, {3, 0, 7, 0, 1})));
}

TEST(CommNetPort, MissingPortFailsEachSendAndRecoversWhenItAppears) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  std::string missing = pair.Dir() + "/missing";
  SetCommPortPath("COM1", missing.c_str());
  std::unique_ptr<CommNet> net(CreateCommNet());
  net->Open("COM1", 19200, 500, 'N');
  const uint8_t pdu[] = {3, 0, 0, 0, 1};
  for (int i = 0; i < 2; ++i) {
    RefHolder<MBResult> r(net->Transact(1, pdu, sizeof pdu, 1, 0));
    EXPECT_EQ(r->GetStatus(), 4);
    EXPECT_EQ(std::string(r->GetErrorText()).rfind("COMM TX error (", 0), 0u) << r->GetErrorText();
  }
  // The receiver failed while idle; once the port exists, the next exchange
  // restarts it and succeeds.
  SetCommPortPath("COM1", pair.A().c_str());
  serialtest::ModbusRtuServer server(pair.B());
  ASSERT_TRUE(server.Ready());
  RefHolder<MBResult> r(net->Transact(1, pdu, sizeof pdu, 1, 0));
  EXPECT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(r->GetPDULength(), 4);
  net.reset();
  SetCommPortPath("COM1", nullptr);
}

TEST(CommNetPort, NamesAndSettings) {
  serialtest::PtyPair pair;
  SKIP_WITHOUT_PEER(pair.Ready(), "socat");
  SetCommPortPath("COM1", pair.A().c_str());
  std::unique_ptr<CommNet> net(CreateCommNet());
  EXPECT_STREQ(net->GetName(), "COM1  19200-N-8-1");
  net->Open("COM1", 9600, 500, 'E');
  EXPECT_STREQ(net->GetName(), "COM1  9600-E-8-1");
  net->SetPortName("a name longer than thirty-one characters");
  EXPECT_STREQ(net->GetPortName(), "a name longer than thirty-one c");
  net.reset();
  SetCommPortPath("COM1", nullptr);
}

TEST(MBResultCommNet, FiveByteReplyHasTwoBytePDU) {
  const uint8_t frame[] = {7, 0x46, 0x41, 0x12, 0x34};
  RefHolder<MBResult> r(CreateMBResultCommNetComplete(frame, sizeof frame, 7));
  EXPECT_EQ(r->GetStatus(), 1);
  EXPECT_TRUE(r->IsComplete());
  EXPECT_EQ(r->GetAddress(), 7);
  EXPECT_EQ(r->GetFrameLength(), 5);
  ASSERT_EQ(r->GetPDULength(), 2);
  EXPECT_EQ(r->GetPDU()[0], 0x46);
  EXPECT_EQ(r->GetPDU()[1], 0x41);
  EXPECT_STREQ(r->GetErrorText(), "");

  RefHolder<MBResult> empty(CreateMBResultCommNetComplete(nullptr, 0));
  EXPECT_EQ(empty->GetFrameLength(), 0);
  EXPECT_EQ(empty->GetPDULength(), 0);
  EXPECT_EQ(empty->GetAddress(), 0) << "no device named";
  Bytes huge(2000, 9);
  RefHolder<MBResult> cut(CreateMBResultCommNetComplete(huge.data(), 2000));
  EXPECT_EQ(cut->GetFrameLength(), 1024);
}

TEST(qnNetBase, UnimplementedTransactionsAnswerAnError) {
  FramelessNet bare("bare");
  const uint8_t pdu[] = {3, 0, 0, 0, 1};
  RefHolder<MBResult> r(bare.Transact(1, pdu, sizeof pdu, 1, 0));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->GetStatus(), 3);
  EXPECT_STREQ(r->GetErrorText(), "Not implemented");
  RefHolder<MBResult> raw(bare.RawTransaction(pdu, sizeof pdu, 1, 0));
  EXPECT_EQ(raw->GetStatus(), 3);
  EXPECT_STREQ(raw->GetErrorText(), "Not implemented");
  // A device command through it reports the failure rather than crashing.
  StatusResult reset = DevReset(bare, 1);
  EXPECT_EQ(reset.code, kRTDeviceError);
  EXPECT_STREQ(reset.text, "Device Reset Not implemented");
}

} // namespace
