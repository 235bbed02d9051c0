/*
 * Turns a KEY=VALUE text into the program-wide OEM settings. ReadOemConfig finds the text resource
 * and hands its bytes to ApplyOemConfigText, which parses them into a temporary store and goes
 * through the known keys, writing a global only when its key has a non-blank value. Texts are
 * copied into static slots because the store is gone when the call returns. Reads add up: a key
 * absent from a second text keeps what the first one gave, until RestoreOemDefaults is called.
 * Nothing here locks, so all writing has to be over before other threads read.
 */
#include "shellcore/OemConfig.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/sTokens.h"
#include "platform/ResourceSet.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// These are model codes, which index the name tables below. Codes such as 11, 12, 14 and 22 are
// absent and are offered only if a configured list names them.
constexpr std::array<int32_t, kSupportedDeviceEntries> kBuiltInSupportedDevices = {
    19, 20, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 15, 17, 18, 21, 23, 24};

// The position is the model code, so entry 3 here and in the next two tables belongs to one model,
// and inserting a name in the middle would shift every later code. One name too few would still
// compile and leave a null pointer at code 31.
constexpr std::array<const char *, kHwCoreCodes> kBuiltInHwCoreNames = {
    "Unknown device", "Bexley", "Granby", "Revod Rerov5A", "Revod Rerov5B", "Revod Rerov5B2", "Revod Rerov5C",
    "Revod Rerov5D", "Revod Rerov5E", "Revod R4-8IOA", "Revod R4-8I13O", "Revod Rerov5PIR", "Arvik Dornel",
    "Revod R4-32I", "hwcNETDEV_PC", "Revod MX-9", "Revod R44AO", "Revod Zozuv6", "Revod MX9TA", "Marlo6", "Ravel6",
    "Generic Modbus Device", "Ravel6D", "Dunmore", "Corla6", "Harrow", "SaberE", "VexoE", "HarrowE", "HarrowE",
    "Hamlin", "MARLOE"};

constexpr std::array<const char *, kHwCoreCodes> kBuiltInShortHwCoreNames = {
    "Unknown", "BEX1", "Granby", "Rerov5A", "Rerov5B", "Rerov5B2", "Rerov5C", "Rerov5D", "Rerov5E", "R4-8IOA",
    "R4-8I13O", "Rerov5PIR", "Dornel", "R4-32I", "hwcNETDEV_PC", "MX-9", "R44AO", "Zozuv6", "MX9TA", "Marlo6",
    "Ravel6", "MB-Dev", "Ravel6D", "Dunmore", "Corla6", "Harrow", "SaberE", "VexoE", "HarrowE", "HarrowE", "Hamlin",
    "MARLOE"};

// Words are shared: codes 3 to 7 all have ABCD, and 8, 15 and 18 have 5E, so a word cannot be
// turned back into a code.
constexpr std::array<const char *, kHwCoreCodes> kBuiltInHexFileSearchStr = {
    "Unknown", "BEX1", "Granby", "ABCD", "ABCD", "ABCD", "ABCD", "ABCD", "5E", "8I8O", "8I13", "Rerov5PIR", "Dornel",
    "32I", "hwcNETDEV_PC", "5E", "4AO", "T6", "5E", "MARLO6", "RAVEL6", "MB-Dev", "RAVEL6D", "Dunmore", "Corla6",
    "Harrow", "Saber", "VexoE", "Harrow", "Harrow", "Hamlin", "MARLOE"};

// A text value's own storage: the reader copies a configured text here and
// points the value at it, so the text lives as long as the program. A second
// read reuses the same storage.
using TextSlot = std::array<char, kOemTextLength + 1>;

struct TextSlots {
  TextSlot applicationName, applicationBaseName, meshelName, developerText, purchaseOrderVendor;
  TextSlot ncCloud, viewerServer, pellowServer, udpCloudServer, histCloudServer;
  std::array<TextSlot, kHwCoreCodes> hwCoreNames, shortHwCoreNames, hexFileSearchStr;
};

TextSlots &Slots() {
  static TextSlots slots{};
  return slots;
}

// Copies the text before pointing value at the slot, and cuts it to 255 characters. As the slot is
// reused, a pointer taken after one read shows the new text after the next.
void StoreText(const char *&value, TextSlot &slot, const char *text) {
  SafeStrCopy(slot.data(), text, static_cast<int>(slot.size()));
  value = slot.data();
}

// The first value of the key when it is there and not blank, else null.
const char *FirstValue(LogNameMgr &store, const char *key) {
  const char *value = store.Get(key);
  return IsBlankText(value) ? nullptr : value;
}

