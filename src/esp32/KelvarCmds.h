// KelvarCmds: the command ids of the seven Kelvar command families, their
// display names and the look-ups between them. A request id's acknowledge
// reply adds kReplyAck, its data reply kReplyData; bit kReplyError marks an
// error reply whatever the rest of the id.
#pragma once

#include <cstdint>

namespace kelvar {

constexpr uint32_t kReplyAck = 0x2000;
constexpr uint32_t kReplyError = 0x4000;
constexpr uint32_t kReplyData = 0x8000;

// Configuration.
constexpr uint32_t SET_WIFI = 0x100;
constexpr uint32_t SET_ETHERNET = 0x101;
constexpr uint32_t GET_WIFI = 0x102;
constexpr uint32_t GET_ETHERNET = 0x103;
constexpr uint32_t DO_FACTORYRESET = 0x104;
constexpr uint32_t SET_RTC = 0x105;
constexpr uint32_t GET_RTC = 0x106;
constexpr uint32_t SET_UDP_CLOUDHOSTNAME = 0x107;
constexpr uint32_t GET_UDP_CLOUDHOSTNAME = 0x108;
constexpr uint32_t SET_COMSETTINGS = 0x109;
constexpr uint32_t GET_COMSETTINGS = 0x10A;
constexpr uint32_t SET_PASSWORD = 0x10B;
constexpr uint32_t GET_PASSWORD = 0x10C;
constexpr uint32_t SET_CLOCK = 0x10D;
constexpr uint32_t GET_CLOCK = 0x10E;
constexpr uint32_t SET_NTP_HOSTNAME = 0x10F;
constexpr uint32_t SET_PELLOW_HOSTNAME = 0x110;
constexpr uint32_t GET_NTP_HOSTNAME = 0x111;
constexpr uint32_t GET_PELLOW_HOSTNAME = 0x112;
constexpr uint32_t SET_UDP_CLOUDHISTHOSTNAME = 0x113;
constexpr uint32_t GET_UDP_CLOUDHISTHOSTNAME = 0x114;
constexpr uint32_t SET_DEVADDRESS = 0x115;
constexpr uint32_t GET_DEVADDRESS = 0x116;
constexpr uint32_t SET_EMAIL_SETTINGS = 0x117;
constexpr uint32_t GET_EMAIL_SETTINGS = 0x118;
constexpr uint32_t SET_BLUETOOTHON = 0x119;
constexpr uint32_t GET_BLUETOOTHON = 0x11A;
constexpr uint32_t CLEAR_DEFAULT_WIFI_CONFIG = 0x11B;

// Status.
constexpr uint32_t GET_HEAP_STATUS = 0x200;
constexpr uint32_t GET_WIFI_STATUS = 0x201;
constexpr uint32_t GET_ETHERNET_STATUS = 0x202;
constexpr uint32_t GET_FACTORY_STATUS = 0x203;
constexpr uint32_t GET_APPLACTION_STATUS = 0x204;
constexpr uint32_t GET_ESP32_ALIVE_STATUS = 0x205;
constexpr uint32_t RESET_DEVICE = 0x206;
constexpr uint32_t GET_CLOUD_STATUS = 0x207;
constexpr uint32_t GET_ALL_STATUS = 0x208;
constexpr uint32_t FACTORY_BOOTLOADER = 0x209;
constexpr uint32_t GETALLIDENTINFO = 0x20A;

// Device identity.
constexpr uint32_t GET_DEV_ID = 0x400;
constexpr uint32_t SET_DEV_ID = 0x401;
constexpr uint32_t GET_CLOUDNAME = 0x402;

// ESP32 firmware update.
constexpr uint32_t OTA_BEGIN = 0x800;
constexpr uint32_t OTA_FRAME_WRITE = 0x801;
constexpr uint32_t OTA_COMPLETE = 0x802;
constexpr uint32_t OTA_BOOT_FROM_APP = 0x803;

// PIC firmware update.
constexpr uint32_t OTA_PIC_BEGIN = 0x900;
constexpr uint32_t OTA_PIC_PAGE_WRITE = 0x901;
constexpr uint32_t OTA_PIC_COMPLETE = 0x902;
constexpr uint32_t OTA_BOOT_PIC_APP = 0x903;

// Application.
constexpr uint32_t IMAGE_START = 0x1000;
constexpr uint32_t IMAGE_WRITE = 0x1001;
constexpr uint32_t IMAGE_COMPLETE = 0x1002;
constexpr uint32_t IMAGE_CONFIRM = 0x1003;
constexpr uint32_t GET_IMAGE_INFO = 0x1004;
constexpr uint32_t SET_VALUE = 0x1005;
constexpr uint32_t GET_VALUE = 0x1006;
constexpr uint32_t GET_N_VALUES = 0x1007;
constexpr uint32_t SET_VALUE_IX = 0x1008;
constexpr uint32_t GET_VALUE_IX = 0x1009;
constexpr uint32_t GET_N_VALUES_IXS = 0x100A;
constexpr uint32_t GET_HIST_DATA = 0x100B;
constexpr uint32_t CLEAR_NV = 0x100C;
constexpr uint32_t SEND_HISTORY_NOW = 0x100D;
constexpr uint32_t STARTRECORD = 0x100E;
constexpr uint32_t STOPRECORD = 0x100F;
constexpr uint32_t SETRECORDINGSETTINGS = 0x1010;
constexpr uint32_t GETRECORDINGSETTINGS = 0x1011;
constexpr uint32_t GETRECLIST = 0x1012;
constexpr uint32_t SETRECLIST = 0x1013;
constexpr uint32_t GETRECLISTID = 0x1014;
constexpr uint32_t GETRECSTATUS = 0x1015;
constexpr uint32_t GETRECSETTING = 0x1016;
constexpr uint32_t GETLASTHISTSEND = 0x1017;
constexpr uint32_t GET_VS = 0x1018;
constexpr uint32_t BLOCKS_DO_MB_TRANSACTION = 0x1019;
constexpr uint32_t DEV_IS_SCAN_ON = 0x101A;
constexpr uint32_t DEV_SET_SCAN = 0x101B;
constexpr uint32_t CLEAR_PROG = 0x101C;
constexpr uint32_t GET_KELVAR_CONFIG_VER = 0x101D;
constexpr uint32_t SET_AUTO_MAN = 0x101E;
constexpr uint32_t GET_AUTO_MAN = 0x101F;
constexpr uint32_t MODBUS_PROXY_TRANSACTION = 0x1020;

// Splash screen.
constexpr uint32_t WRITE_SPLASH_SCREEN = 0x1100;
constexpr uint32_t GETSPLASHSCREENHEADER = 0x1101;
constexpr uint32_t CLEARSPLASHSCREEN = 0x1102;

} // namespace kelvar

// Per family: whether the id lies in its range; the name at id - base, or
// "Unknown" outside it; the id of the first name equal to the text (case
// counts), or 0.
bool IsConfigCmd(uint32_t id);
const char *ConfigCmdName(uint32_t id);
uint32_t ConfigCmdId(const char *name);
bool IsStatusCmd(uint32_t id);
const char *StatusCmdName(uint32_t id);
uint32_t StatusCmdId(const char *name);
bool IsDevIdCmd(uint32_t id);
const char *DevIdCmdName(uint32_t id);
uint32_t DevIdCmdId(const char *name);
bool IsOtaCmd(uint32_t id);
const char *OtaCmdName(uint32_t id);
bool IsOtaPicCmd(uint32_t id);
const char *OtaPicCmdName(uint32_t id);
bool IsAppCmd(uint32_t id);
const char *AppCmdName(uint32_t id);
uint32_t AppCmdId(const char *name);
bool IsSplashCmd(uint32_t id);
const char *SplashCmdName(uint32_t id);
uint32_t SplashCmdId(const char *name);

/// The name of a request id of any family, or "Unknown CMD" (reply ids
/// included).
const char *KelvarCmdName(uint32_t id);
