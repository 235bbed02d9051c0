// The monitor's inputs: the rules every UDP datagram goes through, the local
// socket's messages, and both inputs on real sockets against the Python
// sender, socat and the suite's own message manager.
#include "base/CapturedAppLog_test.h"
#include "base/LogControlDatagram.h"
#include "base/MsgMgr.h"
#include "base/TestPeer.h"
#include "net/MsgMgrTransportUDP.h"
#include "net/UdpTestPeer.h"
#include "pellow/PellowTestKit_test.h"
#include "pellow/inputs/DatagramQueue.h"
#include "pellow/inputs/Pellowitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <sys/stat.h>

namespace {

// Tests the rules for incoming records by direct calls first and through live inputs afterwards.
// The direct tests feed crafted record bytes to HandleMonitorDatagram or HandleLocalMessage and
// read the outcome from a RecordingLogger and, for UDP, a RecordingReplies. Where an input runs on
// real sockets, its records arrive on another thread, so the tests wait for a number of records or
// poll with a time limit, and stop the input before the final reading of the log. The queue
// between the UDP threads is also tested alone, where its drops can be counted exactly.
constexpr const char *kApp = "QuillonPro";

/// Keeps the replies instead of sending them.
class RecordingReplies : public MonitorReplySink {
public:
  // The bytes and the address are kept before fail is looked at, so a reply reported as failed
  // still counts in sent. The error text is a literal, so the pointer stays good after the return.
  bool Reply(const void *data, int32_t length, const char *host, int32_t port, const char **error) override {
    sent.push_back(std::string(static_cast<const char *>(data), static_cast<size_t>(length)));
    to = std::string(host) + ":" + std::to_string(port);
    if (fail)
      *error = "sendto() error:111";
    return !fail;
  }
  std::vector<std::string> sent;
  std::string to;
  bool fail = false;
};

// Two digits for each byte, high half first: 0x4a gives "4a". The loop variable is unsigned
// because a negative char would index in front of digits.
std::string Hex(const std::string &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The replies written out from the layout, not from the builder.
const std::string kAnswerHex = "46372819";
const std::string kEnableAllHex = "48372819" "0e000000";
// The name field is 60 bytes, "ALL" and 57 zeros. The zeros come from the count constructor, since
// a string built from a literal would end at the first one. The whole datagram is 4 + 60 + 4 = 68
// bytes.
std::string ClearAllHex() { return "4a372819" + Hex(std::string("ALL") + std::string(57, '\0')) + "0e000000"; }
// Cutting the category to 59 characters leaves at least one zero in the 60-byte name field. The
// kind is written as its low byte and three zero bytes, so it must be below 256: kind 12 gives
// "0c000000".
std::string RefuseHex(const std::string &category, uint32_t kind) {
  std::string name = category.substr(0, 59);
  name.resize(60, '\0');
  char k[9];
  std::snprintf(k, sizeof k, "%02x000000", kind);
  return "49372819" + Hex(name) + k;
}

// The source is compared only when logged is true; the dropped cases leave it empty.
struct DatagramCase {
  const char *what;
  std::string bytes;
  bool logged;
  const char *source; ///< source name handed to Log
};

// The sizes lie around the 368 bytes of a record: one byte less is dropped, extra bytes are
// ignored. The source must contain the application name in the same case, so a longer name passes
// and a part of it does not. A source equal to the name is logged as the sender's address, a
// longer one under its own text.
TEST(MonitorDatagram, SizeMagicAndSourceChecks) {
  std::string wrongMagic = RecordBytes(kLogMsg, kApp, "Cat", "x");
  wrongMagic[0] = 0x25;
  const DatagramCase cases[] = {
      {"367 bytes", RecordBytes(kLogMsg, kApp, "Cat", "x", 367), false, ""},
      {"368 bytes", RecordBytes(kLogMsg, kApp, "Cat", "x"), true, "127.0.0.1"},
      {"400 bytes", RecordBytes(kLogMsg, kApp, "Cat", "x", 400), true, "127.0.0.1"},
      {"wrong magic", wrongMagic, false, ""},
      {"source holds the name", RecordBytes(kLogMsg, "MyQuillonPro2", "Cat", "x"), true, "MyQuillonPro2"},
      {"source only a part", RecordBytes(kLogMsg, "Quillon", "Cat", "x"), false, ""},
      {"other case", RecordBytes(kLogMsg, "quillonpro", "Cat", "x"), false, ""},
      {"empty source", RecordBytes(kLogMsg, "", "Cat", "x"), false, ""},
  };
  // Each case gets a new logger and sink, so the expected counts are 0 or 1 whatever ran before.
  // No filter change is set, so even the accepted datagrams must cause no reply.
  for (const DatagramCase &c : cases) {
    RecordingLogger logger;
    RecordingReplies replies;
    HandleMonitorDatagram(logger, kApp, reinterpret_cast<const uint8_t *>(c.bytes.data()), c.bytes.size(),
                          "127.0.0.1", 5000, replies);
    const auto logged = logger.Logged();
    ASSERT_EQ(logged.size(), c.logged ? 1u : 0u) << c.what;
    EXPECT_TRUE(replies.sent.empty()) << c.what;
    if (c.logged) {
      EXPECT_EQ(logged[0].source, c.source) << c.what;
      EXPECT_EQ(logged[0].name, kApp) << c.what;
      EXPECT_STREQ(logged[0].record.text, "x") << c.what;
    }
  }
}

// The filter change is set beforehand to show that an open request uses it up without sending the
// resets: the single reply is the four-byte answer, sent to the address and port the request came
// from.
TEST(MonitorDatagram, OpenRequestIsAnsweredAndNeverShown) {
  RecordingLogger logger;
  logger.SetChanged();
  RecordingReplies replies;
  const std::string bytes = RecordBytes(kLogMsg, kApp, "MsgMgr", "LOGMSG_INIT_REQUEST");
  HandleMonitorDatagram(logger, kApp, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "127.0.0.1",
                        4321, replies);
  EXPECT_TRUE(logger.Logged().empty());
  ASSERT_EQ(replies.sent.size(), 1u);
  EXPECT_EQ(Hex(replies.sent[0]), kAnswerHex);
  EXPECT_EQ(replies.to, "127.0.0.1:4321");
  // The change taken by the request is not passed on.
  EXPECT_FALSE(logger.FiltersChanged());
}

// One logger and one sink serve the whole sequence, so each step builds on the counts before it:
// "one" and "two" are logged, the refused record is not, and the failed reply adds the third line.
TEST(MonitorDatagram, ResetsAfterAChangeAndRefusals) {
  RecordingLogger logger;
  RecordingReplies replies;
  auto send = [&](const std::string &bytes) {
    HandleMonitorDatagram(logger, kApp, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "127.0.0.1",
                          4321, replies);
  };
  logger.SetChanged();
  send(RecordBytes(kLogW, kApp, "CommRTDev", "one"));
  // The order matters to the sender as well as the number: enabling comes first, then the clearing
  // of the refused categories.
  ASSERT_EQ(replies.sent.size(), 2u);
  EXPECT_EQ(Hex(replies.sent[0]), kEnableAllHex);
  EXPECT_EQ(Hex(replies.sent[1]), ClearAllHex());
  EXPECT_EQ(logger.Logged().size(), 1u);

  // Emptied so that the next counts start at zero. The flag was cleared when the first record read
  // it, which is why the second brings no resets.
  replies.sent.clear();
  send(RecordBytes(kLogW, kApp, "CommRTDev", "two")); // no change since: no resets
  EXPECT_TRUE(replies.sent.empty());

  // 31 characters and the end fill the 32-byte category field, so the longest possible category
  // must come back whole in the refusal, followed by 29 zeros.
  const std::string longCategory(31, 'C'); // the record's field holds 31
  logger.Refuse(longCategory, kLogErr);
  send(RecordBytes(kLogErr, kApp, longCategory.c_str(), "refused"));
  ASSERT_EQ(replies.sent.size(), 1u);
  EXPECT_EQ(Hex(replies.sent[0]), RefuseHex(longCategory, kLogErr));
  EXPECT_EQ(logger.Logged().size(), 2u);

  // A reply that cannot be sent becomes a kind-1 line.
  replies.fail = true;
  // The record is refused again, so the third log entry is not this record but the input's own
  // line about the reply. It joins the error text from the sink with the address the reply was
  // meant for.
  send(RecordBytes(kLogErr, kApp, longCategory.c_str(), "refused again"));
  const auto logged = logger.Logged();
  ASSERT_EQ(logged.size(), 3u);
  EXPECT_EQ(logged[2].record.kind, 1u);
  EXPECT_EQ(logged[2].source, "(none)");
  EXPECT_STREQ(logged[2].record.text, "Error:sendto() error:111 Replying to:(127.0.0.1:4321) ");
}

// The source stays valid so that the datagram passes the source check. Category and text are
// filled to their last byte, 80 to 111 and 112 to 367. Without an end set inside each field,
// reading the category would run on into the text, and reading the text would run past the record.
// The last byte of each is given up, which leaves 31 and 255 characters.
TEST(MonitorDatagram, UnterminatedFieldsAreEndedInsideTheirWidths) {
  std::string bytes = RecordBytes(kLogMsg, kApp, "", "");
  std::memset(&bytes[80], 'c', 32);
  std::memset(&bytes[112], 't', 256);
  RecordingLogger logger;
  RecordingReplies replies;
  HandleMonitorDatagram(logger, kApp, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(), "127.0.0.1", 1,
                        replies);
  const auto logged = logger.Logged();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(std::strlen(logged[0].record.category), 31u);
  EXPECT_EQ(std::strlen(logged[0].record.text), 255u);
}

TEST(LocalMessage, ShortAndUnterminatedMessages) {
  RecordingLogger logger;
  // A short message: magic, kind 0 and the time now under what came.
  const std::string shortOne = "abc";
  HandleLocalMessage(logger, kApp, reinterpret_cast<const uint8_t *>(shortOne.data()), shortOne.size());
  // A whole record of another application, every text unterminated.
  std::string full = RecordBytes(kLogW, "Other", "", "");
  // The source field spans bytes 16 to 79, so this also overwrites "Other". The record is still
  // logged, since the local path has no source check.
  std::memset(&full[16], 's', 64);
  std::memset(&full[80], 'c', 32);
  std::memset(&full[112], 't', 256);
  HandleLocalMessage(logger, kApp, reinterpret_cast<const uint8_t *>(full.data()), full.size());
  // No data at all still gives a record: the blank one with its magic untouched, checked as the
  // third entry.
  HandleLocalMessage(logger, kApp, nullptr, 0);
  const auto logged = logger.Logged();
  ASSERT_EQ(logged.size(), 3u);
  // Three bytes reach only into the magic, so the kind and the time behind it keep the blank
  // record's values.
  EXPECT_EQ(std::memcmp(&logged[0].record, "abc", 3), 0);
  EXPECT_EQ(logged[0].record.kind, 0u);
  EXPECT_NE(logged[0].record.time, 0u);
  EXPECT_EQ(logged[0].source, "(none)");
  EXPECT_EQ(logged[1].record.kind, static_cast<uint32_t>(kLogW));
  EXPECT_EQ(std::strlen(logged[1].record.source), 63u);
  EXPECT_EQ(std::strlen(logged[1].record.category), 31u);
  EXPECT_EQ(std::strlen(logged[1].record.text), 255u);
  EXPECT_EQ(logged[2].record.magic, LogRecord::kMagic);
}

// ---- on real sockets ----

TEST(PellowitorUDP, AgainstThePythonSender) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  RecordingLogger logger;
  // Port 0 lets the system choose a free port, so the test cannot collide with a running monitor.
  // The number to send to must then be read from LocalPort after Start.
  std::unique_ptr<Pellowitor> input(CreatePellowitorUDP(kApp, "localhost", 0));
  ASSERT_TRUE(input->Start(&logger));
  const int port = input->LocalPort();
  ASSERT_GT(port, 0);
  EXPECT_EQ(BoundUdpAddress(port).value_or("none"), "127.0.0.1");
  ASSERT_TRUE(logger.WaitFor(1));
  // The start line shows the port asked for, 0, and not the one the system chose.
  EXPECT_STREQ(logger.Logged()[0].record.text, ("UDP (localhost:0) Monitor Created."));

  // Set after the start line and before the sender runs, so the first datagram is the one that
  // finds the change and brings the resets.
  logger.Refuse("Refused", kLogW);
  logger.SetChanged();
  // The resets before the first record after the change; the request's
  // answer; the refusal; nothing for the short and the wrong one.
  const auto out = RunPeer(SenderCommand() + " udp " + std::to_string(port) +
                           " 4 '8|QuillonPro|Boiler|Started.' '8|QuillonPro|MsgMgr|LOGMSG_INIT_REQUEST' " +
                           "'10|QuillonPro|Refused|no' '8|QuillonPro|Short|x|367' " +
                           "'8|QuillonPro|Magic|x|368|59345025'");
  ASSERT_TRUE(out.has_value());
  // The replies must come in this order because one thread handles the datagrams as they arrived:
  // two resets for "Started.", the answer to the open request, then the refusal.
  EXPECT_EQ(*out, kEnableAllHex + "\n" + ClearAllHex() + "\n" + kAnswerHex + "\n" + RefuseHex("Refused", kLogW) +
                      "\n");
  ASSERT_TRUE(logger.WaitFor(2));
  // Nothing is delivered once Stop has returned, so the copy taken next is final and its size can
  // be compared exactly.
  input->Stop();
  const auto logged = logger.Logged();
  ASSERT_EQ(logged.size(), 2u); // the start line and "Started."; the short and wrong ones dropped
  EXPECT_STREQ(logged[1].record.text, "Started.");
  EXPECT_STREQ(logged[1].record.category, "Boiler");
  EXPECT_EQ(logged[1].source, "127.0.0.1");
}

TEST(PellowitorUDP, APortInUseMakesStartFail) {
  UdpTestPeer holder; // holds a loopback port
  RecordingLogger logger;
  std::unique_ptr<Pellowitor> input(CreatePellowitorUDP(kApp, "localhost", holder.Port()));
  // A failed Start must still leave one line telling why, and no port.
  EXPECT_FALSE(input->Start(&logger));
  const auto logged = logger.Logged();
  ASSERT_EQ(logged.size(), 1u);
  // rfind with position 0 can match only at the very start, so this is a test for the prefix; the
  // rest of the text depends on the system's error.
  EXPECT_EQ(std::string(logged[0].record.text).rfind("UDP Error:", 0), 0u) << logged[0].record.text;
  EXPECT_EQ(input->LocalPort(), 0);
}

TEST(PellowitorUDP, TheSuitesMessageManagerAsSender) {
  RecordingLogger logger;
  std::unique_ptr<Pellowitor> input(CreatePellowitorUDP(kApp, "localhost", 0));
  ASSERT_TRUE(input->Start(&logger));
  ASSERT_TRUE(logger.WaitFor(1)); // the start line

  std::unique_ptr<MsgMgr> manager = CreateMsgMgr();
  ASSERT_TRUE(manager->Start(CreateMsgMgrTransportUDP(kApp, "127.0.0.1", input->LocalPort())));
  // Asks the sender's own filter first, as a program would. False means that the record was held
  // back there and nothing was sent to the monitor.
  auto post = [&](const char *category, uint32_t kind, const char *text) {
    if (!manager->Accept(kind, category))
      return false;
    LogRecord r(kind, nullptr, category, text);
    manager->Post(&r);
    manager->Flush();
    return true;
  };
  // The sender takes the monitor's commands on its own socket's thread.
  auto acceptsWithin = [&](uint32_t kind, const char *category, bool wanted) {
    // Asks up to 60000 times with a pause of 1 ms, so about a minute at least before it gives up,
    // and returns as soon as the answer is the wanted one.
    for (int i = 0; i < 60000; ++i) {
      if (manager->Accept(kind, category) == wanted)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  };
  ASSERT_TRUE(post("QNApp", kLogMsg, "Started."));
  ASSERT_TRUE(logger.WaitFor(2));
  EXPECT_STREQ(logger.Logged()[1].record.text, "Started.");
  EXPECT_EQ(logger.Logged()[1].source, "127.0.0.1");

  // Switched off in the monitor: the first is refused, and the sender then
  // stops sending that kind of that category.
  logger.Refuse("CommRTDev", kLogW);
  // The sender knows of no refusal yet, so this record does travel. The monitor answers it with
  // the refusal, which turns Accept to false a little later.
  ASSERT_TRUE(post("CommRTDev", kLogW, "refused"));
  ASSERT_TRUE(acceptsWithin(kLogW, "CommRTDev", false));
  EXPECT_FALSE(post("CommRTDev", kLogW, "held back by the sender"));
  // The refusal names one kind, so another kind of the same category must still pass.
  EXPECT_TRUE(manager->Accept(kLogErr, "CommRTDev"));
  // The marker becomes the third log entry, after the start line and "Started.". Had the refused
  // record been logged, it would have taken that place.
  ASSERT_TRUE(post("QNApp", kLogMsg, "marker 1"));
  ASSERT_TRUE(logger.WaitFor(3));

  // Switched on again: the next accepted record brings the resets, and the
  // category flows again.
  logger.Refuse("\x01", 0);
  // The filter is opened before the change is announced. The category "\x01" is one no record here
  // uses, so nothing is refused any more.
  logger.SetChanged();
  // The resets go out in answer to an arriving record. A CommRTDev record could not bring them,
  // because the sender still holds that category back, so one of another category has to.
  ASSERT_TRUE(post("QNApp", kLogMsg, "marker 2"));
  ASSERT_TRUE(logger.WaitFor(4));
  ASSERT_TRUE(acceptsWithin(kLogW, "CommRTDev", true));
  ASSERT_TRUE(post("CommRTDev", kLogW, "flows again"));
  ASSERT_TRUE(logger.WaitFor(5));
  manager.reset();
  input->Stop();
  std::vector<std::string> texts;
  for (const auto &l : logger.Logged())
    texts.push_back(l.record.text);
  // The exact list shows that neither "refused" nor "held back by the sender" was ever logged.
  EXPECT_EQ(texts, (std::vector<std::string>{"UDP (localhost:0) Monitor Created.", "Started.", "marker 1",
                                             "marker 2", "flows again"}));
}

// ---- the queue between the UDP input's threads ----

TEST(DatagramQueue, KeepsTheNewestUpToItsLimitAndCountsTheDropped) {
  DatagramQueue queue(3);
  std::vector<QueuedDatagram> batch;
  // A value other than 0, so that the check below fails if Take does not set it on an empty queue.
  size_t first = 99;
  EXPECT_EQ(queue.Take(batch, first), 0u);
  EXPECT_EQ(first, 0u);
  EXPECT_TRUE(batch.empty());

  // Ten in, the oldest seven go (more than the limit: the dropped ones are
  // cleared away on the way).
  for (int i = 0; i < 10; ++i) {
    const std::string bytes = "d" + std::to_string(i);
    EXPECT_EQ(queue.Push(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<int32_t>(bytes.size()),
                         "127.0.0.1", 1000 + i),
              i == 0)
        << "only the first finds the queue empty";
  }
  EXPECT_EQ(queue.Size(), 3u);
  // With limit 3, d0 to d2 fill the queue and each later one pushes out the oldest, so 10 - 3 = 7
  // are dropped. The batch may still start with dropped entries not yet cleared: here it holds d6
  // to d9 and first is 1. Readers must therefore start at first and not at 0.
  EXPECT_EQ(queue.Take(batch, first), 7u);
  ASSERT_EQ(batch.size() - first, 3u);
  for (size_t i = 0; i < 3; ++i) {
    const QueuedDatagram &d = batch[first + i];
    EXPECT_FALSE(d.error);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(d.bytes), static_cast<size_t>(d.length)),
              "d" + std::to_string(7 + i));
    EXPECT_STREQ(d.host, "127.0.0.1");
    EXPECT_EQ(d.port, 1007 + static_cast<int32_t>(i));
  }
  EXPECT_EQ(queue.Size(), 0u);

