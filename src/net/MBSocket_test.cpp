/*
 * Checks the Modbus TCP client and the result records down to their bytes. Socket tests run over
 * loopback connections, against a libmodbus server for genuine register traffic or against a bare
 * peer descriptor whose bytes the test writes and reads itself, which allows malformed, missing
 * and full-size frames. One test follows replies as they switch between the receive thread's
 * callbacks and a waiting caller. The record tests need no connection: they build or write nested
 * records in memory and read them back through MBResultFromRecord.
 */
#include "net/MBSocket.h"

#include "base/OsEvent.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "net/ModbusTestPeer_test.h"
#include "net/TcpTestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <vector>
#include <thread>

namespace {

// Connects an MBSocket to a listener and accepts the peer's end.
struct MbPair {
  // The connect returns before Accept is called because the system completes it from the
  // listener's queue, so one thread can play both ends. Without a listener peer stays -1 and the
  // server at the port accepts for itself.
  explicit MbPair(int port, LoopbackListener *l = nullptr) {
    RefHolder<TCPAddress> a(CreateTCPAddress("127.0.0.1", port, true));
    char *error = nullptr;
    int fd = ConnectWithTimeOut(a.get(), 2000, &error);
    EXPECT_GE(fd, 0) << error;
    if (l)
      peer = l->Accept();
    mb.reset(CreateMBSocket(CreateTcpSocket(fd)));
  }
  ~MbPair() {
    mb.reset();
    if (peer >= 0)
      close(peer);
  }
  RefHolder<MBSocket> mb;
  int peer = -1;
};

TEST(MBSocket, ReadAndWriteHoldingRegistersOfLibmodbusServer) {
  LibmodbusServer server;
  {
    MbPair p(server.Port());
    MBRequestRecord record;
    char *error = nullptr;
    // Function 3, first register 0x0005, four registers. These 5 bytes plus the unit make the
    // length field 6, and the frame 7 + 5 = 12 bytes.
    const uint8_t read[] = {0x03, 0x00, 0x05, 0x00, 0x04};
    ASSERT_TRUE(p.mb->Transaction(1, 7, read, 5, &error, &record)) << error;
    const uint8_t wire[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x07, 0x03, 0x00, 0x05, 0x00, 0x04};
    ASSERT_EQ(12, record.length);
    EXPECT_EQ(0, std::memcmp(wire, record.bytes, 12));
    std::unique_ptr<MBResult> r(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
    EXPECT_EQ(1, r->IsComplete());
    EXPECT_EQ(7, r->GetAddress());
    // Function 3, 8 data bytes, then registers 5 to 8 with two bytes each: 2 + 8 = 10 bytes of
    // PDU, 17 with the header.
    const uint8_t pdu[] = {0x03, 0x08, 0x10, 0x05, 0x10, 0x06, 0x10, 0x07, 0x10, 0x08};
    ASSERT_EQ(10, r->GetPDULength());
    EXPECT_EQ(0, std::memcmp(pdu, r->GetPDU(), 10));
    EXPECT_EQ(17, r->GetFrameLength());
    EXPECT_STREQ("", r->GetErrorText());

    const uint8_t write[] = {0x10, 0x00, 0x20, 0x00, 0x02, 0x04, 0xAB, 0xCD, 0x12, 0x34};
    ASSERT_TRUE(p.mb->Transaction(0x1234, 7, write, sizeof write, &error));
    r.reset(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
    // On this transport IsComplete() hands back the reply's transaction id, here the one the
    // request was sent with.
    EXPECT_EQ(0x1234, r->IsComplete());
    EXPECT_EQ(0xABCD, server.Register(0x20));
    EXPECT_EQ(0x1234, server.Register(0x21));

    // An exception reply is a complete reply too.
    const uint8_t outside[] = {0x03, 0x01, 0x00, 0x00, 0x01};
    ASSERT_TRUE(p.mb->Transaction(3, 7, outside, 5, &error));
    r.reset(p.mb->Receive(5000));
    ASSERT_EQ(1, r->GetStatus());
    ASSERT_EQ(2, r->GetPDULength());
    // An exception sets the top bit of the function code, 0x03 | 0x80 = 0x83, and adds one byte of
    // exception code.
    EXPECT_EQ(0x83, r->GetPDU()[0]);
  }
}

TEST(MBSocket, RequestLengthLimit) {
  LoopbackListener l;
  MbPair p(l.Port(), &l);
  std::vector<uint8_t> pdu(506, 0x42);
  char *error = nullptr;
  EXPECT_FALSE(p.mb->Transaction(1, 1, pdu.data(), 506, &error));
  EXPECT_STREQ("invalid Modbus PUD length", error);
  MBRequestRecord record;
  ASSERT_TRUE(p.mb->Transaction(2, 1, pdu.data(), 505, &error, &record));
  EXPECT_EQ(512, record.length);
  auto got = ReadExactly(p.peer, 512);
  ASSERT_EQ(512u, got.size());
  EXPECT_EQ(2, got[1]); // the refused request sent nothing before it
  EXPECT_EQ(0x01, got[4]);
  EXPECT_EQ(0xFA, got[5]); // 506 = 0x01FA
}

TEST(MBSocket, RepliesTheParserRefusesOrTimesOut) {
  struct Case {
    std::vector<uint8_t> reply;
    int32_t status;
    const char *text;
    int32_t pduLength;
  };
  // The first reply has a length of 1, so its header is the whole frame and its PDU is empty. A
  // length of 507 would need 513 bytes, one more than the parser holds. The last reply announces 5
  // + 6 = 11 bytes but delivers 9 before the stream ends.
  const Case cases[] = {
      {{0, 9, 0, 0, 0, 1, 5}, 1, "", 0},
      {{0, 9, 0, 1, 0, 3, 5, 3, 0}, 3, "Receive Data error(Bad Modbus header start word.)", 0},
      {{0, 9, 0, 0, 0x01, 0xFB, 5}, 3, "Receive Data error(Bad Modbus header length=507)", 0},
      {{0, 9, 0, 0, 0xFF, 0xFF, 5}, 3, "Receive Data error(Bad Modbus header length=65535)", 0},
      {{0, 9, 0, 0, 0, 0, 5}, 3, "Receive Data error(Bad Modbus header length=0)", 0},
      {{0, 9, 0, 0, 0, 5, 5, 3, 2}, 3, "Connection Closed", 0},
  };
  for (const auto &c : cases) {
    LoopbackListener l;
    MbPair p(l.Port(), &l);
    WriteAll(p.peer, c.reply.data(), c.reply.size());
    // Ends the peer's stream after the reply, so the cut-short case fails at once instead of
    // waiting out the 5 seconds.
    shutdown(p.peer, SHUT_WR);
    std::unique_ptr<MBResult> r(p.mb->Receive(5000));
    EXPECT_EQ(c.status, r->GetStatus());
    EXPECT_STREQ(c.text, r->GetErrorText());
    EXPECT_EQ(c.pduLength, r->GetPDULength());
  }

  LoopbackListener l;
  MbPair p(l.Port(), &l);
  // The peer has sent nothing, so the wait runs out. The connection is used again below, which
  // shows that a time-out does not end it.
  std::unique_ptr<MBResult> r(p.mb->Receive(50));
  EXPECT_EQ(2, r->GetStatus());
  EXPECT_STREQ("TCPIP Network Time-out", r->GetErrorText());
  EXPECT_EQ(nullptr, r->GetFrame());

  // The full-size reply the area allows still parses.
  std::vector<uint8_t> big = {0, 4, 0, 0, 0x01, 0xFA, 9};
  // The length field 0x01FA is 506, so the frame has 506 + 6 = 512 bytes and the PDU 505.
  big.resize(512, 0x55);
  WriteAll(p.peer, big.data(), big.size());
  r.reset(p.mb->Receive(5000));
  ASSERT_EQ(1, r->GetStatus()) << r->GetErrorText();
  EXPECT_EQ(505, r->GetPDULength());
  EXPECT_EQ(512, r->GetFrameLength());
}

// Keeps what the receive thread hands over.
class ReplyRecorder : public MBSocketReceiver {
public:
  struct Reply {
    int32_t id;
    int32_t unit;
    std::vector<uint8_t> pdu;
    std::thread::id thread;
  };
  void OnReply(int32_t id, int32_t unit, const uint8_t *pdu, int32_t length) override {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      // The PDU is copied because the pointer leads into the socket's buffer, which is cleared
      // once this call returns. The reply is stored before the event is set, so a test that wakes
      // finds it.
      replies_.push_back({id, unit, {pdu, pdu + length}, std::this_thread::get_id()});
    }
    got.Set();
  }
  void OnError(const char *) override {}
  void OnClosed() override {}
  std::vector<Reply> Replies() {
    std::lock_guard<std::mutex> guard(mutex_);
    return replies_;
  }
  OsEvent got{false, false};

private:
  std::mutex mutex_;
  std::vector<Reply> replies_;
};

TEST(MBSocket, RepliesReachTheReceiverOrTheCallerThatWaitsForThem) {
  LoopbackListener l;
  ReplyRecorder recorder; // outlives the socket, whose stop reports to it
  MbPair p(l.Port(), &l);
  p.mb->SetReceiver(&recorder);
  const uint8_t first[] = {0, 5, 0, 0, 0, 3, 7, 0x03, 0x00};
  WriteAll(p.peer, first, sizeof first);
  ASSERT_TRUE(recorder.got.Wait(5000));
  std::vector<ReplyRecorder::Reply> replies = recorder.Replies();
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].id, 5);
  EXPECT_EQ(replies[0].unit, 7);
  EXPECT_EQ(replies[0].pdu, (std::vector<uint8_t>{0x03, 0x00}));
  EXPECT_NE(replies[0].thread, std::this_thread::get_id()); // the receive thread

