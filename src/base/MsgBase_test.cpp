/*
 * Checks what logging objects and consoles hand to the application message manager. The fixture
 * installs a recording manager before a test and puts the previous one back afterwards; tests then
 * create objects, send messages and compare the copies it kept. Console tests use the same fixture
 * and also look at the printed line, through a temporary file or an overridden Output. The manager
 * is process-wide, so a test that swaps it by hand has to restore it before it ends.
 */
#include "base/ConsoleMsgs.h"
#include "base/MsgBase.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <string>
#include <vector>

namespace {

// Stands in for the real manager: it counts the questions, answers them through a replaceable
// function and keeps what was posted.
class RecordingMgr : public ApplicationMsgMgr {
public:
  bool Accept(uint32_t kind, const char *category) override {
    ++acceptCalls;
    return accept(kind, category);
  }
  // Stores a copy, because the object overwrites the same record with its next message.
  void Post(LogRecord *record) override { posted.push_back(*record); }

  // Wants everything by default, so Create and Destroy records arrive too; tests assign their own
  // filter here.
  std::function<bool(uint32_t, const char *)> accept = [](uint32_t, const char *) { return true; };
  std::vector<LogRecord> posted;
  int acceptCalls = 0;
};

// Objects local to a test body are gone before TearDown runs, so their Destroy records still reach
// manager_.
class MsgBaseTest : public ::testing::Test {
protected:
  void SetUp() override { previous_ = SetApplicationMsgMgr(&manager_); }
  // The exchange also proves that the test left manager_ installed.
  void TearDown() override { EXPECT_EQ(SetApplicationMsgMgr(previous_), &manager_); }

  RecordingMgr manager_;

private:
  ApplicationMsgMgr *previous_ = nullptr;
};

// Builds the same text as PostLifecycle, the object's address in hex within brackets, to match
// Create and Destroy records to their object.
std::string AddressText(const void *object) {
  char text[32];
  std::snprintf(text, sizeof text, "(%llx)", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(object)));
  return text;
}

TEST_F(MsgBaseTest, PostsCreateAndDestroy) {
  std::string address;
  FILETIME before = UtcFileTimeNow();
  {
    MsgBase object("CommDefImpl", 2);
    // Taken while the object lives, since the Destroy record is checked after the scope has ended.
    address = AddressText(&object);
    ASSERT_EQ(manager_.posted.size(), 1u);
  }
  ASSERT_EQ(manager_.posted.size(), 2u);
  const LogRecord &created = manager_.posted[0];
  EXPECT_EQ(created.magic, LogRecord::kMagic);
  EXPECT_EQ(created.kind, kLogCreate);
  EXPECT_STREQ(created.category, "CommDefImpl2");
  EXPECT_EQ(created.text, address);
  EXPECT_STREQ(created.source, "");
  EXPECT_GE(created.time, before);
  const LogRecord &destroyed = manager_.posted[1];
  EXPECT_EQ(destroyed.kind, kLogDestroy);
  EXPECT_STREQ(destroyed.category, "CommDefImpl2");
  EXPECT_EQ(destroyed.text, address);
}

TEST_F(MsgBaseTest, CategoryFromNameAndInstance) {
  struct Case {
    const char *name;
    int instance;
    std::string category;
  } cases[] = {
      {nullptr, -1, ""},
      {"Pump", -1, "Pump"},
      {"Pump", 0, "Pump0"},
      {"Pump", -7, "Pump-7"},
      {nullptr, 3, "3"},
  };
  for (const Case &c : cases) {
    MsgBase object(c.name, c.instance);
    EXPECT_EQ(object.Record().category, c.category);
  }
  // A category holds 31 characters: 40 letters lose 9, and 30 letters followed by 123 keep only
  // the digit 1.
  std::string forty(40, 'n');
  MsgBase longName(forty.c_str());
  EXPECT_EQ(longName.Record().category, std::string(31, 'n'));
  MsgBase longNumbered(std::string(30, 'n').c_str(), 123);
  EXPECT_EQ(longNumbered.Record().category, std::string(30, 'n') + "1");
}

