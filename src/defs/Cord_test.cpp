/*
 * Checks a definition address of up to four levels (controller, comm, device address, block) by
 * building it, printing it, comparing it, cutting it to fewer levels and sending it through its
 * stored record. The level is kept apart from the fields, so a cut address can still hold deeper
 * names that comparison passes over. Record tests look at raw bytes at fixed offsets, then read
 * them back. The closing test covers the change stamps such an address carries.
 */
#include "defs/Cord.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/RecordBytes_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Sets the names before the index, because Set puts the block index back to -1 and would undo an
// index given first.
Cord Make(const char *controller, const char *comm, int32_t address, const char *block, int32_t index = -1) {
  Cord c;
  c.Set(controller, comm, address, block);
  c.SetBlockIndex(index);
  return c;
}

std::string Hex(const std::vector<uint8_t> &bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

TEST(Cord, SetFillsFromTheLeftAndStopsAtTheFirstGap) {
  struct Case {
    const char *controller, *comm;
    int32_t address;
    const char *block;
    int32_t level;
  };
  const Case cases[] = {
      {"A", "c1", 3, "AI1", 4}, {"A", "c1", 0, "AI1", 2}, // address 0 ends the filling
      {"A", nullptr, 3, "AI1", 1}, {"A", "c1", 3, nullptr, 3},
      {nullptr, "c1", 3, "AI1", 0},
  };
  for (const auto &c : cases) {
    Cord cord = Make(c.controller, c.comm, c.address, c.block, 7);
    // The cord already has index 7 from Make; this second Set has to bring it back to -1.
    cord.Set(c.controller, c.comm, c.address, c.block);
    EXPECT_EQ(cord.GetLevel(), c.level) << c.controller << "/" << (c.comm ? c.comm : "-") << "/" << c.address;
    EXPECT_EQ(cord.GetBlockIndex(), -1);
    // Below level 3 no address was taken: the case with address 0 stops at level 2 and reads back
    // -1, not 0.
    if (c.level < 3) {
      EXPECT_EQ(cord.GetDevAddr(), -1);
    }
  }

  Cord withStamps;
  withStamps.SetController("Main", DefStamps(11, 22));
  EXPECT_EQ(withStamps.GetLevel(), 1);
  EXPECT_EQ(withStamps.ControllerStamps(), DefStamps(11, 22));
  withStamps.Set("Main", nullptr, 0, nullptr);
  EXPECT_EQ(withStamps.ControllerStamps(), DefStamps());
}

// The name fields take 48 bytes in the record, so 47 characters and a terminator fit; the other 13
// of the 60 are dropped.
TEST(Cord, NamesAreCutTo47) {
  const std::string sixty(60, 'q');
  Cord c = Make(sixty.c_str(), sixty.c_str(), 1, sixty.c_str());
  EXPECT_EQ(std::string(c.GetControllerName()), sixty.substr(0, 47));
  EXPECT_EQ(std::string(c.GetCommName()), sixty.substr(0, 47));
  EXPECT_EQ(std::string(c.GetBlockName()), sixty.substr(0, 47));
}

TEST(Cord, TextForms) {
  EXPECT_STREQ(Make("Main", "COM1", 3, "AI1", 0).ToText(), "Main.COM1.DevAddr(3).Blk(AI1)");
  EXPECT_STREQ(Make("Main", "COM1", 3, "AI1", 5).ToText(), "Main.COM1.DevAddr(3).Blk(5)");
  Cord c = Make("Main", "COM1", 3, "AI1");
  EXPECT_STREQ(c.Text(2), "Main.COM1");
  EXPECT_STREQ(c.Text(1), "Main");
  EXPECT_STREQ(c.Text(0), "");
  // Has to stay directly before Text(9), which returns what this call left in the cache.
  EXPECT_STREQ(c.Text(3), "Main.COM1.DevAddr(3)");
  EXPECT_STREQ(c.Text(9), "Main.COM1.DevAddr(3)"); // above 4: the cache as it is
  EXPECT_STREQ(Cord().ToText(), "");

  const std::string name(47, 'n');
  // The two names and their dot take 95 characters and .DevAddr(-2000000000) another 21, so 116
  // are used before the block part begins; the text has to stop at 123.
  Cord full = Make(name.c_str(), name.c_str(), -2000000000, name.c_str());
  EXPECT_EQ(std::strlen(full.ToText()), 123u);

  char path[64];
  Cord internal = Make("Main", "InternalComm", 3, "AI1");
  // The last argument is the level the path starts from: 1 gives the whole path, 4 the block
  // alone. A comm named InternalComm appears under its controller's name, hence Main twice. The
  // match is case-sensitive, so internalcomm below stays as it is.
  EXPECT_STREQ(internal.PathText(path, sizeof path, 1), "Main.Main.Dev(3).AI1");
  EXPECT_STREQ(internal.PathText(path, sizeof path, 2), "Main.Dev(3).AI1");
  EXPECT_STREQ(internal.PathText(path, sizeof path, 4), "AI1");
  EXPECT_STREQ(Make("Main", "internalcomm", 3, "AI1").PathText(path, sizeof path, 1), "Main.internalcomm.Dev(3).AI1");
  EXPECT_STREQ(internal.PathText(path, sizeof path, 0), "");
  EXPECT_STREQ(internal.PathText(path, sizeof path, 5), "");
  EXPECT_STREQ(Make("Main", "COM1", 3, nullptr).PathText(path, sizeof path, 1), "");
  char small[8];
  // Eight bytes hold seven characters and the terminator.
  EXPECT_STREQ(internal.PathText(small, sizeof small, 1), "Main.Ma");
}

TEST(Cord, EqualityAndParents) {
  EXPECT_TRUE(Make("A", "c", 3, "AI1", 1).Equals(Make("A", "c", 3, "AI1", 2))); // index not compared
  EXPECT_FALSE(Make("A", "c", 3, "AI1").Equals(Make("A", "c", 3, "ai1")));    // case-sensitive
  EXPECT_FALSE(Make("A", "c", 3, "AI1").Equals(Make("A", "c", 3, nullptr)));  // levels differ
  EXPECT_TRUE(Cord().Equals(Cord()));
  Cord stale = Make("A", "c", 3, "AI1");
  EXPECT_TRUE(Cord::Truncate(stale, 2).Equals(Make("A", "c", 0, nullptr))); // deeper fields ignored
  EXPECT_TRUE(Make("A", "c", 3, "X").NotEquals(Make("A", "c", 4, "X")));

  Cord block = Make("A", "c", 3, "AI1");
  block.DeviceStamps() = DefStamps(1, 2);
  // Parent lowers the level but leaves the device stamps and even the block name in place, so go
  // by GetLevel, not by whether a name is filled.
  Cord device = block.Parent();
  EXPECT_EQ(device.GetLevel(), 3);
  EXPECT_EQ(device.DeviceStamps(), DefStamps(1, 2));
  EXPECT_STREQ(device.GetBlockName(), "AI1");
  // Level 0 has no parent. Equals could pass on the levels alone, so the address is checked too:
  // it must be -1, not the 3 that block held.
  EXPECT_TRUE(Cord::Truncate(block, 0).Parent().Equals(Cord()));
  EXPECT_EQ(Cord::Truncate(block, 0).Parent().GetDevAddr(), -1);
}

TEST(Cord, CommonLevels) {
  Cord a1 = Make("Main", "COM1", 3, "AI1"), a2 = Make("Main", "COM1", 3, "AI2");
  Cord other = Make("Main", "COM1", 4, "AI1"), comm = Make("Main", "COM2", 3, "AI1");
  Cord remote = Make("Far", "COM1", 3, "AI1");
  // The answer is the level of the first part that differs: 1 for the controller, 2 for the comm,
  // 3 for the address, otherwise 4. Block names do not count, so a1 and a2 give 4.
  EXPECT_EQ(CommonCordLevel({}), 4);
  EXPECT_EQ(CommonCordLevel({a1}), 4);
  EXPECT_EQ(CommonCordLevel({a1, a2}), 4);
  EXPECT_EQ(CommonCordLevel({a1, other}), 3);
  EXPECT_EQ(CommonCordLevel({a1, a2, comm}), 2);
  EXPECT_EQ(CommonCordLevel({a1, remote, a2}), 1);
  // A shallower address caps the answer at its own level: 2 here, although the deeper fields still
  // match, and 0 for an empty one.
  EXPECT_EQ(CommonLevel(a1, Cord::Truncate(a1, 2)), 2);
  EXPECT_EQ(CommonLevel(a1, Cord()), 0);
  EXPECT_EQ(CommonLevel(Cord::Truncate(a1, 1000000000), Cord::Truncate(a2, 1000000000)), 4);
}

TEST(Cord, FromPointPath) {
  // The address arrives as text: "12" is read as 12, and "x", which has no digits, becomes 0. The
  // second device stamp starts at -1, where a cord filled by Set has 0.
  Cord c = Cord::FromPointPath(4, "Main", "COM1", "12", "AI1");
  EXPECT_TRUE(c.Equals(Make("Main", "COM1", 12, "AI1")));
  EXPECT_EQ(c.DeviceStamps().Second(), -1);
  EXPECT_EQ(c.DeviceStamps().First(), 0);
  EXPECT_EQ(Cord::FromPointPath(3, "M", "C", "x", nullptr).GetDevAddr(), 0);
}

TEST(Cord, RecordLayoutAndRoundTrip) {
  Cord c = Make("Main", "COM1", 7, "PID3", 9);
  // Each stamp is one byte repeated eight times, so a single byte at its offset tells which stamp
  // lies there.
  c.DeviceStamps() = DefStamps(0x0101010101010101, 0x0202020202020202);
  c.CommStamps() = DefStamps(0x0303030303030303, 0x0404040404040404);
  c.ControllerStamps() = DefStamps(0x0505050505050505, 0x0606060606060606);
  auto bytes = RecordBytes([&](pStreamW &w) { c.Write(w); });
  // Twelve bytes come before the record, then its 12-byte header (type, version, length), then the
  // body: 4 level + 48 block + 4 index + 4 address + 48 comm + 48 controller + 6 stamps of 8 =
  // 204.
  ASSERT_EQ(bytes.size(), 12u + 12u + 204u);
  const uint8_t *body = bytes.data() + 24;
  int32_t v;
  std::memcpy(&v, bytes.data() + 12, 4);
  EXPECT_EQ(v, 3004);
  std::memcpy(&v, bytes.data() + 20, 4);
  EXPECT_EQ(v, 204);
  std::memcpy(&v, body, 4);
  EXPECT_EQ(v, 4);
  EXPECT_STREQ(reinterpret_cast<const char *>(body + 4), "PID3");
  std::memcpy(&v, body + 52, 4);
  EXPECT_EQ(v, 9);
  std::memcpy(&v, body + 56, 4);
  EXPECT_EQ(v, 7);
  EXPECT_STREQ(reinterpret_cast<const char *>(body + 60), "COM1");
  EXPECT_STREQ(reinterpret_cast<const char *>(body + 108), "Main");
  const uint8_t order[] = {1, 2, 3, 4, 6, 5}; // controller stamps second before first
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(body[156 + 8 * i], order[i]) << i;

  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  Cord back;
  back.Read(top);
  EXPECT_TRUE(back.Equals(c));
  EXPECT_EQ(back.GetBlockIndex(), 9);
  EXPECT_EQ(back.DeviceStamps(), c.DeviceStamps());
  EXPECT_EQ(back.CommStamps(), c.CommStamps());
  EXPECT_EQ(back.ControllerStamps(), c.ControllerStamps());
}

TEST(Cord, PythonStructReadsTheRecord) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  Cord c = Make("Main", "InternalComm", 254, "FX12", 3);
  c.CommStamps() = DefStamps(-5, 133500000000000000);
  c.ControllerStamps() = DefStamps(1, 2);
  auto bytes = RecordBytes([&](pStreamW &w) { c.Write(w); });
  // Skips the 12 leading bytes, then unpacks header and body without padding. Values print in
  // stored order, so the controller stamps 1 and 2 come out as 2 1; the -5 shows that stamps are
  // signed.
  auto out = RunPeer("python3 -c \"import struct,sys; b=bytes.fromhex(sys.argv[1])[12:]; "
                     "t,v,n=struct.unpack_from('<IIi',b); f=struct.unpack_from('<i48sii48s48sqqqqqq',b,12); "
                     "s=lambda x:x.split(b'\\\\0')[0].decode(); "
                     "print(t,v,n,f[0],s(f[1]),f[2],f[3],s(f[4]),s(f[5]),*f[6:])\" " +
                     Hex(bytes));
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, "3004 102 204 4 FX12 3 254 InternalComm Main 0 0 -5 133500000000000000 2 1\n");
}

