// The host, port and access-string look-ups of the maker's servers.
#include "cloud/ServerHosts.h"

#include "base/RegKey.h"
#include "base/TextHelpers.h"
#include "net/MsgMgrTransportUDP.h"

#include <sys/utsname.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace {

// The built-in names never resolve (".invalid"), so nothing goes to a host
// nobody configured; the registry values point each service at its server.
enum HostSlot : int {
  // The slot number is the index into kHostLookups and into LookupState::cached. A new slot needs
  // its row at the same position in the table; a row left out would compile as null pointers.
  kSlotCloudServer,
  kSlotViewServer,
  kSlotCloudHist,
  kSlotAccounts,
  kSlotWeather,
  kSlotNotifications,
  kSlotCtrlDef,
  kSlotUdpCloud,
  kSlotPellow,
  kSlotEspUdpCloud,
  kSlotViewerDomain,
  kSlotAccountsDbTable,
  kSlotAccessString,
  kSlotCount
};

// Indexes LookupState::oem, in the order in which SetServerHostOemTexts lists the fields. kOemNone
// is -1 and must be tested before it is used as an index.
enum OemText : int { kOemNone = -1, kOemNcCloud, kOemViewer, kOemHistCloud, kOemPellow, kOemUdpCloud, kOemCount };

// One row per slot: the fallback text, the registry key and value that override it, and the
// OemText that comes between them, or kOemNone.
struct HostLookup {
  const char *builtIn;
  const char *key;
  const char *value;
  int oem;
};

// The rows follow HostSlot. The two UDP-cloud rows share their name and registry value and differ
// in the OEM text: with just that text set, kSlotUdpCloud keeps the built-in name and
// kSlotEspUdpCloud gives the OEM one. The last two rows are no host names but are cached and cut
// in the same way.
constexpr std::array<HostLookup, kSlotCount> kHostLookups = {{
    {"cloud.talvora.invalid", "SOFTWARE\\Talvora\\CloudServer", "DNS", kOemNcCloud},
    {"viewer.talvora.invalid", "SOFTWARE\\Talvora\\ViewerServer", "DNS", kOemViewer},
    {"history.talvora.invalid", "SOFTWARE\\Talvora\\CloudHist", "DNS", kOemHistCloud},
    {"accounts.talvora.invalid", "SOFTWARE\\Talvora\\AccountsServer", "DNS", kOemNone},
    {"weather.talvora.invalid", "SOFTWARE\\Talvora\\CloudWeatherServer", "DNS", kOemNone},
    {"notify.talvora.invalid", "SOFTWARE\\Talvora\\CloudNotificationsServer", "DNS", kOemNone},
    {"ctrldefs.talvora.invalid", "SOFTWARE\\Talvora\\CtrlDefServerHostName", "Name", kOemNone},
    {"nodes.talvora.invalid", "SOFTWARE\\Talvora\\UDPCloudHostName", "Name", kOemNone},
    {"monitor.talvora.invalid", "SOFTWARE\\Talvora\\PellowServer", "DNS", kOemPellow},
    {"nodes.talvora.invalid", "SOFTWARE\\Talvora\\UDPCloudHostName", "Name", kOemUdpCloud},
    {"sites.talvora.invalid", "SOFTWARE\\Talvora\\ViewerServer", "Domain", kOemNone},
    {"testaccounts", "SOFTWARE\\Talvora\\AccountsServer", "DBTableName", kOemNone},
    {"pkwnz38h", "SOFTWARE\\Talvora\\CloudServer", "AccessString", kOemNone},
}};

constexpr const char *kBasePortKey = "SOFTWARE\\Talvora\\CloudServer";
// Lies outside 1 to 65535, so no port accepted from the registry can be mistaken for "not read
// yet".
constexpr int32_t kBasePortUnread = -293847;

// In the order of FixedServerPort, whose values index this table. 8160 stands there twice, for the
// name server and for the local HTTP search, so that each can be moved without the other.
constexpr std::array<int32_t, kFixedServerPortCount> kBuiltInPorts = {8150, 8153, 8158, 8159, 8160,
                                                                     8160, 5056, 20034, kMonitorPort, 8155};

