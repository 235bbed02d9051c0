// ServerHosts: where the maker's servers are. One host look-up per service,
// the cloud base port and the ports derived from it, the fixed ports of the
// other services, the client name, the local HTTP port and the access string
// the clients of the servers send.
//
// A host look-up fills its cache on the first call: the built-in name, then
// the registry value under "SOFTWARE\Talvora\..." (local-machine root of
// RegKey) when it exists, else the OEM text handed over by
// SetServerHostOemTexts when it is not blank. Texts keep at most 63
// characters. Later calls answer from the cache, so a registry change takes
// effect at the next start. A key that cannot be opened counts as an absent
// value.
//
// Every look-up may be called from any thread. A returned text stays valid
// until the process ends, even when a setter or ResetServerLookups replaces
// the cached one.
#pragma once

#include <cstdint>

/// Characters a cached host name or access string keeps.
inline constexpr int32_t kServerHostMaxLength = 63;
/// The client name keeps at most this many characters.
inline constexpr int32_t kCloudClientNameMaxLength = 15;
/// The UDP identity server of the program listens this far above its local
/// HTTP port.
inline constexpr int32_t kUdpIdServerPortOffset = 200;

/// The OEM configuration's server texts; null or blank leaves the built-in
/// name.
struct ServerHostOemTexts {
  const char *ncCloudDNS = nullptr;
  const char *viewerServerDNS = nullptr;
  const char *histCloudServerDNS = nullptr;
  const char *pellowServerDNS = nullptr;
  const char *udpCloudServerDNS = nullptr;
};

/// Hands the OEM texts to the look-ups (copied). Start-up calls it after
/// reading the OEM configuration and before the first look-up; a look-up
/// already cached keeps its value.
void SetServerHostOemTexts(const ServerHostOemTexts &texts);

const char *GetCloudServerHost();
const char *GetViewServerHost();
const char *GetCloudHistHost();
const char *GetAccountsServerHost();
const char *GetWeatherServerHost();
const char *GetNotificationsServerHost();
const char *GetCtrlDefServerHost();
const char *GetUdpCloudHost();
const char *GetPellowServerHost();
/// The UDP-cloud host offered to ESP32 controllers: the UDP cloud's default
/// and OEM text, overridden by the UDP cloud's own registry value.
const char *GetEspUdpCloudHost();
const char *GetViewerDomain();
const char *GetAccountsDbTableName();

/// The computer's host name (at most 15 characters), or "cloudX" when it
/// cannot be read; read once.
const char *GetCloudClientName();

/// The access string every client of the maker's servers puts into its
/// requests: the value "AccessString" of "SOFTWARE\Talvora\CloudServer",
/// else the built-in one; read once like a host. It is a credential: never
/// write it to a log.
const char *GetServerAccessString();

/// Pin the cached name (at most 63 characters).
void SetCloudServerHost(const char *name);
void SetViewServerHost(const char *name);
void SetAccountsServerHost(const char *name);
/// Pin the cached name; a blank one (null, empty or separators only) clears
/// the cache instead, so the next look-up reads again. True when blank.
bool SetCloudHistHost(const char *name);
bool SetWeatherServerHost(const char *name);

/// The cloud base port: the built-in 8153, or the registry value "Port" of
/// "SOFTWARE\Talvora\CloudServer" as a decimal number; read once. A value
/// that is no port number (1-65535) leaves the built-in one.
int32_t GetCloudBasePort();
int32_t GetCloudPortMinus1();
/// The cloud server interface's TCP port: base + 1.
int32_t GetCloudServerTxPort();
int32_t GetCloudPortPlus2();
int32_t GetAccountsServerPort();  ///< base + 3
int32_t GetCloudHistServerPort(); ///< base + 4
int32_t GetCloudPortPlus5();
int32_t GetCloudPortPlus6();
/// UDP and TCP port of a network controller reached directly (8150).
int32_t GetNetControllerPort();
/// The weather server's port (8158, whatever the base port).
int32_t GetWeatherServerPort();
/// The hosted-viewer web server's port for the web-sites requests (8155,
/// whatever the base port).
int32_t GetWebSitesServerPort();
/// The notifications (e-mail relay) server's port (8159).
int32_t GetNotificationsServerPort();
/// The controller-definitions server's UDP port (5056).
int32_t GetCtrlDefServerPort();
/// The virtual-node name server's UDP port (8160).
int32_t GetNameServerPort();
/// The UDP port network controllers answer discovery broadcasts on (20034).
int32_t GetDiscoveryPort();
/// Where discovery broadcasts go: "" for the local broadcast address.
const char *GetDiscoveryBroadcastHost();

/// The message monitor's UDP port on this host (9901) that start-up sends
/// the log records to.
int32_t GetMonitorPort();

/// The first port the start-up's search tries for the local HTTP server
/// (8160).
int32_t GetLocalHttpFirstPort();
/// The local HTTP server's port: the first port of the search until set.
int32_t GetLocalHttpPort();
void SetLocalHttpPort(int32_t port);

/// The fixed ports above, for tests: each can be moved so that parallel tests
/// bind ports of their own. Not a user setting.
enum class FixedServerPort : int32_t {
  kNetController,  ///< 8150
  kCloudBase,      ///< 8153, the built-in base port
  kWeather,        ///< 8158
  kNotifications,  ///< 8159
  kNameServer,     ///< 8160
  kLocalHttpFirst, ///< 8160
  kCtrlDefServer,  ///< 5056
  kDiscovery,      ///< 20034
  kMonitor,        ///< 9901, the message monitor (kMonitorPort)
  kWebSites,       ///< 8155, the hosted-viewer web server
};
inline constexpr int32_t kFixedServerPortCount = 10;

/// The built-in value of a fixed port, or where a test moved it.
int32_t FixedServerPortValue(FixedServerPort which);
/// Moves a fixed port (tests).
void MoveFixedServerPort(FixedServerPort which, int32_t port);
/// Sends discovery broadcasts to host instead of the local broadcast address
/// ("" or null: back to it) (tests).
void SetDiscoveryBroadcastHost(const char *host);
/// Every fixed port and the discovery destination back to the built-in ones.
void RestoreFixedServerPorts();

/// Forgets every cached look-up, the base port, the local HTTP port and the
/// OEM texts, as at the start of the program (tests).
void ResetServerLookups();
