/*
 * Exercises a serial port through a pseudo-terminal pair, with the port on one end and a raw peer,
 * a libmodbus server or a libmodbus master on the other. The receive thread's callbacks land in a
 * recording sink under a mutex, while the test thread arms a receive, writes from the peer, waits
 * for a count of outcomes and compares what was recorded. The fixture gives each of its tests a
 * new pair and a configured but still closed port, so the first Open, Read or Write opens the
 * device. One armed receive yields at most one outcome, so a test calls Read again for every
 * further burst. Settings and timing arithmetic are checked without a device.
 */
#include "net/CommPort.h"

#include "base/RefHolder.h"
#include "net/MbTransBuf.h"
#include "net/SerialPorts.h"
#include "net/SerialTestPeers.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

using namespace serialtest;

// Records what the port reports, in order: 'S' start, 'D' data, 'E' error.
class RecordingSink : public CommSink {
public:
  struct Event {
    char kind;
    std::string bytes; // data, or the error text
    int code = 0;
  };
  void OnRxStart() override { Add({'S', {}}); }
  void OnData(const uint8_t *bytes, int length) override {
    // The port reuses its receive buffer, so the bytes are copied here. Building the string from
    // pointer and length keeps zero bytes, which binary frames contain.
    Add({'D', std::string(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length))});
  }
  // Runs on the receive thread for a failed receive, but on the thread that called Read when the
  // port could not be opened.
  void OnRxError(int code, const char *text) override { Add({'E', text, code}); }

  /// Waits until n outcomes (data or error) were reported.
  bool WaitOutcomes(size_t n, std::chrono::milliseconds limit = 60s) {
    // n counts from the creation of the sink, not from the last wait, so a test passes 1, 2, 3 as
    // it goes on. False means the limit passed first.
    std::unique_lock<std::mutex> guard(lock_);
    // The predicate is tested under the lock before sleeping, so an outcome reported before this
    // call is not missed.
    return changed_.wait_for(guard, limit, [&] { return CountOutcomes() >= n; });
  }
  // Returns a copy, so a test can index the result while the receive thread goes on adding events.
  std::vector<Event> Outcomes() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<Event> out;
    for (const Event &e : events_)
      if (e.kind != 'S')
        out.push_back(e);
    return out;
  }
  // One letter per event in order of arrival, starts included: two complete bursts read "SDSD",
  // and an empty string proves that not even a start was reported.
  std::string Kinds() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string kinds;
    for (const Event &e : events_)
      kinds += e.kind;
    return kinds;
  }

private:
  // The callbacks all end here. The event is stored and the waiter notified under one lock, so a
  // waiter sees the new count as soon as it wakes.
  void Add(Event e) {
    std::lock_guard<std::mutex> guard(lock_);
    events_.push_back(std::move(e));
    changed_.notify_all();
  }
  // The caller must hold lock_. Taking it here would deadlock, because the wait predicate already
  // runs with the mutex held.
  size_t CountOutcomes() const {
    size_t n = 0;
    for (const Event &e : events_)
      n += e.kind != 'S';
    return n;
  }

  // Guards events_, which the receive thread fills and the test thread reads.
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Event> events_;
};

// The cases cover both letter cases, an unknown letter, and counts outside the range: 4 data bits
// become 5, 9 become 8, and a stop bit count of 3 or 0 falls back to one.
TEST(CommCfgDef, SetTakesLettersCountsAndLimits) {
  struct Case {
    int parityLetter;
    int dataBits, stopBits;
    int parity, wantDataBits, wantStopBits;
  };
  for (Case c : {Case{'N', 8, 1, CommCfgDef::kParityNone, 8, CommCfgDef::kOneStopBit},
                 Case{'x', 4, 2, CommCfgDef::kParityNone, 5, CommCfgDef::kTwoStopBits},
                 Case{'e', 9, 3, CommCfgDef::kParityEven, 8, CommCfgDef::kOneStopBit},
                 Case{'O', 7, 0, CommCfgDef::kParityOdd, 7, CommCfgDef::kOneStopBit},
                 Case{'m', 6, 2, CommCfgDef::kParityMark, 6, CommCfgDef::kTwoStopBits},
                 Case{'S', 5, 1, CommCfgDef::kParitySpace, 5, CommCfgDef::kOneStopBit}}) {
    CommCfgDef cfg;
    cfg.Set("COM2", 4800, c.parityLetter, c.dataBits, c.stopBits, 25);
    EXPECT_EQ(cfg.parity, c.parity) << char(c.parityLetter);
    EXPECT_EQ(cfg.dataBits, c.wantDataBits) << c.dataBits;
    EXPECT_EQ(cfg.stopBits, c.wantStopBits) << c.stopBits;
    EXPECT_EQ(cfg.baud, 4800);
    EXPECT_EQ(cfg.readInterval, 25);
  }
  CommCfgDef cfg;
  EXPECT_STREQ(cfg.Text(), "COM1  9600-N-8-1");
  // The name field has 40 bytes including the terminator, so of these 40 characters the final 'q'
  // is cut off.
  std::string name39(39, 'p');
  cfg.Set((name39 + "q").c_str(), 1, 'N', 8, 1, 1);
  EXPECT_EQ(std::string(cfg.name), name39);
}

