/*
 * Checks that each setter of PointRef fills its own kind and clears the rest, that names are cut,
 * and which fields the order looks at. One object is reused through all three setters to expose
 * leftovers. The order tests build references with small lambdas and treat two as equivalent when
 * neither is less, the rule std::set applies.
 */
#include "defs/PointRef.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The class offers only operator<, so equivalence is derived from it in both directions.
bool Equivalent(const PointRef &a, const PointRef &b) { return !(a < b) && !(b < a); }

TEST(PointRefTest, SettersFillTheirKind) {
  PointRef ref;
  EXPECT_EQ(ref.Kind(), PointRef::kByName);
  EXPECT_STREQ(ref.CommName(), "");

  ref.SetByName("COM1", 12, "AV3");
  EXPECT_EQ(ref.Kind(), PointRef::kByName);
  EXPECT_EQ(ref.DeviceAddress(), 12);
  EXPECT_STREQ(ref.CommName(), "COM1");
  EXPECT_STREQ(ref.PointName(), "AV3");
  EXPECT_EQ(ref.Register(), 0);
  EXPECT_EQ(ref.DataKind(), 0);
  EXPECT_EQ(ref.FunctionOrIndex(), 0);

  // Reusing the object leaves nothing of the previous reference behind.
  ref.SetByRegister("TCP", 3, 40001, 2, 4);
  EXPECT_EQ(ref.Kind(), PointRef::kByRegister);
  EXPECT_EQ(ref.DeviceAddress(), 3);
  EXPECT_EQ(ref.Register(), 40001);
  EXPECT_EQ(ref.DataKind(), 2);
  EXPECT_EQ(ref.FunctionOrIndex(), 4);
  EXPECT_STREQ(ref.CommName(), "TCP");
  // The name AV3 set before must be gone.
  EXPECT_STREQ(ref.PointName(), "");

  ref.SetInternal("InternalComm", "FX1", 7);
  EXPECT_EQ(ref.Kind(), PointRef::kInternal);
  // The address 3 of the register reference is reset, since an internal reference takes none.
  EXPECT_EQ(ref.DeviceAddress(), 0);
  EXPECT_EQ(ref.Register(), 0);
  EXPECT_EQ(ref.DataKind(), 0);
  EXPECT_EQ(ref.FunctionOrIndex(), 7);
  EXPECT_STREQ(ref.CommName(), "InternalComm");
  EXPECT_STREQ(ref.PointName(), "FX1");
  EXPECT_STREQ(ref.Text(), "");
}

TEST(PointRefTest, NamesAreCutAndNullIsEmpty) {
  const std::string longName(400, 'x');
  PointRef ref;
  ref.SetByName(longName.c_str(), 1, longName.c_str());
  // 255 characters and the terminator fill the 256-byte field.
  EXPECT_EQ(std::string(ref.CommName()), longName.substr(0, 255));
  EXPECT_EQ(std::string(ref.PointName()), longName.substr(0, 255));
  ref.SetInternal(nullptr, nullptr, 0);
  EXPECT_STREQ(ref.CommName(), "");
  EXPECT_STREQ(ref.PointName(), "");
}

TEST(PointRefTest, Ordering) {
  auto byName = [](const char *comm, int addr, const char *point) {
    PointRef r;
    r.SetByName(comm, addr, point);
    return r;
  };
  auto byRegister = [](const char *comm, int addr, int reg, int kind, int fn) {
    PointRef r;
    r.SetByRegister(comm, addr, reg, kind, fn);
    return r;
  };
  auto internal = [](const char *comm, const char *point, int index) {
    PointRef r;
    r.SetInternal(comm, point, index);
    return r;
  };

  // Kind first, then the device address, numerically.
  EXPECT_LT(byName("Z", 99, "Z"), byRegister("A", 1, 1, 0, 3));
  // The kind outweighs the address: 250 still sorts before the internal reference's 0.
  EXPECT_LT(byRegister("A", 250, 9, 0, 3), internal("A", "A", 0));
  // As numbers 2 comes before 10; compared as text it would come after. The names, which point the
  // other way, are not reached.
  EXPECT_LT(byName("Z", 2, "Z"), byName("A", 10, "A"));
  // Addresses compare as signed numbers.
  EXPECT_LT(byName("A", -1, "A"), byName("A", 0, "A"));

  // Kind 0: comm, then point name, byte-wise (letter case counts).
  EXPECT_LT(byName("COM1", 5, "ZZ"), byName("COM2", 5, "AA"));
  EXPECT_LT(byName("COM1", 5, "AV1"), byName("COM1", 5, "AV2"));
  // "B" is byte 66 and "a" is 97, so capitals sort first.
  EXPECT_LT(byName("COM1", 5, "B"), byName("COM1", 5, "a"));
  // Bytes compare unsigned: 0xE9 counts as 233, not as a negative number.
  EXPECT_LT(byName("COM1", 5, "a"), byName("COM1", 5, "\xE9"));
  EXPECT_TRUE(Equivalent(byName("COM1", 5, "AV1"), byName("COM1", 5, "AV1")));

  // Kind 1: the register, then the function code, then the comm; the data
  // kind takes no part.
  EXPECT_LT(byRegister("X", 5, 10, 0, 4), byRegister("A", 5, 11, 0, 3));
  // The function code decides before the comm name, which alone would give the opposite order.
  EXPECT_LT(byRegister("X", 5, 10, 0, 3), byRegister("A", 5, 10, 0, 4));
  EXPECT_LT(byRegister("COM1", 5, 10, 0, 3), byRegister("COM2", 5, 10, 0, 3));
  EXPECT_FALSE(Equivalent(byRegister("COM1", 5, 10, 1, 3), byRegister("COM1", 5, 10, 1, 4)));
  EXPECT_FALSE(Equivalent(byRegister("COM1", 5, 10, 1, 3), byRegister("COM2", 5, 10, 1, 3)));
  EXPECT_TRUE(Equivalent(byRegister("COM1", 5, 10, 1, 3), byRegister("COM1", 5, 10, 2, 3)));

  // Kind 2: the point name; the comm and the value index take no part.
  EXPECT_LT(internal("Z", "AV1", 9), internal("A", "AV2", 0));
  // Here comm and value index both differ, yet a set would keep only one of the two.
  EXPECT_TRUE(Equivalent(internal("A", "AV1", 1), internal("B", "AV1", 2)));

  // An ordered set keeps one entry per equivalent reference.
  std::set<PointRef> refs{byName("COM1", 5, "AV1"), byName("COM1", 5, "AV1"), byName("COM1", 5, "av1"),
                          byRegister("COM1", 5, 10, 0, 3), byRegister("COM1", 5, 10, 1, 3),
                          byRegister("COM1", 5, 10, 0, 4), byRegister("COM2", 5, 10, 0, 3),
                          internal("InternalComm", "AV1", 0)};
  // Eight go in and two are dropped: the repeated AV1 and the register that differs only in data
  // kind. The name av1, function 4 and COM2 each make an entry of their own.
  EXPECT_EQ(refs.size(), 6u);
}

} // namespace
