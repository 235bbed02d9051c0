// The command-name tables.
#include "cloud/NcCmdName.h"

#include <array>

namespace {

// A name sits at its id minus this base, so the entries must stay in id order with no place left
// out: 11145 gives index 44, "Ping". An id without a name holds its place with nullptr; without
// it, the later names would move to the wrong ids.
constexpr int32_t kFirstControllerCmd = 11101;
// Ids 11143 and 11144 were never given out; they read as unknown.
constexpr std::array<const char *, 58> kControllerCmdNames = {
    "SetDef",           "SyncDef",           "GetDef",          "Reset",
    "DevSetV",          "DevChangeAddress",  "DevGetV",         "DevGetStatus",
    "DevRefreshNVs",    "CommScanIdent",     "DevGetNextBulk",  "DevGetNext",
    "DevGetNpoints",    "DevGetAt",          "DevGetMin",       "DevGetMax",
    "StartRecord",      "StopRecord",        "ValidatePassword", "DevInitFlash",
    "FlashStatus",      "GetFlashLog",       "CancelFlash",     "DevReadRTC",
    "DevWriteRTC",      "SetPassword",       "CtrlGetStatus",   "GetCurrentWeather",
    "GetForecastWeather", "SetScanMode",     "CommSyncDef",     "DevSyncDef",
    "CommSendReset",    "DevInitUpload",     "CommGetStatus",   "DevGetPreconfig",
    "CommMBTransaction", "DevGetVs",         "DevGetBulkV",     "DevSetBulkV",
    "DevSetBlkAutoManV", "DevGetBlukAutoManV", nullptr,         nullptr,
    "Ping",             "DevSaveNV",         "DevClearNV",      "DirtyNV",
    "DevGetHistData",   "SetRecordingRate",  "GetCloudHistDataName", "SetCloudHistName",
    "ForceHistSend",    "GetHistSendInfo",   "SetRecordingSettings", "GetRecInfo",
    "GetRecList",       "DevGetVsSM",
};

// The same rule as above: 14113 gives index 12, and the last of the fifteen names belongs to
// 14115.
constexpr int32_t kFirstServerCmd = 14101;
constexpr std::array<const char *, 15> kServerCmdNames = {
    "GetDevUploadStatus", "SendControllerName", "GetHistFile",       "GetHistFileCordList",
    "KeepAlive",          "GetConfigFile",      "SendConfigFile",    "StartServer",
    "StopServer",         "ClearServerDef",     "qnssidResetTime",   "qnssidGetMACID",
    "qnssidGetIPCongif",  "qnssidSetIPCongif",  "qnssidSetS19",
};

// Gives nullptr both for an id outside the table and for a nullptr place inside it, so the caller
// needs a single test.
template <size_t N> const char *CmdNameIn(const std::array<const char *, N> &table, int32_t first, int32_t id) {
  // The lower bound is tested first, so the subtraction is never done on a smaller id, where a
  // very negative one would overflow.
  if (id < first || id - first >= static_cast<int32_t>(N))
    return nullptr;
  return table[static_cast<size_t>(id - first)];
}

} // namespace

const char *NcCmdName(int32_t id) {
  switch (id) {
  case 101:
    return "GetTxID";
  case 1:
    return "SHP_ERROR_CMDID";
  case 2:
    return "SHP_FWD_ERROR_ID";
  case 10:
    return "QNERROR_RSP_ID";
  default:
    break;
  }
  // The two id ranges do not overlap, so a miss here can go on to the second table.
  if (const char *name = CmdNameIn(kControllerCmdNames, kFirstControllerCmd, id))
    return name;
  if (const char *name = CmdNameIn(kServerCmdNames, kFirstServerCmd, id))
    return name;
  return "qncUnknownCMD";
}