TEST(CommCfgDef, TextAndCharacterTime) {
  CommCfgDef cfg;
  cfg.Set("COM3", 19200, 'N', 8, 1, 10);
  EXPECT_STREQ(cfg.Text(), "COM3  19200-N-8-1");
  cfg.Set("ttyUSB0", 9600, 'E', 7, 2, 10);
  EXPECT_STREQ(cfg.Text(), "ttyUSB0  9600-E-7-2");
  cfg.Set("COM4", 2400, 'm', 8, 1, 10);
  EXPECT_STREQ(cfg.Text(), "COM4  2400-M-8-1");
  cfg.Set("COM5", 2400, 's', 8, 1, 10);
  EXPECT_STREQ(cfg.Text(), "COM5  2400-S-8-1");
  EXPECT_EQ(CommCharTimeMs(9600), 2); // so the write time-out grows 4 ms a byte
  EXPECT_EQ(CommCharTimeMs(19200), 1);
  EXPECT_EQ(CommCharTimeMs(115200), 1);
  // The time is rounded up: 11000 / 300 is 36.67, and (300 + 10999) / 300 gives 37 in integer
  // division.
  EXPECT_EQ(CommCharTimeMs(300), 37);
  // A baud below 1 returns 0 before the division, so zero cannot divide.
  EXPECT_EQ(CommCharTimeMs(0), 0);
  EXPECT_EQ(CommCharTimeMs(-9600), 0);
}

class CommPortTest : public testing::Test {
protected:
  // Configure only stores the settings. A wrong path or speed would therefore show up in the first
  // call that opens the device, not here.
  void SetUp() override {
    ASSERT_TRUE(pair_.Ready()) << "socat did not make the pty pair";
    port_.reset(CreateCommPort());
    ASSERT_TRUE(port_);
    port_->Configure(pair_.A().c_str(), 19200, 'N', 8, 1, 100);
  }

  PtyPair pair_;
  RefHolder<CommPort> port_;
  RecordingSink sink_;
};

TEST_F(CommPortTest, OpensLazilyAndTellsItsSettings) {
  const char *error = nullptr;
  EXPECT_FALSE(port_->IsOpen(&error)) << "configuring opens nothing";
  // No operation has failed yet, so the error text is empty and IsOpen supplies its default
  // reason.
  EXPECT_STREQ(error, "Port not open.");
  EXPECT_EQ(std::string(port_->SettingsText()), pair_.A() + "  19200-N-8-1");
  ASSERT_TRUE(port_->Open()) << port_->ErrorText();
  EXPECT_TRUE(port_->IsOpen(nullptr));
  port_->Configure(pair_.A().c_str(), 9600, 'E', 7, 2, 50);
  EXPECT_FALSE(port_->IsOpen(nullptr)) << "configuring closes";
  EXPECT_EQ(std::string(port_->SettingsText()), pair_.A() + "  9600-E-7-2");
  // Write opens it again.
  ASSERT_TRUE(port_->Write(reinterpret_cast<const uint8_t *>("hi"), 2, &error)) << error;
  EXPECT_TRUE(port_->IsOpen(nullptr));
  RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
}