TEST(Cord, OlderAndShortRecords) {
  // Version 101 has no block name: the index follows the level directly and
  // the block name keeps the value it had.
  auto v101 = RecordBytes([](pStreamW &w) {
    pStreamWChild r(w, Cord::kRecordType, 101);
    r.PutInt32(3);
    r.PutInt32(-1);
    r.PutInt32(12);
    char name[48] = "COM2";
    r.Write(name, 48);
    std::memcpy(name, "Main", 5);
    r.Write(name, 48);
  });
  Cord c = Make("X", "Y", 1, "Kept");
  c.CommStamps() = DefStamps(9, 9);
  pStreamReader top(v101.data(), static_cast<int32_t>(v101.size()));
  c.Read(top);
  EXPECT_EQ(c.GetLevel(), 3);
  EXPECT_EQ(c.GetDevAddr(), 12);
  EXPECT_STREQ(c.GetCommName(), "COM2");
  EXPECT_STREQ(c.GetControllerName(), "Main");
  EXPECT_STREQ(c.GetBlockName(), "Kept");
  EXPECT_EQ(c.CommStamps(), DefStamps()); // cleared, none stored

  // Raw names without a terminator end inside their field.
  auto unterminated = RecordBytes([](pStreamW &w) {
    pStreamWChild r(w, Cord::kRecordType, 102);
    // All 48 bytes are filled, so no zero byte ends the name; reading has to give up the last
    // character for the terminator.
    std::vector<char> full(48, 'z');
    r.PutInt32(4);
    r.Write(full.data(), 48);
    r.PutInt32(0);
    r.PutInt32(1);
    r.Write(full.data(), 48);
    r.Write(full.data(), 48);
  });
  pStreamReader top2(unterminated.data(), static_cast<int32_t>(unterminated.size()));
  Cord z;
  z.Read(top2);
  EXPECT_EQ(std::string(z.GetBlockName()), std::string(47, 'z'));
  EXPECT_EQ(std::string(z.GetCommName()), std::string(47, 'z'));
  EXPECT_EQ(std::string(z.GetControllerName()), std::string(47, 'z'));
  char path[200];
  // Three names of 47, two dots and the 7 characters of .Dev(1) make 150.
  EXPECT_EQ(std::strlen(z.PathText(path, sizeof path, 1)), 47u * 3 + 2 + 7);

  // No record at all: only the stamps change.
  auto empty = RecordBytes([](pStreamW &) {});
  pStreamReader top3(empty.data(), static_cast<int32_t>(empty.size()));
  Cord kept = Make("A", "b", 2, "C");
  kept.DeviceStamps() = DefStamps(1, 1);
  kept.Read(top3);
  EXPECT_TRUE(kept.Equals(Make("A", "b", 2, "C")));
  EXPECT_EQ(kept.DeviceStamps(), DefStamps());
}

