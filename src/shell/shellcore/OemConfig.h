// OemConfig: the main program's OEM configuration. The text resource RCDATA
// 124 of the program holds KEY=VALUE lines; start-up reads it once, before
// any window exists, into the process-wide values below, which the rest of
// the program reads directly. Each value starts with its built-in setting and
// keeps it when the text lacks the key or gives it a blank value.
//
// The values are written only by the reader and only before other threads
// start; afterwards they are read-only. A text value points at storage that
// lives as long as the program (at most 255 characters and a zero byte).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ResourceSet;

/// The id of the configuration text among the program's RCDATA resources.
inline constexpr int32_t kOemConfigRcDataId = 124;
/// Entries of SupportedDevices.
inline constexpr int32_t kSupportedDeviceEntries = 18;
/// Hardware-core model codes 0 ... 31: entries of each name list.
inline constexpr int32_t kHwCoreCodes = 32;
/// Characters a text value keeps (a zero byte follows).
inline constexpr size_t kOemTextLength = 255;

/// The application's display name: the same value as theApplicationName
/// (base/ApplicationName.h), so the settings file and the log records follow
/// the configuration.
extern const char *&ApplicationName;
extern const char *ApplicationBaseName;
extern bool NetworkControllerNodes;
extern bool SaveBinProgram;
extern bool HelpMenu;
extern bool CreateViewerMenuItem;
extern bool MeshelCommOption;
extern bool WendalWirelessCommOption;
extern bool TCPIPServerGatewayCommOption;
/// Model codes the add dialogs offer, in order; only the first
/// NSupportedDevices count. Read them through SupportedDeviceModels().
extern std::array<int32_t, kSupportedDeviceEntries> SupportedDevices;
extern int32_t NSupportedDevices;
extern const char *MeshelName;
/// Display name, short name and firmware-file search word by model code.
extern std::array<const char *, kHwCoreCodes> HwCoreNames;
extern std::array<const char *, kHwCoreCodes> ShortHwCoreNames;
extern std::array<const char *, kHwCoreCodes> HexFileSearchStr;
extern bool RAVEL6_Switches;
extern int32_t Marlo6Icon;
/// Fallback host names of the servers; empty when not configured.
extern const char *NCCloudDNS;
extern const char *ViewerServerDNS;
extern const char *PellowServerDNS;
extern const char *UDPCloudServerDNS;
extern const char *HistCloudServerDNS;
/// The developer line of the About dialog.
extern const char *DeveloperText;
/// The vendor block of the credit purchase order: four lines separated by
/// "|" (a neutral placeholder until the OEM text names the vendor).
extern const char *PurchaseOrderVendor;

/// Reads RCDATA 124 of the resources and applies it. False when the
/// resource is missing or empty: detail becomes "Read OEM RCData Error:" and
/// no value changes.
bool ReadOemConfig(std::string &detail, const ResourceSet &resources);

/// Applies a configuration text of length bytes (it ends at its first zero
/// byte, if any). Only lines ended by a line feed count; a name given twice
/// counts with its first value; keys no value above has are ignored. Flags
/// are true only for the exact value "true". A list item goes to the entry of
/// its position; items beyond the last entry are ignored and entries beyond
/// the last item keep their values.
void ApplyOemConfigText(const char *text, size_t length);

/// Every value back to its built-in setting.
void RestoreOemDefaults();

/// The firmware-file search word of a model code: the HexFileSearchStr entry
/// of codes 3 ... 31, "Unknown Device" for any other code.
const char *HexFileSearchWord(int32_t code);

/// The models the add dialogs offer: the first NSupportedDevices entries of
/// SupportedDevices (NSupportedDevices held to 0 ... 18) in order, without
/// the codes outside 0 ... 31, so every code returned indexes the name lists.
std::vector<int32_t> SupportedDeviceModels();
