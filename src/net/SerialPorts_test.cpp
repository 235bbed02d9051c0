/*
 * Checks how port names resolve to device paths and which ports are listed. A pty pair supplies
 * real devices for mapped names, and a temporary folder stands in for /dev. Mappings last for the
 * whole process, so the test that sets them also removes them.
 */
#include "net/SerialPorts.h"

#include "base/NameList.h"
#include "net/SerialTestPeers.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace serialtest;

std::string PathOf(const char *name) {
  char path[256];
  return CommPortDevicePath(name, path, sizeof path);
}

std::vector<std::string> Names(const NameList *list) {
  std::vector<std::string> names;
  for (int i = 0; i < list->Count(); ++i)
    names.emplace_back(list->Name(i));
  return names;
}

TEST(SerialPorts, NamesBecomeDevicePaths) {
  struct Case {
    const char *name, *path;
  };
  for (Case c : {Case{"COM1", "/dev/ttyS0"}, Case{"com10", "/dev/ttyS9"}, Case{"\\\\.\\COM3", "/dev/ttyS2"},
                 Case{"ttyUSB0", "/dev/ttyUSB0"}, Case{"/dev/pts/3", "/dev/pts/3"}, Case{"COM0", "/dev/COM0"},
                 Case{"COMX", "/dev/COMX"}, Case{"", "/dev/"}, Case{nullptr, "/dev/"}})
    EXPECT_EQ(PathOf(c.name), c.path) << (c.name ? c.name : "null");
  char small[8];
  // Size 8 leaves room for 7 characters and the closing zero.
  EXPECT_STREQ(CommPortDevicePath("ttyUSB12", small, sizeof small), "/dev/tt");
}

TEST(SerialPorts, MappedNamesComeFirstAndAreListedWhileTheirDeviceExists) {
  PtyPair pair;
  ASSERT_TRUE(pair.Ready());
  SetCommPortPath("COM7", pair.A().c_str());
  EXPECT_EQ(PathOf("com7"), pair.A()) << "names compare without regard to case";
  SetCommPortPath("COM8", (pair.Dir() + "/absent").c_str());

  TempDir dev;
  // Plain files pass as devices here. The names tty0, ttyS, console and ttyX1 must be left out:
  // ttyS has nothing after its prefix, the others match no prefix.
  for (const char *name : {"ttyS0", "ttyS10", "ttyS2", "ttyUSB0", "ttyACM1", "tty0", "ttyS", "console", "ttyX1"})
    std::fclose(std::fopen((dev.Path() + "/" + name).c_str(), "w"));
  std::unique_ptr<NameList> list(ListSerialPorts(dev.Path().c_str()));
  const std::string d = dev.Path();
  EXPECT_EQ(Names(list.get()), (std::vector<std::string>{"COM7", d + "/ttyACM1", d + "/ttyS0", d + "/ttyS2",
                                                         d + "/ttyS10", d + "/ttyUSB0"}));

  // The environment maps names too; names given here win.
  setenv("QUILLON_SERIAL_PORTS", ("COM7=/nowhere;COM21=" + pair.B() + ";junk").c_str(), 1);
  // The changed variable is noticed at the next lookup, and "junk" is dropped for want of an '='.
  EXPECT_EQ(PathOf("COM21"), pair.B());
  EXPECT_EQ(PathOf("COM7"), pair.A());
  list.reset(ListSerialPorts(dev.Path().c_str()));
  EXPECT_EQ(Names(list.get())[0], "COM7");
  EXPECT_EQ(Names(list.get())[1], "COM21");
  unsetenv("QUILLON_SERIAL_PORTS");
  // With the variable gone its mappings go too, and the COMn rule applies again: 21 - 1 = 20.
  EXPECT_EQ(PathOf("COM21"), "/dev/ttyS20");

  SetCommPortPath("COM7", nullptr);
  SetCommPortPath("COM8", "");
  EXPECT_EQ(PathOf("COM7"), "/dev/ttyS6");
  list.reset(ListSerialPorts(dev.Path().c_str()));
  // What remains are the five matching files of the folder.
  EXPECT_EQ(list->Count(), 5);
}

TEST(SerialPorts, TheSystemListHoldsOnlySerialDevices) {
  std::unique_ptr<NameList> list(ListSerialPorts());
  // An empty list passes, so a machine without serial ports does too.
  for (const std::string &name : Names(list.get()))
    EXPECT_TRUE(name.rfind("/dev/ttyS", 0) == 0 || name.rfind("/dev/ttyUSB", 0) == 0 ||
                name.rfind("/dev/ttyACM", 0) == 0)
        << name;
}

} // namespace
