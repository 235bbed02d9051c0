// The direct and the cloud-relayed connection of a remote network
// controller's run time.
#include "cloud/ControllerRTRemoteDirect.h"

#include "cloud/ServerHosts.h"
#include "cloud/UdpIDclient.h"
#include "net/UdpSocket.h"

#include <cstdio>

ControllerRTRemoteDirect::ControllerRTRemoteDirect(const char *host, int32_t port, const char *password)
    : ControllerRTRemote(password), host_(host ? host : ""), port_(port) {}

// The poll job holds a pointer to this run time, so it is released here, while the overrides of
// this class still exist. Left to the base class's destructor, a running poll could call into a
// partly destroyed object.
ControllerRTRemoteDirect::~ControllerRTRemoteDirect() { ReleasePollJob(); }

bool ControllerRTRemoteDirect::Connect(const char **error) {
  *error = errorText_;
  uint32_t version = 0;
  const char *why = nullptr;
  // The query doubles as a quick reachability test: without an answer no TCP connection is tried.
  if (!UdpIdQuery(host_.c_str(), port_, &version, &why, nullptr, CreateUdpSocket(0))) {
    std::snprintf(errorText_, sizeof errorText_, "(%s:%d) NC Server Not Responding", host_.c_str(), port_);
    SetLinkState(kNcLinkFailed);
    return false;
  }
  // The version is stored ahead of the range check, so ServerVersion() gives the server's own
  // number after a refusal too.
  SetServerVersion(static_cast<int32_t>(version));
  if (static_cast<int32_t>(version) > kNcNewestServerVersion) {
    FormatServerTooNew(errorText_, sizeof errorText_);
    return false;
  }
  SHPSocket *socket = ConnectShp(host_.c_str(), port_, errorText_, sizeof errorText_);
  if (!socket) {
    SetLinkState(kNcLinkFailed);
    return false;
  }
  AdoptClient(TransactionClientFactory(socket, this));
  SetLinkState(kNcLinkUp);
  return true;
}

ControllerRTRemoteViaCloud::ControllerRTRemoteViaCloud(const char *cloudName, const char *password)
    : ControllerRTRemote(password), cloudName_(cloudName ? cloudName : "") {}

ControllerRTRemoteViaCloud::~ControllerRTRemoteViaCloud() { ReleasePollJob(); }

bool ControllerRTRemoteViaCloud::Connect(const char **error) {
  *error = errorText_;
  // The link counts as failed until the last step, so the early return below needs no state change
  // of its own.
  SetLinkState(kNcLinkFailed);
  CloudRelayLink link;
  const bool linked = OpenCloudRelayLink(GetCloudServerHost(), GetCloudBasePort(), cloudName_.c_str(), link,
                                         errorText_, sizeof errorText_, nameWaitMs_);
  // The relay can report a version even when the link then fails. Zero means none was reported and
  // leaves the stored version alone.
  if (link.serverVersion != 0)
    SetServerVersion(link.serverVersion);
  if (!linked)
    return false;
  AdoptClient(TransactionClientFactory(link.socket, this));
  SetLinkState(kNcLinkUp);
  return true;
}