TEST_F(CommPortTest, WritesReachThePeer) {
  RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  // Since 7 is odd, i * 7 runs through all 256 byte values in the first 256 steps. Any translation
  // of line ends or flow control characters on the way would change the message.
  std::string message(600, 0);
  for (size_t i = 0; i < message.size(); ++i)
    message[i] = static_cast<char>(i * 7);
  const char *error = nullptr;
  ASSERT_TRUE(port_->Write(reinterpret_cast<const uint8_t *>(message.data()), static_cast<int>(message.size()),
                           &error))
      << error;
  EXPECT_EQ(peer.Read(message.size()), message);
  // The length is tested before the pointer, so null with length 0 succeeds; null with a positive
  // length would fail as an invalid argument.
  EXPECT_TRUE(port_->Write(nullptr, 0, &error)) << "nothing to write is no failure";
}

TEST_F(CommPortTest, OneBurstIsOneOnDataAndAPauseMakesTwo) {
  RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  // Pieces 5 ms apart stay one burst with the settings' interval, which a
  // read of interval 0 takes. It is 2 s here: a loaded machine may stall the
  // writer between two pieces for longer than the usual 100 ms.
  port_->Configure(pair_.A().c_str(), 19200, 'N', 8, 1, 2000);
  // Count 0 turns into 2000 bytes and interval 0 into the 2000 ms just configured, so only the
  // pause can end this nine-byte burst.
  port_->Read(&sink_, 0, 0);
  ASSERT_TRUE(peer.Write("abc"));
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(peer.Write("def"));
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(peer.Write("ghi"));
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  // A single 'S' shows that the start is reported for the first chunk only, though three pieces
  // came in.
  EXPECT_EQ(sink_.Kinds(), "SD");
  EXPECT_EQ(sink_.Outcomes()[0].bytes, "abcdefghi");

  // A pause well beyond the interval (here 30 ms) ends a burst.
  port_->Read(&sink_, 0, 30);
  ASSERT_TRUE(peer.Write("first"));
  ASSERT_TRUE(sink_.WaitOutcomes(2));
  // The wait for the first character has no limit. The 300 ms of silence that follow are ten times
  // the interval and still produce no outcome.
  port_->Read(&sink_, 0, 30);
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(peer.Write("second"));
  ASSERT_TRUE(sink_.WaitOutcomes(3));
  auto outcomes = sink_.Outcomes();
  EXPECT_EQ(outcomes[1].bytes, "first");
  EXPECT_EQ(outcomes[2].bytes, "second");
  EXPECT_EQ(sink_.Kinds(), "SDSDSD");
}

// Takes a burst as a whole frame once it ends in '.'.
class FramingSink : public RecordingSink {
public:
  // Asked on the receive thread with the whole burst so far, not just the newest chunk, so looking
  // at the last byte is enough.
  bool FrameComplete(const uint8_t *bytes, int length) override { return length > 0 && bytes[length - 1] == '.'; }
};

TEST(CommFrameGap, ThreeAndAHalfCharactersUpTo19200Then1750Us) {
  EXPECT_EQ(CommFrameGapUs(9600), 4011); // 38.5 bit times, rounded up
  // 38500000 / 19200 is 2005.2, rounded up. This is the highest speed that still uses the formula;
  // at 38400 it would give 1003, but the fixed 1750 applies.
  EXPECT_EQ(CommFrameGapUs(19200), 2006);
  EXPECT_EQ(CommFrameGapUs(38400), 1750);
  EXPECT_EQ(CommFrameGapUs(115200), 1750);
  EXPECT_EQ(CommFrameGapUs(0), 0);
}