  // The count starts again; a long datagram keeps a record's size, a
  // failure its text, in arrival order.
  const std::string longOne(500, 'x');
  // True again because Take left the queue empty; the failure added after it finds one entry
  // waiting and gets false.
  EXPECT_TRUE(queue.Push(reinterpret_cast<const uint8_t *>(longOne.data()), 500, "10.0.0.1", 1));
  EXPECT_FALSE(queue.PushError("Recv Error:11"));
  EXPECT_EQ(queue.Take(batch, first), 0u);
  ASSERT_EQ(batch.size() - first, 2u);
  // Of the 500 bytes sent, the 368 of a record are kept, and length tells the kept number.
  EXPECT_EQ(batch[first].length, static_cast<int32_t>(LogRecord::kSize));
  EXPECT_TRUE(batch[first + 1].error);
  EXPECT_STREQ(reinterpret_cast<const char *>(batch[first + 1].bytes), "Recv Error:11");
}

/// A RecordingLogger whose Log holds the handling thread on one text until
/// the test lets it go, and that notes whether each record came in a batch.
class GateLogger : public RecordingLogger {
public:
  explicit GateLogger(std::string gate) : gate_(std::move(gate)) {}
  // Notes the batch state, then waits if this is the gate's text. The wait gives up the lock, so
  // the test can call WaitUntilHeld and Open meanwhile. It has no time limit: the handling thread
  // goes on only after Open. The record reaches the base logger after the wait, so a held record
  // is not yet in Logged.
  void Log(const char *name, const LogRecord &record, const char *source) override {
    {
      std::unique_lock<std::mutex> hold(lock_);
      // Noted for each call, held or not, so that entry i here belongs to entry i of Logged once
      // the calls are done.
      inBatch_.push_back(batching_);
      if (record.text == gate_) {
        held_ = true;
        changed_.notify_all();
        changed_.wait(hold, [&] { return open_; });
      }
    }
    RecordingLogger::Log(name, record, source);
  }
  // The checks here and in EndBatch hold the input to strict pairs: no batch begins inside
  // another, and none ends that was not begun.
  void BeginBatch() override {
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_FALSE(batching_);
    batching_ = true;
  }
  void EndBatch() override {
    std::lock_guard<std::mutex> hold(lock_);
    EXPECT_TRUE(batching_);
    batching_ = false;
  }
  // held_ stays true once set, so a call made after the thread reached the gate returns at once.
  bool WaitUntilHeld() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] { return held_; });
  }
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<bool> InBatch() {
    std::lock_guard<std::mutex> hold(lock_);
    return inBatch_;
  }

