/*
 * Pins the mapping between command ids and names from both sides. One table fixes the exact texts
 * at range ends and in the gaps, single checks cover the limits of each look-up, and a loop goes
 * from id to name and back. The expected numbers are written out rather than taken from the
 * header's constants, so a shifted table can't shift the expectations with it.
 */
#include "esp32/KelvarCmds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct NameCase {
  uint32_t id;
  const char *name;
};

// KelvarCmdName over every family's ends, the misspellings, reply ids and
// the gaps between families.
const NameCase kNames[] = {
    {0x100, "SET_WIFI"},
    {0x11B, "CLEAR_DEFAULT_WIFI_CONFIG"},
    {0x11C, "Unknown CMD"},
    {0x200, "GET_HEAP_STATUS"},
    {0x204, "GET_APPLACTION_STATUS"},
    {0x205, "GET_ESP32_ALIVE_STATUS"},
    {0x209, "Factory_Bootloader"},
    {0x20A, "GETALLIDENTINFO"},
    {0x20B, "Unknown CMD"},
    {0x400, "GET_DEV_ID"},
    {0x402, "GET_CLOUDNAME"},
    {0x403, "Unknown CMD"},
    {0x800, "OTA BEGIN"},
    {0x803, "OTA BOOT FROM APP"},
    {0x901, "OTA PIC Page WRITE"},
    {0x903, "OTA BOOT PIC APP"},
    {0x1000, "Image Start"},
    {0x100B, "Get GetHistData"},
    {0x1019, "BlocksDoMbTransaction"},
    {0x1020, "Modbus Proxy Transaction"},
    {0x1021, "Unknown CMD"},
    {0x1100, "WRITE_SPLASH_SCREEN"},
    {0x1102, "CLEARSPLASHSCREEN"},
    {0x1103, "Unknown CMD"},
    {0x2205, "Unknown CMD"},
    {0x8205, "Unknown CMD"},
    {0x0, "Unknown CMD"},
    {0xFFFFFFFF, "Unknown CMD"},
};

TEST(KelvarCmds, KelvarCmdNameTable) {
  // The id is printed in hex on failure, to match the table above.
  for (const auto &c : kNames)
    EXPECT_STREQ(c.name, KelvarCmdName(c.id)) << std::hex << c.id;
}

TEST(KelvarCmds, FamilyLookUps) {
  EXPECT_STREQ("Unknown", StatusCmdName(0x20B));
  EXPECT_STREQ("Unknown", ConfigCmdName(0x200));
  EXPECT_STREQ("Unknown", OtaCmdName(0x804));
  EXPECT_STREQ("OTA PIC COMPLETE", OtaPicCmdName(0x902));
  EXPECT_STREQ("GETSPLASHSCREENHEADER", SplashCmdName(0x1101));
  EXPECT_EQ(0x1020u, AppCmdId("Modbus Proxy Transaction"));
  EXPECT_EQ(0x1000u, AppCmdId("Image Start"));
  // Differs from the stored name in case alone, and that is enough to miss.
  EXPECT_EQ(0u, ConfigCmdId("set_wifi"));
  EXPECT_EQ(0x100u, ConfigCmdId("SET_WIFI"));
  EXPECT_EQ(0x20Au, StatusCmdId("GETALLIDENTINFO"));
  EXPECT_EQ(0x401u, DevIdCmdId("SET_DEV_ID"));
  EXPECT_EQ(0x1102u, SplashCmdId("CLEARSPLASHSCREEN"));
  EXPECT_EQ(0u, AppCmdId(nullptr));
  // A valid name of the configuration family, which the application look-up must not find.
  EXPECT_EQ(0u, AppCmdId("SET_WIFI"));
  EXPECT_TRUE(IsConfigCmd(0x11B));
  EXPECT_FALSE(IsConfigCmd(0x11C));
  // One below the base, where id - base would wrap round as an unsigned number.
  EXPECT_FALSE(IsConfigCmd(0xFF));
  EXPECT_TRUE(IsAppCmd(0x1020));
  EXPECT_FALSE(IsAppCmd(0x1021));
  EXPECT_TRUE(IsOtaPicCmd(0x900));
  EXPECT_FALSE(IsOtaCmd(0x900));
  EXPECT_TRUE(IsDevIdCmd(0x402));
  EXPECT_TRUE(IsSplashCmd(0x1102));
  EXPECT_TRUE(IsStatusCmd(0x20A));
}

// Every id of every family names itself back through its family's look-up.
TEST(KelvarCmds, NamesAndIdsAgree) {
  struct Family {
    uint32_t base, count;
    const char *(*name)(uint32_t);
    uint32_t (*id)(const char *);
  };
  // The two OTA families are absent because they have no look-up from name to id. The counts must
  // be raised together with the tables.
  const Family families[] = {{0x100, 28, ConfigCmdName, ConfigCmdId},
                             {0x200, 11, StatusCmdName, StatusCmdId},
                             {0x400, 3, DevIdCmdName, DevIdCmdId},
                             {0x1000, 33, AppCmdName, AppCmdId},
                             {0x1100, 3, SplashCmdName, SplashCmdId}};
  for (const auto &f : families)
    for (uint32_t i = 0; i < f.count; ++i) {
      // Also proves the names unique within a family: the look-up returns the first match, so a
      // repeated name would give the lower id for the later entry.
      EXPECT_EQ(f.base + i, f.id(f.name(f.base + i))) << std::hex << f.base + i;
      EXPECT_STREQ(f.name(f.base + i), KelvarCmdName(f.base + i));
    }
}

} // namespace