TEST_F(CommPortTest, AWholeFrameEndsAtTheFrameGapAndTheRestIsTheNextBurst) {
  RawEnd peer(pair_.B());
  ASSERT_TRUE(peer.Ok());
  FramingSink sink;
  // Pieces 5 ms apart that are not yet a frame stay one burst, however long
  // a loaded machine stalls between them (an interval of a minute); the frame
  // gap ends the burst once it is a whole frame.
  port_->Read(&sink, 0, 60000);
  // "ab" does not end in '.', so the burst keeps its pause of a minute. Once "abc." is complete
  // the pause drops to the frame gap, 2006 us at 19200 baud.
  ASSERT_TRUE(peer.Write("ab"));
  std::this_thread::sleep_for(5ms);
  ASSERT_TRUE(peer.Write("c."));
  ASSERT_TRUE(sink.WaitOutcomes(1));
  // With an interval of a minute only the frame gap can end a whole frame's
  // burst; what comes after it is the next burst.
  port_->Read(&sink, 0, 60000);
  ASSERT_TRUE(peer.Write("one."));
  // The limit of 10 s is far below the interval of a minute, so this wait succeeds only if the
  // frame gap ended the burst.
  ASSERT_TRUE(sink.WaitOutcomes(2, 10s));
  // "two" is no whole frame for this sink, so the settings' 100 ms end it.
  port_->Read(&sink, 0, 0);
  ASSERT_TRUE(peer.Write("two"));
  ASSERT_TRUE(sink.WaitOutcomes(3));
  auto outcomes = sink.Outcomes();
  ASSERT_EQ(outcomes.size(), 3u);
  EXPECT_EQ(outcomes[0].bytes, "abc.");
  EXPECT_EQ(outcomes[1].bytes, "one.");
  EXPECT_EQ(outcomes[2].bytes, "two");
}

TEST_F(CommPortTest, ACountEndsTheReceiveAndTheRestWaitsForTheNext) {
  RawEnd peer(pair_.B());
  // Each read asks for no more than the count still lacks, so the other six bytes stay queued in
  // the device.
  port_->Read(&sink_, 4, 0);
  ASSERT_TRUE(peer.Write("0123456789"));
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  // Read does not flush a port that is already open, unlike Open and Close, so the queued bytes
  // are still there.
  port_->Read(&sink_, 0, 0);
  ASSERT_TRUE(sink_.WaitOutcomes(2));
  auto outcomes = sink_.Outcomes();
  EXPECT_EQ(outcomes[0].bytes, "0123");
  EXPECT_EQ(outcomes[1].bytes, "456789");
}

TEST_F(CommPortTest, LongBurstsAreCutAtTheBufferSize) {
  RawEnd peer(pair_.B());
  port_->Read(&sink_, 5000, 0); // more than the buffer holds
  ASSERT_TRUE(peer.Write(std::string(3000, 'z')));
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  // The count of 5000 is held to the buffer size of 2048. That leaves 3000 - 2048 = 952 bytes for
  // the next receive, which the pause ends because its count of 2000 is not reached.
  EXPECT_EQ(sink_.Outcomes()[0].bytes.size(), 2048u);
  port_->Read(&sink_, 0, 0);
  ASSERT_TRUE(sink_.WaitOutcomes(2));
  EXPECT_EQ(sink_.Outcomes()[1].bytes.size(), 952u);
}

TEST_F(CommPortTest, AMissingDeviceIsReportedAndTriedAgainOnTheNextRead) {
  std::string path = pair_.Dir() + "/later";
  port_->Configure(path.c_str(), 19200, 'N', 8, 1, 50);
  port_->Read(&sink_, 0, 0); // reported at once, on this thread
  // No wait is needed: Read called OnRxError before it returned.
  auto outcomes = sink_.Outcomes();
  ASSERT_EQ(outcomes.size(), 1u);
  EXPECT_EQ(outcomes[0].kind, 'E');
  EXPECT_EQ(outcomes[0].code, 4);
  EXPECT_EQ(outcomes[0].bytes, "Communication error:(No such file or directory).");
  EXPECT_FALSE(port_->IsOpen(nullptr));
  const char *error = nullptr;
  // Write tries to open the device again, fails in the same way and hands back the port's own
  // error text.
  EXPECT_FALSE(port_->Write(reinterpret_cast<const uint8_t *>("x"), 1, &error));
  EXPECT_STREQ(error, "Communication error:(No such file or directory).");
  EXPECT_FALSE(port_->Open());

  // The device appears: the next Read opens it.
  ASSERT_EQ(symlink(pair_.A().c_str(), path.c_str()), 0);
  RawEnd peer(pair_.B());
  port_->Read(&sink_, 0, 0);
  EXPECT_TRUE(port_->IsOpen(nullptr));
  ASSERT_TRUE(peer.Write("now"));
  ASSERT_TRUE(sink_.WaitOutcomes(2));
  // Index 0 still holds the failure reported by the first Read.
  EXPECT_EQ(sink_.Outcomes()[1].bytes, "now");
}

