// The monitor's display rule, its kind and subsystem flags and its log file.
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "pellow/MonitorFilters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Feeds made-up records to MonitorFilters and compares the answer, the display line and the log
// file with what is expected. Record fixes the application name, so that tests vary only kind,
// category and text. Tail drops the leading time, which differs from run to run, before lines are
// compared. Tests that open a log file point the home folder at a fresh temporary one first, so
// each starts with an empty log, and close the file before reading it back.
LogRecord Record(uint32_t kind, const char *category, const char *text) {
  return LogRecord(kind, "QuillonPro", category, text);
}

/// The display line without its time ("hh:mm:ss.mmm ").
std::string Tail(const std::string &line) { return line.size() > 13 ? line.substr(13) : line; }

TEST(MonitorFilters, DisplayRule) {
  struct Case {
    const char *what;
    const char *source; ///< null: the local input or an input's own line
    const char *ipFilter;
    uint32_t kind;
    const char *category;
    const char *msgFilter;
    bool hold;
    bool shown;
    bool logged;
  } cases[] = {
      {"plain", "127.0.0.1", "", kLogMsg, "Boiler", "", false, true, true},
      {"kind off", "127.0.0.1", "", kLogRMsg, "Boiler", "", false, false, false},
      {"kind 0", nullptr, "", kLogEmpty, "Boiler", "", false, false, false},
      {"kind 13", nullptr, "", kLogMax, "Boiler", "", false, false, false},
      {"kind far out", nullptr, "", 0xFFFFFFFFu, "Boiler", "", false, false, false},
      {"ip filter equal", "127.0.0.1", "127.0.0.1", kLogMsg, "Boiler", "", false, true, true},
      {"ip filter differs", "127.0.0.2", "127.0.0.1", kLogMsg, "Boiler", "", false, false, false},
      {"ip filter blank", "127.0.0.2", " ,\t", kLogMsg, "Boiler", "", false, true, true},
      {"ip filter, no source", nullptr, "127.0.0.1", kLogMsg, "Boiler", "", false, true, true},
      {"listed, kind on", "1.2.3.4", "", kLogMsg, "DevRTImpl", "", false, true, true},
      {"listed any case", "1.2.3.4", "", kLogMsg, "devrtimpl", "", false, true, true},
      {"listed, kind off", "1.2.3.4", "", kLogMsg, "commRTDev", "", false, false, false},
      {"listed other case, off", "1.2.3.4", "", kLogMsg, "COMMRTDEV", "", false, false, false},
      {"listed on, kind off globally", "1.2.3.4", "", kLogRMsg, "DevRTImpl", "", false, false, false},
      {"message filter hit", "1.2.3.4", "", kLogMsg, "Boiler", "pump", false, true, true},
      {"message filter, other case", "1.2.3.4", "", kLogMsg, "Boiler", "PUMP", false, false, false},
      {"message filter, kind name", "1.2.3.4", "", kLogMsg, "Boiler", "Msg[Boiler]", false, true, true},
      {"message filter, no source", nullptr, "", kLogMsg, "Boiler", "PUMP", false, true, true},
      {"held", "1.2.3.4", "", kLogMsg, "Boiler", "", true, false, true},
      {"held and filtered", "1.2.3.4", "", kLogRMsg, "Boiler", "", true, false, false},
  };
  // Each row gets its own filters and folder, so a line logged by one row cannot appear in the log
  // of the next.
  for (const Case &c : cases) {
    TempFolder folder;
    ScopedEnv home("QUILLON_HOME", folder.Path());
    MonitorFilters filters;
    // Only this kind is on globally. The rows with kLogRMsg therefore fail even for "DevRTImpl",
    // whose own flags are all on.
    filters.SetGlobal(kLogMsg, true);
    // The first letters set the two entries: "commRTDev" starts with every kind off, "DevRTImpl"
    // with every kind on. "Boiler" is in no entry and follows the global flag alone.
    filters.AddSubsystem("commRTDev");
    filters.AddSubsystem("DevRTImpl");
    filters.SetIpFilter(c.ipFilter);
    filters.SetMsgFilter(c.msgFilter);
    filters.SetHold(c.hold);
    std::string error;
    ASSERT_TRUE(filters.OpenLogFile("log.txt", error)) << error;
    std::string line;
    const bool shown = filters.Display(Record(c.kind, c.category, "the pump started"), c.source, line);
    filters.CloseLogFile();
    EXPECT_EQ(shown, c.shown) << c.what;
    // The expected text has kind name, category and message, as in "Msg[Boiler] the pump started".
    // It is built for hidden rows too but compared only where a line is shown or logged.
    const std::string expected = std::string(LogKindName(c.kind)) + "[" + c.category + "] the pump started";
    if (shown) {
      EXPECT_EQ(Tail(line), expected) << c.what;
    }
    const std::string logged = folder.Read("log.txt");
    // Checked apart from shown, because a held record is logged without being displayed. The file
    // has a line break that the display line lacks.
    if (c.logged) {
      EXPECT_EQ(Tail(logged), expected + "\n") << c.what;
    } else {
      EXPECT_EQ(logged, "") << c.what;
    }
  }
}