TEST_F(MsgBaseTest, MessagesAndReposts) {
  MsgBase object("Scanner");
  // Drops the Create record so that the first message is at index 0.
  manager_.posted.clear();
  EXPECT_TRUE(object.Msg(kLogW, "port %d: %s", 3, "busy"));
  EXPECT_TRUE(object.RMsg("again %s", "busy"));
  std::string longText(300, 'x');
  object.Msg(kLogErr, "%s", longText.c_str());
  ASSERT_EQ(manager_.posted.size(), 3u);
  EXPECT_EQ(manager_.posted[0].kind, kLogW);
  EXPECT_STREQ(manager_.posted[0].text, "port 3: busy");
  EXPECT_STREQ(manager_.posted[0].category, "Scanner");
  EXPECT_EQ(manager_.posted[1].kind, kLogRMsg);
  EXPECT_STREQ(manager_.posted[1].text, "again busy");
  EXPECT_EQ(std::string(manager_.posted[2].text), std::string(255, 'x'));

  // Copied out, because the next post may make the vector move its records.
  FILETIME stamped = manager_.posted[2].time;
  object.Repost();
  ASSERT_EQ(manager_.posted.size(), 4u);
  EXPECT_EQ(manager_.posted[3].kind, kLogErr);
  EXPECT_EQ(std::string(manager_.posted[3].text), std::string(255, 'x'));
  EXPECT_GE(manager_.posted[3].time, stamped);
}

TEST_F(MsgBaseTest, RefusedMessagesAreNotFormatted) {
  // Refuses one kind everywhere and one category entirely, so both arguments of Accept are
  // exercised.
  manager_.accept = [](uint32_t kind, const char *category) {
    return kind != kLogMsg && std::strcmp(category, "Quiet") != 0;
  };
  MsgBase object("Loud");
  std::string created = object.Record().text;
  manager_.posted.clear();
  manager_.acceptCalls = 0;
  object.Msg(kLogMsg, "%s", "ignored");
  // A refused message costs one question; an accepted one would cost two, in VMsg and again in
  // PostRecord.
  EXPECT_EQ(manager_.acceptCalls, 1);
  EXPECT_TRUE(manager_.posted.empty());
  // The record still holds the address text from construction, which shows that "ignored" was
  // never written to it.
  EXPECT_EQ(object.Record().text, created);

  // Even the Create record of this object is refused, so the list stays empty.
  MsgBase quiet("Quiet");
  quiet.Msg(kLogErr, "x");
  EXPECT_TRUE(manager_.posted.empty());
  object.Msg(kLogErr, "%s", "kept");
  ASSERT_EQ(manager_.posted.size(), 1u);
  EXPECT_STREQ(manager_.posted[0].text, "kept");
}

TEST_F(MsgBaseTest, CopiesLogUnderTheSameCategory) {
  MsgBase original("Device", 4);
  manager_.posted.clear();
  {
    MsgBase copy(original);
    ASSERT_EQ(manager_.posted.size(), 1u);
    EXPECT_EQ(manager_.posted[0].kind, kLogCreate);
    EXPECT_STREQ(manager_.posted[0].category, "Device4");
    // The copy reports its own address, not that of the original.
    EXPECT_EQ(manager_.posted[0].text, AddressText(&copy));
    MsgBase other("Other");
    // Assignment keeps the target's category, so this object goes on logging as "Other".
    other = original;
    EXPECT_STREQ(other.Record().category, "Other");
  }
}