TEST_F(CommPortTest, WhatCannotBeASerialPortIsRefused) {
  std::string file = pair_.Dir() + "/plain";
  FILE *f = std::fopen(file.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  struct Case {
    std::string name;
    int baud;
    const char *error;
  };
  // The plain file can be opened and locked but has no terminal attributes, which gives the ioctl
  // error. Speeds 0 and 12345 are not in the rate table and are refused before the device is
  // opened.
  for (const Case &c : {Case{file, 19200, "Communication error:(Inappropriate ioctl for device)."},
                        Case{pair_.A(), 0, "Communication error:(Invalid argument)."},
                        Case{pair_.A(), 12345, "Communication error:(Invalid argument)."}}) {
    port_->Configure(c.name.c_str(), c.baud, 'N', 8, 1, 20);
    EXPECT_FALSE(port_->Open()) << c.name << " " << c.baud;
    EXPECT_STREQ(port_->ErrorText(), c.error);
  }
}

TEST_F(CommPortTest, APortHasOneHolderAtATime) {
  ASSERT_TRUE(port_->Open());
  // The second port lives in the same process. The exclusive flock belongs to an open file
  // description rather than to a process, so it keeps out a second open here as well.
  RefHolder<CommPort> second(CreateCommPort());
  second->Configure(pair_.A().c_str(), 19200, 'N', 8, 1, 20);
  EXPECT_FALSE(second->Open());
  EXPECT_STREQ(second->ErrorText(), "Communication error:(Device or resource busy).");
  // Closing takes back the terminal's exclusive mode and drops the lock with the descriptor, which
  // lets the second port in.
  port_->Close();
  EXPECT_TRUE(second->Open()) << second->ErrorText();
}

TEST_F(CommPortTest, WakeEndsAPendingReceiveWithoutACallback) {
  RawEnd peer(pair_.B());
  // A pending receive ends at once: waiting out an hour would hang.
  port_->SetWakeWait(3600 * 1000);
  port_->Read(&sink_, 0, 0);
  std::this_thread::sleep_for(50ms); // the receive waits for its first character
  // Wake clears the idle event, sets the abort flag and pokes the thread out of its poll. The
  // thread sets the event again at the top of its next step, and that ends the wait.
  port_->Wake();
  ASSERT_TRUE(peer.Write("late"));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink_.Kinds(), "") << "nothing armed, nothing reported";
  // The bytes wait for the next receive.
  port_->Read(&sink_, 0, 0);
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  // Wake neither flushes nor closes the device, so bytes that came while nothing was armed are
  // delivered by the next receive.
  EXPECT_EQ(sink_.Outcomes()[0].bytes, "late");
}

TEST_F(CommPortTest, WakeOnAnIdleThreadWaitsItsFullTime) {
  port_->SetWakeWait(100);
  auto start = Clock::now();
  port_->Wake();
  // An idle thread is blocked waiting for a request, which Wake does not send. The idle event Wake
  // cleared therefore stays clear until the 100 ms run out; 95 leaves room for timer rounding.
  EXPECT_GE(Clock::now() - start, 95ms);
  // The abort it left is cleared by the next Read.
  RawEnd peer(pair_.B());
  port_->Read(&sink_, 0, 0);
  ASSERT_TRUE(peer.Write("after"));
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  EXPECT_EQ(sink_.Outcomes()[0].bytes, "after");
}

TEST_F(CommPortTest, ConfigureDuringAReceiveClosesAndTheNextReadReopens) {
  RawEnd peer(pair_.B());
  port_->Read(&sink_, 0, 0);
  std::this_thread::sleep_for(50ms);
  // Closing waits until the receive thread is out of every poll and read on the descriptor, so the
  // thread cannot go on reading from a number that the next open may reuse.
  port_->Configure(pair_.A().c_str(), 38400, 'N', 8, 1, 40);
  EXPECT_FALSE(port_->IsOpen(nullptr));
  std::this_thread::sleep_for(100ms);
  // Had a character arrived before the close, the receive would have ended with a cancelled read
  // error instead of silence.
  EXPECT_EQ(sink_.Kinds(), "") << "no character had come: nothing to report";
  port_->Read(&sink_, 0, 0);
  EXPECT_TRUE(port_->IsOpen(nullptr));
  EXPECT_EQ(std::string(port_->SettingsText()), pair_.A() + "  38400-N-8-1");
  ASSERT_TRUE(peer.Write("reopened"));
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  EXPECT_EQ(sink_.Outcomes()[0].bytes, "reopened");
}