void ApplyText(LogNameMgr &store, const char *key, const char *&value, TextSlot &slot) {
  if (const char *text = FirstValue(store, key))
    StoreText(value, slot, text);
}

// Any non-blank text other than true, so also True or 1, switches the flag off; a blank one leaves
// it alone.
void ApplyFlag(LogNameMgr &store, const char *key, bool &value) {
  if (const char *text = FirstValue(store, key))
    value = std::strcmp(text, "true") == 0;
}

// The leading decimal number (optional sign) of a text; 0 when it has none.
int32_t LeadingInt(const char *text) {
  while (*text == ' ' || *text == '\t')
    ++text;
  int value = 0;
  ParseInt(value, text, 0, 10);
  return value;
}

// A value without a number is not blank, so abc stores 0 instead of keeping the old setting.
void ApplyInt(LogNameMgr &store, const char *key, int32_t &value) {
  if (const char *text = FirstValue(store, key))
    value = LeadingInt(text);
}

// Splits the key's value as one CSV line (items trimmed, double quotes
// grouping) and hands item i to entry i, for as many items as there are
// entries; the items beyond them are ignored.
template <size_t Entries, typename Put>
void ApplyList(LogNameMgr &store, const char *key, Put put) {
  const char *text = FirstValue(store, key);
  if (!text)
    return;
  csvTokens items(text, true);
  // With 3 items for 18 entries n is 3 and entries 3 to 17 stay as they were; with 40 items for 32
  // entries the last 8 are dropped.
  int32_t n = std::min(items.Count(), static_cast<int32_t>(Entries));
  for (int32_t i = 0; i < n; ++i)
    put(static_cast<size_t>(i), items.Token(i));
}

void ApplyNameList(LogNameMgr &store, const char *key, std::array<const char *, kHwCoreCodes> &names,
                   std::array<TextSlot, kHwCoreCodes> &slots) {
  ApplyList<kHwCoreCodes>(store, key, [&](size_t i, const char *item) { StoreText(names[i], slots[i], item); });
}

} // namespace

// Constant-initialised, so every value holds its built-in setting before any
// code of the program runs.
constinit const char *&ApplicationName = theApplicationName;
constinit const char *ApplicationBaseName = "Quillon";
constinit bool NetworkControllerNodes = true;
constinit bool SaveBinProgram = true;
constinit bool HelpMenu = true;
constinit bool CreateViewerMenuItem = true;
constinit bool MeshelCommOption = true;
constinit bool WendalWirelessCommOption = true;
constinit bool TCPIPServerGatewayCommOption = true;
constinit std::array<int32_t, kSupportedDeviceEntries> SupportedDevices = kBuiltInSupportedDevices;
constinit int32_t NSupportedDevices = 18;
constinit const char *MeshelName = "Meshel";
constinit std::array<const char *, kHwCoreCodes> HwCoreNames = kBuiltInHwCoreNames;
constinit std::array<const char *, kHwCoreCodes> ShortHwCoreNames = kBuiltInShortHwCoreNames;
constinit std::array<const char *, kHwCoreCodes> HexFileSearchStr = kBuiltInHexFileSearchStr;
constinit bool RAVEL6_Switches = true;
constinit int32_t Marlo6Icon = 2102;
constinit const char *NCCloudDNS = "";
constinit const char *ViewerServerDNS = "";
constinit const char *PellowServerDNS = "";
constinit const char *UDPCloudServerDNS = "";
constinit const char *HistCloudServerDNS = "";
constinit const char *DeveloperText = "Talvora";
constinit const char *PurchaseOrderVendor = "Vendor Name|Street Address|City, Region Postcode|Country";

// Repeats the initial values above, so a changed default has to be changed in both places.
// ApplicationName is a reference, so its assignment also sets theApplicationName. Text values go
// back to literals; the slots keep their old contents unused.
void RestoreOemDefaults() {
  ApplicationName = "QuillonPro";
  ApplicationBaseName = "Quillon";
  NetworkControllerNodes = true;
  SaveBinProgram = true;
  HelpMenu = true;
  CreateViewerMenuItem = true;
  MeshelCommOption = true;
  WendalWirelessCommOption = true;
  TCPIPServerGatewayCommOption = true;
  SupportedDevices = kBuiltInSupportedDevices;
  NSupportedDevices = 18;
  MeshelName = "Meshel";
  HwCoreNames = kBuiltInHwCoreNames;
  ShortHwCoreNames = kBuiltInShortHwCoreNames;
  HexFileSearchStr = kBuiltInHexFileSearchStr;
  RAVEL6_Switches = true;
  Marlo6Icon = 2102;
  NCCloudDNS = "";
  ViewerServerDNS = "";
  PellowServerDNS = "";
  UDPCloudServerDNS = "";
  HistCloudServerDNS = "";
  DeveloperText = "Talvora";
  PurchaseOrderVendor = "Vendor Name|Street Address|City, Region Postcode|Country";
}