private:
  // Apart from the base class's private lock of the same name: this one guards the gate and the
  // batch notes, the base's guards the records.
  std::mutex lock_;
  std::condition_variable changed_;
  std::string gate_;
  bool held_ = false;
  bool open_ = false;
  bool batching_ = false;
  std::vector<bool> inBatch_;
};

TEST(PellowitorUDP, AFullQueueDropsTheOldestAndSaysHowMany) {
  GateLogger logger("first");
  // The last argument lowers the queue's limit to 4, so a handful of datagrams is enough to
  // overflow it.
  std::unique_ptr<Pellowitor> input(CreatePellowitorUDP(kApp, "localhost", 0, 4));
  ASSERT_TRUE(input->Start(&logger));
  const int port = input->LocalPort();
  ASSERT_TRUE(logger.WaitFor(1)); // the start line
  UdpTestPeer sender;
  ASSERT_TRUE(sender.SendTo(RecordBytes(kLogMsg, kApp, "Boiler", "first"), "127.0.0.1", port));
  // The others are sent only when "first" has left the queue and is being handled; otherwise it
  // could be among the dropped.
  ASSERT_TRUE(logger.WaitUntilHeld());
  // While the handling thread is held, ten more: the queue keeps four.
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(sender.SendTo(RecordBytes(kLogMsg, kApp, "Boiler", ("r" + std::to_string(i)).c_str()),
                              "127.0.0.1", port));
  // Every datagram queued (not only out of the kernel's queue: the receive
  // thread may still be adding the last ones) before the handler goes on.
  bool received = false;
  for (int i = 0; i < 60000 && !received; ++i) {
    // "first" and the ten others make 11. Queued also counts the dropped ones, so it gets there
    // although the queue keeps four.
    received = input->Queued() == 11;
    if (!received)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(received) << "the receive thread queued " << input->Queued() << " of 11 datagrams";
  logger.Open();
  // Logged: the start line, "first", then the drop line and the newest.
  bool last = false;
  // "r9" is the newest and is never pushed out, so its arrival in the log means that the earlier
  // ones were logged or dropped.
  for (int i = 0; i < 60000 && !last; ++i) {
    for (const auto &l : logger.Logged())
      last = last || std::string(l.record.text) == "r9";
    if (!last)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(last);
  input->Stop();
  const auto logged = logger.Logged();
  ASSERT_GE(logged.size(), 4u);
  EXPECT_STREQ(logged[1].record.text, "first");
  size_t dropped = 0, kept = 0, drops = 0;
  // Starts below 0 so that "r0" would also count as a step up.
  int previous = -1;
  for (size_t i = 2; i < logged.size(); ++i) {
    const LoggedRecord &l = logged[i];
    unsigned count = 0;
    char rest[128] = {};
    // Both parts are read only from a drop line. A record such as "r6" fails at the number and
    // falls through to the checks below. The width 127 leaves room for the end in rest.
    if (std::sscanf(l.record.text, "%u records dropped: %127[^\n]", &count, rest) == 2) {
      EXPECT_STREQ(rest, "the monitor could not keep up");
      EXPECT_EQ(l.record.kind, static_cast<uint32_t>(kLogMessageServer));
      EXPECT_EQ(l.source, "(none)");
      dropped += count;
      ++drops;
      continue;
    }
    ASSERT_EQ(l.record.text[0], 'r') << l.record.text;
    const int n = std::atoi(l.record.text + 1);
    EXPECT_GT(n, previous) << "in arrival order";
    previous = n;
    ++kept;
  }
  EXPECT_EQ(previous, 9);
  EXPECT_GE(drops, 1u);
  EXPECT_LE(kept, 4u);
  // With "first" held, r0 to r3 fill the queue and r4 to r9 push out r0 to r5: 6 dropped and r6 to
  // r9 kept, 10 in all. The sum is checked because it must hold however the drops are split over
  // lines.
  EXPECT_EQ(dropped + kept, 10u) << "every record shown or counted";
  // The handling thread's records come in batches; the start line does not.
  const auto inBatch = logger.InBatch();
  ASSERT_EQ(inBatch.size(), logged.size());
  EXPECT_FALSE(inBatch[0]);
  for (size_t i = 1; i < inBatch.size(); ++i)
    EXPECT_TRUE(inBatch[i]) << logged[i].record.text;
}

TEST(PellowitorUDP, TheReceiveBufferGotIsLoggedOnceAtStart) {
  // Must exist before Start, since the line is written while the input starts.
  ScopedCapturedLog log;
  RecordingLogger logger;
  std::unique_ptr<Pellowitor> input(CreatePellowitorUDP(kApp, "localhost", 0));
  ASSERT_TRUE(input->Start(&logger));
  input->Stop();
  size_t lines = 0;
  for (const std::string &line : log.Log().Lines())
    if (line.find("UDP receive buffer: ") != std::string::npos) {
      ++lines;
      // The size asked is fixed at 4 << 20 = 4194304, but the system decides what it grants, so
      // that number is only checked not to be 0.
      EXPECT_NE(line.find(" bytes (" + std::to_string(kMonitorReceiveBuffer) + " asked)"), std::string::npos)
          << line;
      EXPECT_EQ(line.find("UDP receive buffer: 0 bytes"), std::string::npos) << line;
    }
  EXPECT_EQ(lines, 1u);
}

TEST(PellowitorMailslot, LocalSocketWithSocatAndPython) {
  SKIP_WITHOUT_PEER(RunPeer("command -v socat >/dev/null").has_value(), "socat");
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder runtime;
  // Set before the input is created, so that its socket goes into the temporary folder and not
  // into the user's own.
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  // A stale socket file of a monitor that did not stop is replaced.
  ASSERT_TRUE(RunPeer("python3 -c \"import socket,os; os.makedirs('" + runtime.Path() +
                      "pellow', 0o700); socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM).bind('" + runtime.Path() +
                      "pellow/QuillonPro')\"")
                  .has_value());
  RecordingLogger logger;
  std::unique_ptr<Pellowitor> input(CreatePellowitorMailslot(kApp));
  ASSERT_TRUE(input->Start(&logger));
  const std::string path = runtime.Path() + "pellow/QuillonPro";
  struct stat info {};
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  // The mask removes the file type bits. Only the owner may write to the socket or enter its
  // folder.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(stat((runtime.Path() + "pellow").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  ASSERT_TRUE(logger.WaitFor(1));
  EXPECT_EQ(std::string(logger.Logged()[0].record.text), path + " Monitor Created.");

  // Any source is shown, and nothing is answered.
  ASSERT_TRUE(RunPeer(SenderCommand() + " unix " + path + " '12|SomeoneElse|Boiler|from python'").has_value());
  ASSERT_TRUE(logger.WaitFor(2));
  ASSERT_TRUE(RunPeer("printf 'shrt' | socat -u - UNIX-SENDTO:" + path).has_value());
  ASSERT_TRUE(logger.WaitFor(3));
  input->Stop();
  const auto logged = logger.Logged();
  EXPECT_STREQ(logged[1].record.text, "from python");
  EXPECT_STREQ(logged[1].record.source, "SomeoneElse");
  EXPECT_EQ(logged[1].source, "(none)");
  // Four bytes cover exactly the magic, so the kind stays the blank record's 0. The wrong magic
  // does not keep the message out of the log.
  EXPECT_EQ(std::memcmp(&logged[2].record, "shrt", 4), 0);
  EXPECT_EQ(logged[2].record.kind, 0u);
  // stat must fail here: the file is removed on Stop. The text is what a failing test prints.
  EXPECT_NE(stat(path.c_str(), &info), 0) << "the socket file stays after the stop";
}

TEST(PellowitorMailslot, NamesThatAreNoPlainFileNameFail) {
  TempFolder runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path());
  // The empty name and the dots would mean a folder, and a slash could lead out of the monitor's
  // folder, so Start must refuse them all with a single line.
  for (const char *name : {"", ".", "..", "a/b", "../escape"}) {
    RecordingLogger logger;
    std::unique_ptr<Pellowitor> input(CreatePellowitorMailslot(name));
    EXPECT_FALSE(input->Start(&logger)) << name;
    const auto logged = logger.Logged();
    ASSERT_EQ(logged.size(), 1u) << name;
    EXPECT_EQ(std::string(logged[0].record.text).rfind("Error:", 0), 0u) << logged[0].record.text;
    EXPECT_NE(std::string(logged[0].record.text).find(" starting monitor thread."), std::string::npos);
  }
}

TEST(PellowitorMailslot, FolderUnderTmpWithoutRuntimeFolder) {
  const char *old = std::getenv("XDG_RUNTIME_DIR");
  // Copied before unsetenv, because the pointer from getenv may no longer be good afterwards. The
  // variable is set again only if it was there, so later tests find the environment unchanged.
  std::string saved = old ? old : "";
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(LocalMonitorFolder(), "/tmp/pellow-" + std::to_string(getuid()));
  if (old)
    setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
}

} // namespace