  // The caller that waits for its own reply reads it; the receiver hears nothing.
  p.mb->Close();
  const uint8_t second[] = {0, 6, 0, 0, 0, 2, 7, 0x11};
  WriteAll(p.peer, second, sizeof second);
  std::unique_ptr<MBResult> r(p.mb->Receive(5000));
  ASSERT_EQ(r->GetStatus(), 1) << r->GetErrorText();
  EXPECT_EQ(r->IsComplete(), 6);
  EXPECT_EQ(r->GetPDULength(), 1);
  EXPECT_EQ(r->GetPDU()[0], 0x11);
  EXPECT_EQ(recorder.Replies().size(), 1u);

  // Registered again, the receiver gets the next reply from the thread.
  p.mb->SetReceiver(&recorder);
  const uint8_t third[] = {0, 8, 0, 0, 0, 2, 7, 0x12};
  WriteAll(p.peer, third, sizeof third);
  ASSERT_TRUE(recorder.got.Wait(5000));
  replies = recorder.Replies();
  ASSERT_EQ(replies.size(), 2u);
  EXPECT_EQ(replies[1].id, 8);
  EXPECT_NE(replies[1].thread, std::this_thread::get_id());
}

// A result whose frame is the given bytes (as a serial transport keeps it).
class MBResNoMBAPStandIn : public MBResult {
public:
  // Keeps only the pointer, so the caller's bytes must outlive this object.
  MBResNoMBAPStandIn(const uint8_t *frame, int32_t length) : frame_(frame), length_(length) {}
  const uint8_t *GetFrame() override { return frame_; }
  int32_t GetFrameLength() override { return length_; }
  int32_t IsComplete() override { return 1; }
  int32_t GetAddress() override { return frame_[0]; }
  const uint8_t *GetPDU() override { return frame_ + 1; }
  int32_t GetPDULength() override { return length_ - 1; }
  int32_t GetStatus() override { return 1; }
  const char *GetErrorText() override { return ""; }

private:
  const uint8_t *frame_;
  int32_t length_;
};