TEST_F(CommPortTest, APeerThatGoesAwayIsReportedOnce) {
  port_->Read(&sink_, 0, 0);
  std::this_thread::sleep_for(50ms);
  pair_.Stop();
  ASSERT_TRUE(sink_.WaitOutcomes(1));
  auto outcome = sink_.Outcomes()[0];
  EXPECT_EQ(outcome.kind, 'E');
  EXPECT_EQ(outcome.code, 4);
  // If poll reports only the hang-up, the text starts with "WaitCommEvent"; if it also reports
  // input, the read fails and gives the other text. Either may happen, so both are accepted.
  EXPECT_TRUE(outcome.bytes.rfind("WaitCommEvent error:(", 0) == 0 || outcome.bytes.rfind("Comm read error:(", 0) == 0)
      << outcome.bytes;
  // The thread does not arm itself again after an error. The pause gives a wrong second report
  // time to show up.
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(sink_.Outcomes().size(), 1u) << "one outcome per armed receive";
}

TEST_F(CommPortTest, DestroyingAPortWithAPendingReceiveReportsNothing) {
  port_->Read(&sink_, 0, 0);
  std::this_thread::sleep_for(20ms);
  // The destructor sets the stop flag and wakes the poll. The receive then ends with the stop
  // outcome, which makes no callback.
  port_.reset();
  EXPECT_EQ(sink_.Kinds(), "");
}

// ---------------------------------------------------------------------------
// Against libmodbus

// One request through the port, the reply's burst parsed.
bool Transact(CommPort *port, RecordingSink &sink, uint8_t address, std::vector<uint8_t> pdu, MBTransBuffer &reply,
              std::string &why) {
  // The sink keeps the outcomes of earlier transactions, so this count is also the index of the
  // reply still to come.
  size_t before = sink.Outcomes().size();
  MbTransBufWrapper request(address, pdu.data(), static_cast<int>(pdu.size()));
  MBTransRTUBuffer frame;
  const char *error = nullptr;
  // On failure the comma expression stores the reason in why and returns false.
  if (!frame.BuildRTUFrame(&request, &error))
    return why = error, false;
  // The receive is armed before the request goes out, so the thread is already listening when the
  // reply starts. A pause of 25 ms ends the reply.
  port->Read(&sink, 0, 25);
  if (!port->Write(frame.FrameBytes(), frame.FrameLength(), &error))
    return why = error, false;
  if (!sink.WaitOutcomes(before + 1))
    return why = "no reply", false;
  auto got = sink.Outcomes()[before];
  if (got.kind != 'D')
    return why = got.bytes, false;
  if (!ParseRTUFrame(reinterpret_cast<const uint8_t *>(got.bytes.data()), static_cast<int>(got.bytes.size()), &reply,
                     &error))
    return why = error, false;
  return true;
}

