// KelvarCmds: one name table per command family, in id order.
#include "esp32/KelvarCmds.h"

#include <cstring>
#include <span>

namespace {

// The position in the table is the id: entry i names 0x100 + i, so SET_PASSWORD at index 11 is
// 0x10B. Inserting or moving a name shifts the ids of those after it; new names belong at the end.
const char *const kConfigNames[] = {
    "SET_WIFI",         "SET_ETHERNET",          "GET_WIFI",
    "GET_ETHERNET",     "DO_FACTORYRESET",       "SET_RTC",
    "GET_RTC",          "SET_UDP_CLOUDHOSTNAME", "GET_UDP_CLOUDHOSTNAME",
    "SET_COMSETTINGS",  "GET_COMSETTINGS",       "SET_PASSWORD",
    "GET_PASSWORD",     "SET_CLOCK",             "GET_CLOCK",
    "SET_NTP_HOSTNAME", "SET_PELLOW_HOSTNAME",   "GET_NTP_HOSTNAME",
    "GET_PELLOW_HOSTNAME", "SET_UDP_CLOUDHISTHOSTNAME", "GET_UDP_CLOUDHISTHOSTNAME",
    "SET_DEVADDRESS",   "GET_DEVADDRESS",        "SET_EMAIL_SETTINGS",
    "GET_EMAIL_SETTINGS", "SET_BLUETOOTHON",     "GET_BLUETOOTHON",
    "CLEAR_DEFAULT_WIFI_CONFIG",
};

// The look-up by name compares the exact text, so these spellings are part of the interface:
// Factory_Bootloader differs in case from its constant, and "correcting" GET_APPLACTION_STATUS
// would make the old text return 0.
const char *const kStatusNames[] = {
    "GET_HEAP_STATUS",        "GET_WIFI_STATUS", "GET_ETHERNET_STATUS", "GET_FACTORY_STATUS",
    "GET_APPLACTION_STATUS",  "GET_ESP32_ALIVE_STATUS", "RESET_DEVICE", "GET_CLOUD_STATUS",
    "GET_ALL_STATUS",         "Factory_Bootloader", "GETALLIDENTINFO",
};

// This table and the two OTA and splash tables are not covered by the length check below, so a
// lost or added entry here compiles without complaint.
const char *const kDevIdNames[] = {"GET_DEV_ID", "SET_DEV_ID", "GET_CLOUDNAME"};

const char *const kOtaNames[] = {"OTA BEGIN", "OTA FRAME WRITE", "OTA COMPLETE", "OTA BOOT FROM APP"};

const char *const kOtaPicNames[] = {"OTA PIC BEGIN", "OTA PIC Page WRITE", "OTA PIC COMPLETE",
                                    "OTA BOOT PIC APP"};

// These are display texts and differ from the constants' names: index 11, "Get GetHistData",
// belongs to GET_HIST_DATA, 0x100B. AppCmdId expects the text as written here.
const char *const kAppNames[] = {
    "Image Start",          "Image Write",          "Image Complete",     "Image Confirm",
    "Get Image Info",       "Set Value",            "Get Value",          "Get N Values",
    "Set Value(ix)",        "Get Value(ix)",        "Get N Values(ixs)",  "Get GetHistData",
    "Clear NV",             "Send History Now",     "STARTRECORD",        "STOPRECORD",
    "SETRECORDINGSETTINGS", "GETRECORDINGSETTINGS", "GETRECLIST",         "SETRECLIST",
    "GETRECLISTID",         "GETRECSTATUS",         "GETRECSETTING",      "GETLASTHISTSEND",
    "GetVs",                "BlocksDoMbTransaction", "DevIsScanOn",       "DevSetScan",
    "ClearProg",            "GetKelvarConfigVer",   "SetAutoMan",         "GetAutoMan",
    "Modbus Proxy Transaction",
};

const char *const kSplashNames[] = {"WRITE_SPLASH_SCREEN", "GETSPLASHSCREENHEADER", "CLEARSPLASHSCREEN"};

struct CmdFamily {
  uint32_t base;
  // A view of the static table that takes its length from the array, so the range of ids follows
  // the table.
  std::span<const char *const> names;