// With only the do-nothing manager installed nothing is posted, and nothing
// is formatted either.
TEST(MsgBaseDefault, DoNothingManagerPostsNothing) {
  // Uses no fixture, so the manager found here is the one installed outside the tests.
  ApplicationMsgMgr *current = GetApplicationMsgMgr();
  ASSERT_NE(dynamic_cast<ApplicationMsgMgrDoNothing *>(current), nullptr);

  // Passes each call on to a do-nothing manager and counts the posts, which that manager by itself
  // would not reveal.
  struct CountingMgr : ApplicationMsgMgr {
    ApplicationMsgMgrDoNothing inner;
    int posts = 0;
    bool Accept(uint32_t kind, const char *category) override { return inner.Accept(kind, category); }
    void Post(LogRecord *record) override {
      ++posts;
      inner.Post(record);
    }
  } counting;
  SetApplicationMsgMgr(&counting);
  {
    MsgBase object("Anything", 1);
    // The constructor writes the address text before it asks the manager, so there is a text to
    // compare even though the record was refused.
    std::string created = object.Record().text;
    object.Msg(kLogErr, "%s", "text");
    object.RMsg("%s", "text");
    object.Repost();
    EXPECT_EQ(object.Record().text, created);
    ConsoleMsgs console("Console");
    console.SetOutput(nullptr, false);
    console.Printf(kConsoleError, "%s", "text");
  }
  EXPECT_EQ(counting.posts, 0);
  EXPECT_EQ(SetApplicationMsgMgr(current), &counting);

  // With a null manager both VMsg and PostRecord return early, so construction, a message and
  // destruction must all pass without a crash.
  SetApplicationMsgMgr(nullptr);
  {
    MsgBase object("NoManager");
    object.Msg(kLogErr, "x");
  }
  // Put back by hand, as no TearDown does it for this test.
  SetApplicationMsgMgr(current);
}

/// Reads what a console wrote to its stream.
class ConsoleCapture {
public:
  // Owns the temporary file, which the destructor closes; a console writing to it must not print
  // after that.
  ConsoleCapture() : file_(std::tmpfile()) {}
  ~ConsoleCapture() { std::fclose(file_); }
  std::FILE *File() { return file_; }
  std::string Text() {
    // Flushing and rewinding are required before a stream that was written can be read from its
    // start.
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    char chunk[512];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, file_)) > 0)
      text.append(chunk, n);
    // Returns to the end so that later output is appended after what was read.
    std::fseek(file_, 0, SEEK_END);
    return text;
  }

private:
  std::FILE *file_;
};

using ConsoleMsgsTest = MsgBaseTest;

TEST_F(ConsoleMsgsTest, ColouredLinesPerKind) {
  // Debug has no log kind of its own here: it is expected as kLogMsg, like Info, and differs in
  // letter and colour.
  struct Case {
    int kind;
    const char *markAndLetter;
    const char *colour;
    uint32_t logKind;
  } cases[] = {
      {kConsoleInfo, " I", "\x1b[92m", kLogMsg},     {kConsoleRInfo, "rI", "\x1b[92m", kLogRMsg},
      {kConsoleWarning, " W", "\x1b[93m", kLogW},    {kConsoleRWarning, "rW", "\x1b[93m", kLogRW},
      {kConsoleError, " E", "\x1b[91m", kLogErr},    {kConsoleDebug, " D", "\x1b[95m", kLogMsg},
      {17, " I", "\x1b[92m", kLogMsg}, // unknown kinds print as Info
  };
  for (const Case &c : cases) {
    ConsoleCapture capture;
    ConsoleMsgs console("Pump");
    console.SetOutput(capture.File(), true);
    manager_.posted.clear();
    std::string line = console.Printf(c.kind, "value %d", 5);
    // The clock part varies, so it is matched by shape; the brackets around the name are escaped
    // to be taken literally.
    EXPECT_TRUE(std::regex_match(line, std::regex(std::string(c.markAndLetter) +
                                                   " (AM|PM) \\d\\d:\\d\\d:\\d\\d\\.\\d{3}\\(Pump\\) value 5")))
        << line;
    // Colour codes and the newline go to the stream alone; the returned line has neither, and the
    // log record holds just the message.
    EXPECT_EQ(capture.Text(), c.colour + line + "\x1b[0m\n");
    ASSERT_EQ(manager_.posted.size(), 1u);
    EXPECT_EQ(manager_.posted[0].kind, c.logKind) << c.kind;
    EXPECT_STREQ(manager_.posted[0].text, "value 5");
    EXPECT_STREQ(manager_.posted[0].category, "Pump");
  }
}