// A null text counts as empty and changes nothing. strnlen never looks past length, so the bytes
// need no closing zero.
void ApplyOemConfigText(const char *text, size_t length) {
  // The resource is a text ended by a zero byte; the store reads it as one.
  std::string copy(text ? text : "", text ? strnlen(text, length) : 0);
  std::unique_ptr<LogNameMgr> store(CreateLogNameMgrFromText(copy.c_str()));
  TextSlots &slots = Slots();
  ApplyText(*store, "ApplicationName", ApplicationName, slots.applicationName);
  ApplyText(*store, "ApplicationBaseName", ApplicationBaseName, slots.applicationBaseName);
  ApplyFlag(*store, "NetworkControllerNodes", NetworkControllerNodes);
  ApplyFlag(*store, "SaveBinProgram", SaveBinProgram);
  ApplyFlag(*store, "HelpMenu", HelpMenu);
  ApplyFlag(*store, "CreateViewerMenuItem", CreateViewerMenuItem);
  ApplyFlag(*store, "MeshelCommOption", MeshelCommOption);
  ApplyFlag(*store, "WendalWirelessCommOption", WendalWirelessCommOption);
  ApplyFlag(*store, "TCPIPServerGatewayCommOption", TCPIPServerGatewayCommOption);
  ApplyList<kSupportedDeviceEntries>(*store, "SupportedDevices",
                                     [](size_t i, const char *item) { SupportedDevices[i] = LeadingInt(item); });
  // The count is a key of its own: a first text that lists 3 models without it leaves 18, so those
  // 3 are followed by the built-in entries 3 to 17. To offer just the 3, it needs
  // NSupportedDevices=3 as well.
  ApplyInt(*store, "NSupportedDevices", NSupportedDevices);
  ApplyText(*store, "MeshelName", MeshelName, slots.meshelName);
  ApplyNameList(*store, "HwCoreNames", HwCoreNames, slots.hwCoreNames);
  ApplyNameList(*store, "ShortHwCoreNames", ShortHwCoreNames, slots.shortHwCoreNames);
  ApplyNameList(*store, "HexFileSearchStr", HexFileSearchStr, slots.hexFileSearchStr);
  ApplyFlag(*store, "RAVEL6_Switches", RAVEL6_Switches);
  ApplyInt(*store, "Marlo6Icon", Marlo6Icon);
  ApplyText(*store, "NCCloudDNS", NCCloudDNS, slots.ncCloud);
  ApplyText(*store, "ViewerServerDNS", ViewerServerDNS, slots.viewerServer);
  ApplyText(*store, "PellowServerDNS", PellowServerDNS, slots.pellowServer);
  ApplyText(*store, "UDPCloudServerDNS", UDPCloudServerDNS, slots.udpCloudServer);
  ApplyText(*store, "HistCloudServerDNS", HistCloudServerDNS, slots.histCloudServer);
  ApplyText(*store, "DeveloperText", DeveloperText, slots.developerText);
  ApplyText(*store, "PurchaseOrderVendor", PurchaseOrderVendor, slots.purchaseOrderVendor);
}

bool ReadOemConfig(std::string &detail, const ResourceSet &resources) {
  const RcDataResource *data = resources.FindRcData(kOemConfigRcDataId);
  if (!data || data->bytes.empty()) {
    detail = "Read OEM RCData Error:";
    return false;
  }
  ApplyOemConfigText(reinterpret_cast<const char *>(data->bytes.data()), data->bytes.size());
  return true;
}

const char *HexFileSearchWord(int32_t code) {
  // Codes 0 to 2 have table entries but get the fallback too. The test comes before the cast,
  // which would turn a negative code into a huge index.
  if (code < 3 || code >= kHwCoreCodes)
    return "Unknown Device";
  return HexFileSearchStr[static_cast<size_t>(code)];
}

std::vector<int32_t> SupportedDeviceModels() {
  // The configured count may be any number: 50 is held to 18 and -1 to 0, so the loop stays inside
  // the array.
  int32_t count = std::clamp(NSupportedDevices, 0, kSupportedDeviceEntries);
  std::vector<int32_t> models;
  for (int32_t i = 0; i < count; ++i) {
    int32_t code = SupportedDevices[static_cast<size_t>(i)];
    // A code outside the tables is skipped, not replaced, so the result can be shorter than count:
    // 3, 99, 5 gives 3, 5. Repeated codes stay.
    if (code >= 0 && code < kHwCoreCodes)
      models.push_back(code);
  }
  return models;
}