static_assert(kBuiltInPorts.size() == kFixedServerPortCount);

// The mutex guards all the fields. It is not recursive, so code that holds it must not call a
// function that locks it again.
struct LookupState {
  std::mutex mutex;
  // Every text ever handed out; the nodes of a set never move, so a returned
  // pointer outlives any later change of its slot.
  std::set<std::string> texts;
  // Null means "not looked up yet"; an empty text is a cached answer like any other. The pointers
  // lead into texts.
  std::array<const char *, kSlotCount> cached{};
  std::array<std::string, kOemCount> oem;
  const char *clientName = nullptr;
  int32_t basePort = kBasePortUnread;
  std::optional<int32_t> localHttpPort;
  // Belongs to the movable settings: RestoreFixedServerPorts clears it, ResetServerLookups leaves
  // it alone.
  std::string discoveryHost;
};

// The state is built on the first call, which the language makes safe between threads, so a
// look-up does not depend on the order in which static objects are set up.
LookupState &State() {
  static LookupState state;
  return state;
}

// The ports are atomics outside LookupState, so they can be read without its mutex.
// GetCloudBasePort and GetLocalHttpPort rely on this: they read a fixed port while holding that
// mutex. A new port needs its own entry here, or it would start at 0.
std::array<std::atomic<int32_t>, kFixedServerPortCount> &MovedPorts() {
  static std::array<std::atomic<int32_t>, kFixedServerPortCount> ports{
      kBuiltInPorts[0], kBuiltInPorts[1], kBuiltInPorts[2], kBuiltInPorts[3],
      kBuiltInPorts[4], kBuiltInPorts[5], kBuiltInPorts[6], kBuiltInPorts[7], kBuiltInPorts[8],
      kBuiltInPorts[9]};
  return ports;
}

// The caller holds state.mutex. Texts are never removed, so the set grows with each distinct text,
// while handing in an equal text again returns the pointer already given out.
const char *Keep(LookupState &state, std::string text) {
  if (text.size() > static_cast<size_t>(kServerHostMaxLength))
    text.resize(static_cast<size_t>(kServerHostMaxLength));
  // A text stops at its first zero byte, as the cache buffer it stands for.
  text.resize(std::char_traits<char>::length(text.c_str()));
  return state.texts.insert(std::move(text)).first->c_str();
}

// The registry value, or nothing when it or its key is not there or the key
// cannot be opened.
std::optional<std::string> RegistryText(const char *key, const char *value) {
  // A RegistryError from either opening or reading ends here as "no value", so the look-ups fall
  // back to their next source instead of throwing at their callers.
  try {
    RegKey opened(RegKey::kLocalMachine, key);
    std::string text;
    if (opened.GetString(value, text))
      return text;
  } catch (const RegistryError &) {
  }
  return std::nullopt;
}

// The lock is held from the cache test to the store, registry read included. Threads that meet at
// a first look-up therefore read once and get the same pointer.
const char *LookUp(HostSlot slot) {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (const char *cached = state.cached[static_cast<size_t>(slot)])
    return cached;
  const HostLookup &lookup = kHostLookups[static_cast<size_t>(slot)];
  std::string text = lookup.builtIn;
  // What counts is whether a value exists, not whether it is blank: an empty registry value still
  // wins over an OEM text and gives an empty host.
  if (std::optional<std::string> stored = RegistryText(lookup.key, lookup.value))
    text = *stored;
  else if (lookup.oem != kOemNone && !IsBlankText(state.oem[static_cast<size_t>(lookup.oem)].c_str()))
    text = state.oem[static_cast<size_t>(lookup.oem)];
  return state.cached[static_cast<size_t>(slot)] = Keep(state, std::move(text));
}

// Null is turned into "", from which a std::string can be built. The pinned empty text is a
// non-null pointer, so LookUp returns it and does not read the registry again.
void Pin(HostSlot slot, const char *name) {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.cached[static_cast<size_t>(slot)] = Keep(state, name ? name : "");
}