TEST_F(ConsoleMsgsTest, PercentSignsPassUnchanged) {
  ConsoleCapture capture;
  ConsoleMsgs console("Pump");
  console.SetOutput(capture.File(), false);
  manager_.posted.clear();
  // The percent signs sit in an argument, so a second pass through a formatter would garble them.
  std::string line = console.Printf(kConsoleInfo, "%s", "100% sure %d");
  EXPECT_EQ(capture.Text(), line + "\n"); // no colour asked for
  // The expected message is 12 characters long, which skips the clock and name before it.
  EXPECT_EQ(line.substr(line.size() - 12), "100% sure %d");
  ASSERT_EQ(manager_.posted.size(), 1u);
  EXPECT_STREQ(manager_.posted[0].text, "100% sure %d");
}

TEST_F(ConsoleMsgsTest, LongLinesNamesAndOutputOverride) {
  // Collects lines in memory in place of the stream output, along with the kind passed for each.
  struct Capturing : ConsoleMsgs {
    using ConsoleMsgs::ConsoleMsgs;
    void Output(const char *line, int kind) override {
      lines.emplace_back(line);
      kinds.push_back(kind);
    }
    std::vector<std::string> lines;
    std::vector<int> kinds;
  } console("Scanner");
  EXPECT_STREQ(console.Name(), "Scanner");
  console.SetName("Renamed");
  EXPECT_STREQ(console.Name(), "Renamed");
  manager_.posted.clear();
  std::string message(2000, 'm');
  // The two limits are independent: 2000 letters give a line of 1023 characters including its
  // prefix, while the log record keeps 255 letters of the message.
  const char *line = console.Printf(kConsoleWarning, "%s", message.c_str());
  EXPECT_EQ(std::strlen(line), 1023u);
  ASSERT_EQ(console.lines.size(), 1u);
  EXPECT_EQ(console.lines[0], line);
  EXPECT_EQ(console.kinds[0], kConsoleWarning);
  EXPECT_NE(console.lines[0].find("(Renamed) mmm"), std::string::npos);
  ASSERT_EQ(manager_.posted.size(), 1u);
  EXPECT_STREQ(manager_.posted[0].category, "Scanner"); // the category stays
  EXPECT_EQ(std::string(manager_.posted[0].text), std::string(255, 'm'));

  std::string longName(300, 'q');
  // Names have a limit of their own: 300 characters are cut to 255.
  console.SetName(longName.c_str());
  EXPECT_EQ(std::string(console.Name()), std::string(255, 'q'));
}

TEST_F(ConsoleMsgsTest, AppPrintfUsesTheAppConsole) {
  manager_.posted.clear();
  std::string line = AppPrintf(kConsoleDebug, "started %s", "now");
  EXPECT_NE(line.find("(App) started now"), std::string::npos) << line;
  EXPECT_EQ(line.substr(0, 2), " D");
  // The console is made once; later calls only post the message.
  const char *again = AppPrintf(kConsoleInfo, "%s", "again");
  EXPECT_NE(std::string(again).find("(App) again"), std::string::npos);
  // Creating the console can post a record as well, so the checks look at the last record and not
  // at a count.
  ASSERT_FALSE(manager_.posted.empty());
  EXPECT_STREQ(manager_.posted.back().category, "App");
  EXPECT_STREQ(manager_.posted.back().text, "again");
  EXPECT_EQ(manager_.posted.back().kind, kLogMsg);
}

} // namespace
