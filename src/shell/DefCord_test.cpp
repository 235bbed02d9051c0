// DefCord values: the empty one, the parent, equality and the page nodes.
#include "shell/DefCord.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using projecttree::CordOf;

TEST(DefCordTest, EmptyAndFromCord) {
  const DefCord empty;
  EXPECT_EQ(empty.GetLevel(), kDefCordNone);
  EXPECT_TRUE(empty.GetCord().IsEmpty());
  EXPECT_STREQ(empty.GetName(), "");
  EXPECT_TRUE(empty.IsEmpty());

  // The name belongs to page nodes; a device is identified by its Cord alone, so GetName stays
  // empty.
  const DefCord device(CordOf("Plant", "bus", 5));
  EXPECT_EQ(device.GetLevel(), kDefCordDevice);
  EXPECT_TRUE(device.GetCord().Equals(CordOf("Plant", "bus", 5)));
  EXPECT_STREQ(device.GetName(), "");

  for (const DefCord &d : {LevelDefCord(kDefCordPagesFolder), MakePageDefCord("Lobby")})
    EXPECT_TRUE(d.GetCord().IsEmpty()) << d.GetLevel();
  EXPECT_EQ(MakePageDefCord("Lobby").GetLevel(), kDefCordPage);
  EXPECT_STREQ(MakePageDefCord("Lobby").GetName(), "Lobby");
  // A null name is taken as the empty one.
  EXPECT_STREQ(MakePageDefCord(nullptr).GetName(), "");
  // Names are cut to 255 characters, here from 300. The std::string makes this a comparison of
  // contents and not of pointers.
  EXPECT_EQ(std::string(MakePageDefCord(std::string(300, 'p').c_str()).GetName()), std::string(255, 'p'));
}

TEST(DefCordTest, Parent) {
  const DefCord device(CordOf("Plant", "bus", 5));
  const DefCord comm = device.Parent();
  EXPECT_EQ(comm.GetLevel(), kDefCordComm);
  EXPECT_TRUE(comm.GetCord().Equals(CordOf("Plant", "bus")));
  // Parent shortens the Cord along with the level, so the result equals a DefCord made directly
  // from the shorter Cord.
  EXPECT_EQ(comm, DefCord(CordOf("Plant", "bus")));
  EXPECT_EQ(comm.Parent(), DefCord(CordOf("Plant")));
  EXPECT_EQ(comm.Parent().Parent(), DefCord());
  // The empty DefCord is its own parent, so a walk upwards must stop on IsEmpty and not wait for a
  // change.
  EXPECT_EQ(DefCord().Parent(), DefCord());
  // Levels 5 and 6 step down like the others, keeping the empty Cord and the name.
  const DefCord up = MakePageDefCord("Lobby").Parent();
  EXPECT_EQ(up.GetLevel(), kDefCordPagesFolder);
  // Because the name stays, this parent is not equal to the plain folder node; the Equality test
  // has that case.
  EXPECT_STREQ(up.GetName(), "Lobby");
  EXPECT_TRUE(up.GetCord().IsEmpty());
  EXPECT_EQ(LevelDefCord(kDefCordPagesFolder).Parent(), LevelDefCord(kDefCordBlock));
  // A level below zero has no step down: the result is the empty DefCord, and the name is dropped.
  EXPECT_EQ(DefCord(-3, "x").Parent(), DefCord());
}

TEST(DefCordTest, Equality) {
  Cord stamped = CordOf("Plant", "bus", 5);
  stamped.DeviceStamps().SetFirst(42);
  // Sets the parts of a Cord that equality leaves out, on a Cord otherwise equal to that of the
  // device.
  stamped.SetBlockIndex(7);
  struct Case {
    const char *what;
    DefCord a, b;
    bool equal;
  };
  // An empty page name and the folder differ in nothing but the level, so the level has to be
  // compared too.
  const Case cases[] = {
      {"empty", DefCord(), DefCord(), true},
      {"same device", DefCord(CordOf("Plant", "bus", 5)), DefCord(CordOf("Plant", "bus", 5)), true},
      {"stamps and block index are not compared", DefCord(stamped), DefCord(CordOf("Plant", "bus", 5)), true},
      {"other address", DefCord(CordOf("Plant", "bus", 5)), DefCord(CordOf("Plant", "bus", 6)), false},
      {"comm name case", DefCord(CordOf("Plant", "bus")), DefCord(CordOf("Plant", "Bus")), false},
      {"controller name case", DefCord(CordOf("Plant")), DefCord(CordOf("plant")), false},
      {"pages", MakePageDefCord("Lobby"), MakePageDefCord("Lobby"), true},
      {"page names differing in case", MakePageDefCord("Lobby"), MakePageDefCord("lobby"), false},
      {"page and folder", MakePageDefCord(""), LevelDefCord(kDefCordPagesFolder), false},
      {"folder and root", LevelDefCord(kDefCordPagesFolder), DefCord(), false},
      {"level 5 with a name", DefCord(kDefCordPagesFolder, "x"), LevelDefCord(kDefCordPagesFolder), false},
  };
  for (const Case &c : cases) {
    // Both orders and != are checked, so that the operators cannot disagree.
    EXPECT_EQ(c.a == c.b, c.equal) << c.what;
    EXPECT_EQ(c.b == c.a, c.equal) << c.what;
    EXPECT_EQ(c.a != c.b, !c.equal) << c.what;
  }
}

} // namespace