// The bytes of an outer record (type 1) holding one result record.
std::vector<uint8_t> RecordBytes(const std::vector<uint8_t> &body) {
  std::vector<uint8_t> out;
  auto put32 = [&out](uint32_t v) {
    for (int i = 0; i < 4; ++i)
      out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put32(1);
  put32(1);
  // The outer body is the nested record's 12-byte header, three 32-bit words, plus its content.
  put32(static_cast<uint32_t>(body.size() + 12));
  put32(kMBResultRecordType);
  put32(kMBResultRecordVersion);
  put32(static_cast<uint32_t>(body.size()));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::unique_ptr<MBResult> ReadRecord(const std::vector<uint8_t> &bytes) {
  pStreamReader outer(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::unique_ptr<MBResult>(MBResultFromRecord(&outer));
}

TEST(MBResultRecord, ReadsCountAddressAndPDU) {
  auto timeOut = ReadRecord(RecordBytes({0, 0, 0, 0}));
  EXPECT_EQ(2, timeOut->GetStatus());
  EXPECT_STREQ("TimeOut", timeOut->GetErrorText());

  auto r = ReadRecord(RecordBytes({3, 0, 0, 0, 7, 3, 2}));
  EXPECT_EQ(1, r->GetStatus());
  EXPECT_EQ(1, r->IsComplete());
  EXPECT_EQ(7, r->GetAddress());
  ASSERT_EQ(2, r->GetPDULength());
  EXPECT_EQ(3, r->GetPDU()[0]);
  EXPECT_EQ(2, r->GetPDU()[1]);
  EXPECT_EQ(2, r->GetFrameLength());
  EXPECT_STREQ("", r->GetErrorText());

  // The count is little-endian, so 0, 1, 0, 0 is 256, the most allowed: one address byte and 255
  // of PDU.
  std::vector<uint8_t> full = {0, 1, 0, 0};
  full.resize(4 + 256, 9);
  EXPECT_EQ(255, ReadRecord(RecordBytes(full))->GetPDULength());

  // Counts the area cannot hold, negative ones and records cut short are
  // refused, not read past.
  std::vector<uint8_t> tooMany = {1, 1, 0, 0};
  tooMany.resize(4 + 257, 9);
  // These are a count of 257 with all its bytes present, a count of -1, a count of 5 with two
  // bytes behind it, and a record too short for the count itself.
  for (const auto &body : {tooMany, std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF},
                           std::vector<uint8_t>{5, 0, 0, 0, 1, 2}, std::vector<uint8_t>{1, 0}}) {
    auto bad = ReadRecord(RecordBytes(body));
    EXPECT_EQ(3, bad->GetStatus());
    EXPECT_EQ(0, bad->GetPDULength());
  }
  pStreamReader empty;
  EXPECT_EQ(3, std::unique_ptr<MBResult>(MBResultFromRecord(&empty))->GetStatus());
}

TEST(MBResultRecord, WrittenRecordsReadBack) {
  const uint8_t reply[] = {0x11, 0x03, 0x02, 0x12, 0x34};
  MBResNoMBAPStandIn source(reply, sizeof reply);
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    // The inner scope ends the writer before the stream's bytes are read.
    pStreamWriter w(s.get(), 1, 1);
    WriteMBResultRecord(&source, &w);
    std::unique_ptr<MBResult> timeOut(CreateMBResultError("TCPIP Network Time-out", 2));
    WriteMBResultRecord(timeOut.get(), &w);
  }
  std::vector<uint8_t> bytes(s->Data(), s->Data() + s->Size());
  // Record 101 version 100 of {5, the frame}.
  const uint8_t first[] = {101, 0, 0, 0, 100, 0, 0, 0, 9, 0, 0, 0, 5, 0, 0, 0, 0x11, 0x03, 0x02, 0x12, 0x34};
  // The outer record's own header takes the first 12 bytes. The nested body is 9 long: 4 for the
  // count and 5 for the frame.
  ASSERT_GE(bytes.size(), 12 + sizeof first);
  EXPECT_EQ(0, std::memcmp(bytes.data() + 12, first, sizeof first));

  pStreamReader outer(bytes.data(), static_cast<int32_t>(bytes.size()));
  std::unique_ptr<MBResult> back(MBResultFromRecord(&outer));
  EXPECT_EQ(0x11, back->GetAddress());
  ASSERT_EQ(4, back->GetPDULength());
  EXPECT_EQ(0, std::memcmp(reply + 1, back->GetPDU(), 4));
  // The first read left the outer reader behind the first record, so this one gets the second. Its
  // text is the reader's own, as only the count of 0 was written.
  std::unique_ptr<MBResult> second(MBResultFromRecord(&outer));
  EXPECT_EQ(2, second->GetStatus());
  EXPECT_STREQ("TimeOut", second->GetErrorText());
}

} // namespace