  // Works on the distance from base. In the status family 0x20A gives 10, below 11 names, and is
  // held; 0x20B gives 11 and is not.
  bool Holds(uint32_t id) const { return id >= base && id - base < names.size(); }
  // The result points to a string literal in either case, so callers may keep it and must not free
  // it.
  const char *Name(uint32_t id) const { return Holds(id) ? names[id - base] : "Unknown"; }
  uint32_t Id(const char *name) const {
    // strcmp must not be given a null pointer. 0 can stand for "not found" because the lowest base
    // is 0x100.
    if (!name)
      return 0;
    for (size_t i = 0; i < names.size(); ++i)
      if (std::strcmp(names[i], name) == 0)
        return base + static_cast<uint32_t>(i);
    return 0;
  }
};

// The ranges don't overlap: this one ends at 0x11B, well before 0x200, and the application family
// ends at 0x1020, before 0x1100. A table that grew into the next base would break that.
constexpr CmdFamily kConfigFamily{0x100, kConfigNames};
constexpr CmdFamily kStatusFamily{0x200, kStatusNames};
constexpr CmdFamily kDevIdFamily{0x400, kDevIdNames};
constexpr CmdFamily kOtaFamily{0x800, kOtaNames};
constexpr CmdFamily kOtaPicFamily{0x900, kOtaPicNames};
constexpr CmdFamily kAppFamily{0x1000, kAppNames};
constexpr CmdFamily kSplashFamily{0x1100, kSplashNames};

// A forgotten comma would silently join two literals and move the names after it to lower ids; the
// changed count stops the build instead.
static_assert(std::size(kConfigNames) == 28 && std::size(kStatusNames) == 11 && std::size(kAppNames) == 33);

// The order in which KelvarCmdName tries the families.
constexpr const CmdFamily *kNameOrder[] = {&kConfigFamily, &kDevIdFamily,  &kStatusFamily, &kOtaFamily,
                                           &kOtaPicFamily, &kAppFamily,    &kSplashFamily};

} // namespace

bool IsConfigCmd(uint32_t id) { return kConfigFamily.Holds(id); }
const char *ConfigCmdName(uint32_t id) { return kConfigFamily.Name(id); }
uint32_t ConfigCmdId(const char *name) { return kConfigFamily.Id(name); }
bool IsStatusCmd(uint32_t id) { return kStatusFamily.Holds(id); }
const char *StatusCmdName(uint32_t id) { return kStatusFamily.Name(id); }
uint32_t StatusCmdId(const char *name) { return kStatusFamily.Id(name); }
bool IsDevIdCmd(uint32_t id) { return kDevIdFamily.Holds(id); }
const char *DevIdCmdName(uint32_t id) { return kDevIdFamily.Name(id); }
uint32_t DevIdCmdId(const char *name) { return kDevIdFamily.Id(name); }
bool IsOtaCmd(uint32_t id) { return kOtaFamily.Holds(id); }
const char *OtaCmdName(uint32_t id) { return kOtaFamily.Name(id); }
bool IsOtaPicCmd(uint32_t id) { return kOtaPicFamily.Holds(id); }
const char *OtaPicCmdName(uint32_t id) { return kOtaPicFamily.Name(id); }
bool IsAppCmd(uint32_t id) { return kAppFamily.Holds(id); }
const char *AppCmdName(uint32_t id) { return kAppFamily.Name(id); }
uint32_t AppCmdId(const char *name) { return kAppFamily.Id(name); }
bool IsSplashCmd(uint32_t id) { return kSplashFamily.Holds(id); }
const char *SplashCmdName(uint32_t id) { return kSplashFamily.Name(id); }
uint32_t SplashCmdId(const char *name) { return kSplashFamily.Id(name); }

// Since the ranges are disjoint at most one family matches, and the order of trial doesn't change
// the answer. Note that the fallback text differs from the "Unknown" of the per-family functions.
const char *KelvarCmdName(uint32_t id) {
  for (const CmdFamily *family : kNameOrder)
    if (family->Holds(id))
      return family->Name(id);
  return "Unknown CMD";
}
