// The monitor's configuration: the keys as start-up reads them, and where
// the text comes from (a named file, the data folder's file, the built-in
// text, the command line).
#include "base/LogNameMgr.h"
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "pellow/MonitorConfig.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>

namespace {

/// The program's built-in configuration (RCDATA 106).
std::string BuiltIn() {
  std::ifstream in(QUILLON_SOURCE_DIR "/resources/pellow/pellow_config.txt", std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads the keys straight from a text, without the choice of source in LoadMonitorConfig. The
// config is returned even when reading fails, so a test that cares must pass ok.
MonitorConfig Read(const std::string &text, bool *ok = nullptr) {
  std::unique_ptr<LogNameMgr> names(CreateLogNameMgrFromText(text.c_str()));
  MonitorConfig config;
  const bool read = ReadMonitorConfig(*names, config);
  if (ok)
    *ok = read;
  return config;
}

// Each row adds at most one line to a valid application name, so a wrong flag points to that line.
// Transport is compared without regard to case and LogFile exactly, and both as whole values:
// "UDP2" and "ONE" leave their flags off.
TEST(MonitorConfig, KeyReadings) {
  struct Case {
    const char *lines;
    bool udp;
    bool logFile;
  } cases[] = {
      {"Transport=UDP\n", true, false},       {"Transport=udp\n", true, false},
      {"Transport=Udp\n", true, false},       {"Transport=TCP\n", false, false},
      {"Transport=UDP2\n", false, false},     {"", false, false},
      {"LogFile=ON\n", false, true},          {"LogFile=on\n", false, false},
      {"LogFile=ONE\n", false, false},        {"LogFile=TRUE\n", false, false},
  };
  for (const Case &c : cases) {
    bool ok = false;
    const MonitorConfig config = Read(std::string("ApplicationName=App\n") + c.lines, &ok);
    ASSERT_TRUE(ok) << c.lines;
    EXPECT_EQ(config.udp, c.udp) << c.lines;
    EXPECT_EQ(config.logFileOn, c.logFile) << c.lines;
  }
}

TEST(MonitorConfig, SubsystemsClassesAndTexts) {
  const MonitorConfig config =
      Read("ApplicationName=App\nSubSystems=CommRTDev=OFF,devRTImpl=ON,Plain,lower\nClasses=Msg,REP W,Err\n"
           "Hostname=box\nPort=1234\nLogFileName=  \n");
  // "CommRTDev=OFF" loses four characters and gets a small first letter, "devRTImpl=ON" loses
  // three and gets a capital. Names without an ending keep the case they came with.
  EXPECT_EQ(config.subsystems, (std::vector<std::string>{"commRTDev", "DevRTImpl", "Plain", "lower"}));
  // The class "REP W" keeps its inner blank, so the list must be split at the commas and not at
  // blanks.
  EXPECT_EQ(config.classes, (std::vector<std::string>{"Msg", "REP W", "Err"}));
  EXPECT_EQ(config.hostName, "box");
  EXPECT_EQ(config.port, 1234);
  EXPECT_EQ(config.logFileName, "log.txt"); // a blank name keeps the default

  // Each value is longer than its limit: 300 characters are cut to 255 for the two names, and 600
  // to 511 for the host.
  const MonitorConfig longOnes = Read("ApplicationName=" + std::string(300, 'a') + "\nLogFileName=" +
                                      std::string(300, 'f') + "\nHostname=" + std::string(600, 'h') + "\n");
  EXPECT_EQ(longOnes.applicationName.size(), 255u);
  EXPECT_EQ(longOnes.logFileName.size(), 255u);
  EXPECT_EQ(longOnes.hostName.size(), 511u);
}

// The three texts stand for a missing key, an empty value and a value of only blanks and a comma.
// ok starts as true, so the check passes only if the reading itself answered false.
TEST(MonitorConfig, NoApplicationNameEndsTheProgram) {
  for (const char *text : {"Transport=UDP\n", "ApplicationName=\n", "ApplicationName= ,\n"}) {
    bool ok = true;
    Read(text, &ok);
    EXPECT_FALSE(ok) << text;
  }
}

TEST(MonitorConfig, BuiltInTextWithoutAFile) {
  MonitorConfig config;
  // Starts non-empty to show that the load clears it when no file was read.
  std::string used = "x";
  ASSERT_TRUE(LoadMonitorConfig("", BuiltIn().c_str(), config, &used));
  EXPECT_EQ(used, "");
  EXPECT_TRUE(config.udp);
  EXPECT_EQ(config.port, 9901);
  EXPECT_EQ(config.applicationName, "QuillonPro");
  EXPECT_TRUE(config.logFileOn);
  EXPECT_EQ(config.logFileName, "log.txt");
  EXPECT_EQ(config.subsystems.size(), 18u);
  EXPECT_EQ(config.classes.size(), 12u);
}

TEST(MonitorConfig, WhereTheTextComesFrom) {
  TempFolder folder;
  // The data folder must lead to the temporary folder before the first load, as LoadMonitorConfig
  // looks there whenever the command line is blank.
  ScopedEnv home("QUILLON_HOME", folder.Path());
  SetProgramName("pellow");
  const std::string builtIn = "ApplicationName=BuiltIn\n";
  MonitorConfig config;
  std::string used;

  // The data folder's file, when the command line is blank.
  folder.Write("pellow_config.txt", "ApplicationName=FromData\nTransport=UDP\n");
  ASSERT_TRUE(LoadMonitorConfig("  ", builtIn.c_str(), config, &used));
  EXPECT_EQ(config.applicationName, "FromData");
  EXPECT_EQ(used, DataFolder() + "pellow_config.txt");

  // A named file; an unreadable one falls back to the built-in text.
  folder.Write("other.txt", "ApplicationName=Named\n");
  ASSERT_TRUE(LoadMonitorConfig((folder / "other.txt").c_str(), builtIn.c_str(), config, &used));
  EXPECT_EQ(config.applicationName, "Named");
  // The path is not blank, so the data folder's file is not tried, although it exists: the result
  // is "BuiltIn" and not "FromData".
  ASSERT_TRUE(LoadMonitorConfig((folder / "missing.txt").c_str(), builtIn.c_str(), config, &used));
  EXPECT_EQ(config.applicationName, "BuiltIn");
  EXPECT_EQ(used, "");

  // A named file without the name ends the program even with a built-in text.
  folder.Write("noname.txt", "Transport=UDP\n");
  EXPECT_FALSE(LoadMonitorConfig((folder / "noname.txt").c_str(), builtIn.c_str(), config));

  // Neither: the command line's tokens, the rest at the defaults (local input).
  ASSERT_TRUE(LoadMonitorConfig("Plant, CommRTDev\tdevRTImpl", nullptr, config));
  // The text is first tried as a file name; with no such file and a null built-in text it is split
  // at the comma, blanks and tab. The first token is the application and the others are
  // subsystems, with their case unchanged.
  EXPECT_EQ(config.applicationName, "Plant");
  EXPECT_EQ(config.subsystems, (std::vector<std::string>{"CommRTDev", "devRTImpl"}));
  EXPECT_FALSE(config.udp);
  EXPECT_EQ(config.port, 0);
  // A command line of only separators counts as blank and leads back to the data folder's file, so
  // that file must be gone or the load would succeed with "FromData".
  std::remove((folder / "pellow_config.txt").c_str());
  EXPECT_FALSE(LoadMonitorConfig(" ,\t", nullptr, config));
}

} // namespace