bool PinUnlessBlank(HostSlot slot, const char *name) {
  if (!IsBlankText(name)) {
    // Pin locks the mutex itself, so it has to run before this function takes the lock.
    Pin(slot, name);
    return false;
  }
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Empties the slot, so the next LookUp goes through registry, OEM text and built-in name again.
  // Pointers given out earlier stay valid, because the text remains in the set.
  state.cached[static_cast<size_t>(slot)] = nullptr;
  return true;
}

std::optional<int32_t> PortNumber(const std::string &text) {
  const char *start = text.c_str();
  char *end = nullptr;
  // strtol sets errno on overflow but does not clear it, so an old error would make a good port
  // look bad.
  errno = 0;
  const long value = std::strtol(start, &end, 10);
  // "port" stops at its first character, and "0", "-5" and "70000" fall outside the range; all
  // give nothing, and the caller keeps its default.
  if (end == start || errno != 0 || value < 1 || value > 65535)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

} // namespace

void SetServerHostOemTexts(const ServerHostOemTexts &texts) {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Must stay in the order of OemText, as the loop copies by index. A null text becomes empty,
  // which LookUp treats as not given.
  const char *given[kOemCount] = {texts.ncCloudDNS, texts.viewerServerDNS, texts.histCloudServerDNS,
                                  texts.pellowServerDNS, texts.udpCloudServerDNS};
  for (size_t i = 0; i < state.oem.size(); ++i)
    state.oem[i] = given[i] ? given[i] : "";
}

const char *GetCloudServerHost() { return LookUp(kSlotCloudServer); }
const char *GetViewServerHost() { return LookUp(kSlotViewServer); }
const char *GetCloudHistHost() { return LookUp(kSlotCloudHist); }
const char *GetAccountsServerHost() { return LookUp(kSlotAccounts); }
const char *GetWeatherServerHost() { return LookUp(kSlotWeather); }
const char *GetNotificationsServerHost() { return LookUp(kSlotNotifications); }
const char *GetCtrlDefServerHost() { return LookUp(kSlotCtrlDef); }
const char *GetUdpCloudHost() { return LookUp(kSlotUdpCloud); }
const char *GetPellowServerHost() { return LookUp(kSlotPellow); }
const char *GetEspUdpCloudHost() { return LookUp(kSlotEspUdpCloud); }
const char *GetViewerDomain() { return LookUp(kSlotViewerDomain); }
const char *GetAccountsDbTableName() { return LookUp(kSlotAccountsDbTable); }
const char *GetServerAccessString() { return LookUp(kSlotAccessString); }

const char *GetCloudClientName() {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (!state.clientName) {
    utsname system{};
    // A failed call leaves the name empty, and an empty name becomes "cloudX" below.
    std::string name = ::uname(&system) == 0 ? system.nodename : "";
    name.resize(std::min<size_t>(name.size(), static_cast<size_t>(kCloudClientNameMaxLength)));
    state.clientName = Keep(state, name.empty() ? "cloudX" : name);
  }
  return state.clientName;
}

void SetCloudServerHost(const char *name) { Pin(kSlotCloudServer, name); }
void SetViewServerHost(const char *name) { Pin(kSlotViewServer, name); }
void SetAccountsServerHost(const char *name) { Pin(kSlotAccounts, name); }
bool SetCloudHistHost(const char *name) { return PinUnlessBlank(kSlotCloudHist, name); }
bool SetWeatherServerHost(const char *name) { return PinUnlessBlank(kSlotWeather, name); }

int32_t GetCloudBasePort() {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  if (state.basePort == kBasePortUnread) {
    // The built-in or moved port is stored first, and a valid registry port replaces it: moved to
    // 41000 with "9000" stored gives 9000. Once stored, a later MoveFixedServerPort has no effect
    // here until ResetServerLookups.
    state.basePort = FixedServerPortValue(FixedServerPort::kCloudBase);
    if (std::optional<std::string> stored = RegistryText(kBasePortKey, "Port"))
      if (std::optional<int32_t> port = PortNumber(*stored))
        state.basePort = *port;
  }
  return state.basePort;
}

