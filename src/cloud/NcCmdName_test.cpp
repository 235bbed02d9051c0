// The command-name look-up at the edges of its tables and in its gaps.
#include "cloud/NcCmdName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(NcCmdNameTest, NamesAndUnknownIds) {
  const struct {
    int32_t id;
    const char *name;
  } cases[] = {
      {101, "GetTxID"},
      {1, "SHP_ERROR_CMDID"},
      {2, "SHP_FWD_ERROR_ID"},
      {10, "QNERROR_RSP_ID"},
      {0, "qncUnknownCMD"},
      {-1, "qncUnknownCMD"},
      {11100, "qncUnknownCMD"},
      {11101, "SetDef"},
      {11129, "GetForecastWeather"},
      {11130, "SetScanMode"},
      {11142, "DevGetBlukAutoManV"},
      // The table has no names for these two ids.
      {11143, "qncUnknownCMD"},
      {11144, "qncUnknownCMD"},
      {11145, "Ping"},
      {11158, "DevGetVsSM"},
      {11159, "qncUnknownCMD"},
      {14100, "qncUnknownCMD"},
      {14101, "GetDevUploadStatus"},
      {14113, "qnssidGetIPCongif"},
      {14114, "qnssidSetIPCongif"},
      {14115, "qnssidSetS19"},
      {14116, "qncUnknownCMD"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(std::string(c.name), NcCmdName(c.id)) << c.id;
}

} // namespace