TEST(MonitorFilters, LogLinesAreCutTo253Characters) {
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path());
  MonitorFilters filters;
  filters.SetGlobal(kLogErr, true);
  std::string error;
  ASSERT_TRUE(filters.OpenLogFile("log.txt", error));
  std::string line;
  // The 255 characters of text plus time, kind and category are more than a formatted line can
  // hold, so both limits come into play: first 255 for the display, then 253 for the file.
  ASSERT_TRUE(filters.Display(Record(kLogErr, "C", std::string(255, 'x').c_str()), nullptr, line));
  filters.CloseLogFile();
  EXPECT_EQ(line.size(), 255u); // the display line: 255 characters
  const std::string logged = folder.Read("log.txt");
  // 253 characters of the line and its line break.
  EXPECT_EQ(logged.size(), 254u);
  EXPECT_EQ(logged.back(), '\n');
  EXPECT_EQ(logged.substr(0, 253), line.substr(0, 253));
}

TEST(MonitorFilters, SubsystemTableAndFlags) {
  MonitorFilters filters;
  filters.AddSubsystem("Upper");
  filters.AddSubsystem("lower");
  // An empty name has no first character to test and must be accepted all the same.
  filters.AddSubsystem("");
  // Starts at 0 because a capital fills all 13 flags, including the one at place 0 that stands for
  // no listed kind.
  for (uint32_t kind = 0; kind <= 12; ++kind) {
    EXPECT_TRUE(filters.SubsystemFlag("upper", kind)) << kind;
    EXPECT_FALSE(filters.SubsystemFlag("LOWER", kind)) << kind;
  }
  EXPECT_TRUE(filters.SubsystemFlag("unlisted", kLogW));
  // 13 is one past the last index, so it answers false even for an entry with every flag on.
  EXPECT_FALSE(filters.SubsystemFlag("Upper", 13));
  // Adding entries does not count as a change; only flips do.
  EXPECT_FALSE(filters.TakeFiltersChanged());

  // Accepted: the listed category's own flag, else the global one.
  EXPECT_TRUE(filters.Accepted("UPPER", kLogRW));
  EXPECT_FALSE(filters.Accepted("lower", kLogRW));
  // No global flag has been set yet, so an unlisted category is refused until SetGlobal below
  // turns the kind on.
  EXPECT_FALSE(filters.Accepted("unlisted", kLogRW));
  filters.SetGlobal(kLogRW, true);
  EXPECT_TRUE(filters.Accepted("unlisted", kLogRW));
  EXPECT_FALSE(filters.Accepted("unlisted", 0));
  EXPECT_FALSE(filters.Accepted("unlisted", 200));
  EXPECT_FALSE(filters.Accepted("Upper", 200));

  // Flips mark the change, which is taken once.
  EXPECT_TRUE(filters.FlipSubsystem("lower", kLogW));
  EXPECT_TRUE(filters.TakeFiltersChanged());
  EXPECT_FALSE(filters.TakeFiltersChanged());
  // The name is not in the table: the flip first makes an entry with every kind off and then turns
  // on this one, which is why kLogErr stays off below.
  EXPECT_TRUE(filters.FlipSubsystem("new one", kLogW));
  EXPECT_TRUE(filters.HasSubsystem("NEW ONE"));
  EXPECT_TRUE(filters.SubsystemFlag("new one", kLogW));
  EXPECT_FALSE(filters.SubsystemFlag("new one", kLogErr));
  // SetGlobal turned this kind on above, so the flip answers false for its new value. The change
  // is still marked, as the next check shows.
  EXPECT_FALSE(filters.FlipGlobal(kLogRW));
  EXPECT_TRUE(filters.TakeFiltersChanged());
  // Here false means that the kind is outside 1-12 and nothing was flipped, so the last check
  // finds no change.
  EXPECT_FALSE(filters.FlipGlobal(0));
  EXPECT_FALSE(filters.FlipGlobal(13));
  EXPECT_FALSE(filters.TakeFiltersChanged());

  // Added again, an entry starts over.
  filters.AddSubsystem("LOWER");
  EXPECT_TRUE(filters.SubsystemFlag("lower", kLogW));
  filters.ClearSubsystems();
  EXPECT_FALSE(filters.HasSubsystem("Upper"));
}

TEST(MonitorFilters, LogFileThatCannotBeOpened) {
  TempFolder folder;
  ScopedEnv home("QUILLON_HOME", folder.Path());
  MonitorFilters filters;
  filters.SetGlobal(kLogMsg, true);
  std::string error;
  // Writing a file inside "sub" makes it a folder, and a folder cannot be opened for appending.
  folder.Write("sub/file", "");
  EXPECT_FALSE(filters.OpenLogFile("sub", error)); // a folder
  EXPECT_NE(error.find("sub"), std::string::npos) << error;
  EXPECT_FALSE(filters.LogFileOn());
  std::string line;
  // Display does not depend on the log: with no file open the record skips the write and is still
  // shown.
  EXPECT_TRUE(filters.Display(Record(kLogMsg, "C", "still shown"), nullptr, line));
  // An absolute name is taken as it is.
  ASSERT_TRUE(filters.OpenLogFile(folder / "abs.txt", error));
  EXPECT_TRUE(filters.LogFileOn());
  EXPECT_TRUE(filters.Display(Record(kLogMsg, "C", "kept"), nullptr, line));
  filters.CloseLogFile();
  // The record shown while no file was open is not looked for; only the one displayed after the
  // successful open must be in the file.
  EXPECT_NE(folder.Read("abs.txt").find("kept"), std::string::npos);
}

} // namespace