// These follow the base port as it was first read: with 9000, the transaction port is 9001 and the
// history port 9004.
int32_t GetCloudPortMinus1() { return GetCloudBasePort() - 1; }
int32_t GetCloudServerTxPort() { return GetCloudBasePort() + 1; }
int32_t GetCloudPortPlus2() { return GetCloudBasePort() + 2; }
int32_t GetAccountsServerPort() { return GetCloudBasePort() + 3; }
int32_t GetCloudHistServerPort() { return GetCloudBasePort() + 4; }
int32_t GetCloudPortPlus5() { return GetCloudBasePort() + 5; }
int32_t GetCloudPortPlus6() { return GetCloudBasePort() + 6; }

// These read the atomics on each call, so a moved port shows at once, unlike the base port.
int32_t GetNetControllerPort() { return FixedServerPortValue(FixedServerPort::kNetController); }
int32_t GetWeatherServerPort() { return FixedServerPortValue(FixedServerPort::kWeather); }
int32_t GetWebSitesServerPort() { return FixedServerPortValue(FixedServerPort::kWebSites); }
int32_t GetNotificationsServerPort() { return FixedServerPortValue(FixedServerPort::kNotifications); }
int32_t GetCtrlDefServerPort() { return FixedServerPortValue(FixedServerPort::kCtrlDefServer); }
int32_t GetNameServerPort() { return FixedServerPortValue(FixedServerPort::kNameServer); }
int32_t GetDiscoveryPort() { return FixedServerPortValue(FixedServerPort::kDiscovery); }
int32_t GetMonitorPort() { return FixedServerPortValue(FixedServerPort::kMonitor); }
int32_t GetLocalHttpFirstPort() { return FixedServerPortValue(FixedServerPort::kLocalHttpFirst); }

const char *GetDiscoveryBroadcastHost() {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Returns a kept copy rather than a pointer into discoveryHost, whose buffer the setter may
  // overwrite or free while the caller still reads it.
  return Keep(state, state.discoveryHost);
}

int32_t GetLocalHttpPort() {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  return state.localHttpPort ? *state.localHttpPort : GetLocalHttpFirstPort();
}

void SetLocalHttpPort(int32_t port) {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.localHttpPort = port;
}

int32_t FixedServerPortValue(FixedServerPort which) {
  const auto index = static_cast<size_t>(which);
  // A negative value turns into a huge size_t, so this one comparison rejects both ends of the
  // range. Relaxed order is enough because each port stands alone and announces no other data.
  return index < kBuiltInPorts.size() ? MovedPorts()[index].load(std::memory_order_relaxed) : 0;
}

void MoveFixedServerPort(FixedServerPort which, int32_t port) {
  const auto index = static_cast<size_t>(which);
  if (index < kBuiltInPorts.size())
    MovedPorts()[index].store(port, std::memory_order_relaxed);
}

void SetDiscoveryBroadcastHost(const char *host) {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  state.discoveryHost = host ? host : "";
}

void RestoreFixedServerPorts() {
  for (size_t i = 0; i < kBuiltInPorts.size(); ++i)
    MovedPorts()[i].store(kBuiltInPorts[i], std::memory_order_relaxed);
  // Takes the state lock itself. A base port already cached is not touched here, so a moved one
  // stays in use until ResetServerLookups.
  SetDiscoveryBroadcastHost(nullptr);
}

void ResetServerLookups() {
  LookupState &state = State();
  std::lock_guard<std::mutex> hold(state.mutex);
  // Drops the pointers but leaves texts as it is, since callers may still hold texts from before.
  state.cached.fill(nullptr);
  for (std::string &text : state.oem)
    text.clear();
  state.clientName = nullptr;
  state.basePort = kBasePortUnread;
  state.localHttpPort.reset();
}