TEST_F(CommPortTest, ReadsAndWritesRegistersOfALibmodbusServer) {
  ModbusRtuServer server(pair_.B(), 1);
  ASSERT_TRUE(server.Ready());
  MBTransBuffer reply;
  std::string why;
  // Read 5 holding registers from 0.
  ASSERT_TRUE(Transact(port_.get(), sink_, 1, {0x03, 0x00, 0x00, 0x00, 0x05}, reply, why)) << why;
  EXPECT_EQ(reply.GetAddress(), 1);
  // Function code, byte count and five registers of two bytes: 1 + 1 + 10 = 12.
  ASSERT_EQ(reply.GetPDULength(), 12);
  EXPECT_EQ(reply.GetFunctionCode(), 0x03);
  EXPECT_EQ(reply.GetPDU()[1], 10);
  // Register values start at PDU index 2 with the high byte first; the server is expected to hold
  // 1000 to 1004.
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(reply.GetPDU()[2 + 2 * i] << 8 | reply.GetPDU()[3 + 2 * i], 1000 + i);

  // Write one register: the echo comes back and the server holds the value.
  ASSERT_TRUE(Transact(port_.get(), sink_, 1, {0x06, 0x00, 0x07, 0xBE, 0xEF}, reply, why)) << why;
  EXPECT_EQ(std::vector<uint8_t>(reply.GetPDU(), reply.GetPDU() + reply.GetPDULength()),
            (std::vector<uint8_t>{0x06, 0x00, 0x07, 0xBE, 0xEF}));
  EXPECT_EQ(server.Register(7), 0xBEEF);

  // Outside its registers the server answers with an exception.
  ASSERT_TRUE(Transact(port_.get(), sink_, 1, {0x03, 0x00, 0xC8, 0x00, 0x01}, reply, why)) << why;
  // Register 0xC8 is 200. An exception reply carries the function code with its top bit set, 0x03
  // | 0x80 = 0x83, followed by code 2, illegal data address.
  EXPECT_EQ(std::vector<uint8_t>(reply.GetPDU(), reply.GetPDU() + reply.GetPDULength()),
            (std::vector<uint8_t>{0x83, 0x02}));
  EXPECT_EQ(server.Requests(), 3);
}

// The port as a slave: a libmodbus master's request parses, and our reply
// built from it satisfies the master.
class ReplyingSlave : public CommSink {
public:
  explicit ReplyingSlave(CommPort *port) : port_(port) {}
  // Runs on the receive thread and calls back into the port. This cannot deadlock on the port's
  // lock, which is not held during a callback.
  void OnData(const uint8_t *bytes, int length) override {
    MBTransBuffer request;
    if (ParseRTUFrame(bytes, length, &request, nullptr) && request.GetFunctionCode() == 0x03) {
      const uint8_t *p = request.GetPDU();
      // Start and count are 16-bit fields with the high byte first: 0x12 and 0x30 give 0x1230.
      int start = p[1] << 8 | p[2], count = p[3] << 8 | p[4];
      std::vector<uint8_t> pdu = {0x03, static_cast<uint8_t>(2 * count)};
      // Each register's value is its own address, so the master can tell a shifted or byte-swapped
      // reply from a right one.
      for (int i = 0; i < count; ++i) {
        pdu.push_back(static_cast<uint8_t>((start + i) >> 8));
        pdu.push_back(static_cast<uint8_t>(start + i));
      }
      MbTransBufWrapper source(request.GetAddress(), pdu.data(), static_cast<int>(pdu.size()));
      MBTransRTUBuffer frame;
      // Counted before the reply is written, so the count is already up to date when the master
      // has its answer.
      ++answered;
      if (frame.BuildRTUFrame(&source, nullptr))
        port_->Write(frame.FrameBytes(), frame.FrameLength(), nullptr);
    }
    // A receive covers one burst only, so it is armed again here even when the request did not
    // parse; otherwise the slave would hear nothing more.
    port_->Read(this, 0, 20);
  }
  // Atomic because the receive thread increments it while the test thread reads it.
  std::atomic<int> answered{0};

private:
  CommPort *port_;
};

TEST_F(CommPortTest, ALibmodbusMasterAcceptsOurReplies) {
  ReplyingSlave slave(port_.get());
  // The first receive is armed from the test thread, which also opens the port; later ones are
  // armed from OnData.
  port_->Read(&slave, 0, 20);
  modbus_t *master = modbus_new_rtu(pair_.B().c_str(), 19200, 'N', 8, 1);
  ASSERT_NE(master, nullptr);
  modbus_set_slave(master, 9);
  modbus_set_response_timeout(master, 3, 0);
  ASSERT_EQ(modbus_connect(master), 0);
  uint16_t registers[4] = {};
  // Blocks until the slave has answered from the receive thread or the 3 s response time-out
  // passes. The result is the number of registers read, or -1 on failure.
  int got = modbus_read_registers(master, 0x1230, 4, registers);
  modbus_close(master);
  modbus_free(master);
  ASSERT_EQ(got, 4) << modbus_strerror(errno);
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(registers[i], 0x1230 + i);
  EXPECT_EQ(slave.answered, 1);
  port_.reset(); // before the slave goes
}

} // namespace