TEST(DefStamps, ChangeFlagsMoveTheirStamps) {
  struct Case {
    int32_t flags;
    bool runModeTwo;
    int64_t commFirst, commSecond, ctrlFirst, ctrlSecond;
  };
  // A 7 marks a stamp that moves, a 0 one left alone. In the last row, 0x410 moves the second
  // stamp of both, and the controller's first as well, because run mode two takes any word above
  // 1.
  const Case cases[] = {
      {0, false, 0, 0, 0, 0},
      {kChangePortSettings, false, 7, 0, 0, 0},
      {kChangeDeviceList, false, 0, 7, 0, 0},
      {kChangeNetService, false, 0, 0, 7, 0},
      {kChangeCommList, false, 0, 0, 0, 7},
      {kChangeDefinition, true, 0, 0, 0, 0}, // 1 is not above 1
      {kChangeBlocks, true, 0, 0, 7, 0},
      {kChangeBlocks, false, 0, 0, 0, 0},
      {kChangeCommList | kChangeDeviceList, true, 0, 7, 7, 7},
  };
  for (const auto &c : cases) {
    DefStamps comm, controller;
    comm.TakeCommChange(c.flags, 7);
    controller.TakeControllerChange(c.flags, c.runModeTwo, 7);
    EXPECT_EQ(comm, DefStamps(c.commFirst, c.commSecond)) << c.flags;
    EXPECT_EQ(controller, DefStamps(c.ctrlFirst, c.ctrlSecond)) << c.flags << " " << c.runModeTwo;
  }

  DefStamps a(1, 2), b(1, 3);
  EXPECT_TRUE(a.FirstEquals(b));
  EXPECT_FALSE(a.SecondEquals(b));
  EXPECT_TRUE(DefStamps::Differs(a, b));
  EXPECT_FALSE(DefStamps::Differs(a, DefStamps(1, 2)));
  uint8_t raw[16];
  a.ToBytes(raw);
  EXPECT_EQ(raw[0], 1);
  EXPECT_EQ(raw[8], 2);
  EXPECT_EQ(DefStamps::FromBytes(raw), a);
  a.Clear();
  EXPECT_EQ(a, DefStamps());
  // FILETIME counts 100 ns steps from 1601, so this bound is 12.5 billion seconds, about 396
  // years.
  EXPECT_GT(DefStampNow(), 125000000000000000); // after the year 1997
}

} // namespace
