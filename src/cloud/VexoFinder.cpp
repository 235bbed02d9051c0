// The local-network finders of network controllers and their servers.
#include "cloud/VexoFinder.h"

#include "base/ByteOrder.h"
#include "base/EventFlag.h"
#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "cloud/UdpIDclient.h"
#include "net/TCPAddress.h"

#include <cstring>
#include <string>

namespace {

// Sends one UDP query per search and returns the address text of whoever answers first. Search
// clears the shared answer state, attaches the receiver, sends, then sleeps on two event flags.
// Meanwhile the socket calls Receiver, which passes on to Found or Failed; these store the text
// and raise a flag. searchLock_ keeps searches apart, while answerLock_ guards the hand-over
// between the two threads. The free functions run all this on two static finders, each created on
// first use.
std::vector<uint8_t> VexoQuery() {
  std::vector<uint8_t> query(kVexoQuerySize, 0);
  const char letters[] = {'B', 'U', 'R', 'N', 'R'};
  std::memcpy(query.data(), letters, sizeof letters);
  return query;
}

std::vector<uint8_t> IdentityQuery() {
  std::vector<uint8_t> query(kUdpIdRequestSize, 0);
  // The number goes into the first four bytes, low byte first: 1001 is 0x3E9, sent as E9 03 00 00.
  StoreInt32(query.data(), static_cast<int32_t>(kUdpIdRequest));
  return query;
}

/// Where the broadcasts go: the test's host when one is set, else the
/// local broadcast address.
std::string DiscoveryDestination(int32_t port) {
  const char *host = GetDiscoveryBroadcastHost();
  if (host && *host)
    return host;
  RefHolder<TCPAddress> address(CreateLocalBroadcastAddress(port));
  return address->GetAddressText();
}

} // namespace

// The port comes as a function because Search asks for it anew each time, so a port moved later
// reaches a finder that already exists.
NcFinder::NcFinder(std::vector<uint8_t> query, int32_t (*port)(), int32_t waitMs, const char *notFound)
    : query_(std::move(query)), port_(port), waitMs_(waitMs), notFound_(notFound),
      errorFlag_(CreateEventFlag(false, true)), foundFlag_(CreateEventFlag(false, true)),
      socket_(CreateUdpSocket(0)) {}

// The socket goes first: no datagram reaches the finder after.
NcFinder::~NcFinder() { socket_.reset(); }

const char *NcFinder::Search(const char **error) {
  std::lock_guard<std::mutex> search(searchLock_);
  const int32_t port = port_();
  const std::string host = DiscoveryDestination(port);
  {
    // Clearing must come before the send: an answer can arrive while SendTo is still returning,
    // and a later Reset would wipe it and let the wait run out.
    std::lock_guard<std::mutex> guard(answerLock_);
    errorText_[0] = 0;
    foundHost_[0] = 0;
    answered_ = false;
    errorFlag_->Reset();
    foundFlag_->Reset();
  }
  const char *why = nullptr;
  if (!socket_->SetReceiver(&receiver_) ||
      !socket_->SendTo(query_.data(), static_cast<int32_t>(query_.size()), host.c_str(), port, &why)) {
    // why is still null when SetReceiver failed, since SendTo was then not reached; the socket's
    // own text stands in.
    SafeStrCopy(errorText_, why ? why : socket_->ErrorText(), sizeof errorText_);
    if (error)
      *error = errorText_;
    return nullptr;
  }
  const int which = WaitAnyEventFlag({errorFlag_, foundFlag_}, false, waitMs_);
  // Taken only after the wait, because Found and Failed need this lock to raise their flags.
  std::lock_guard<std::mutex> guard(answerLock_);
  const char *text = nullptr;
  switch (which) {
  case -1:
    text = notFound_;
    break;
  case 0:
    text = errorText_;
    break;
  case 1:
    return foundHost_;
  default:
    text = "Unexpected UDP response state";
    break;
  }
  if (error)
    *error = text;
  return nullptr;
}

void NcFinder::Receiver::OnReceive(const uint8_t *, int32_t, const char *host, int32_t) { finder_.Found(host); }

void NcFinder::Receiver::OnError(const char *text) { finder_.Failed(text); }

void NcFinder::Found(const char *host) {
  std::lock_guard<std::mutex> guard(answerLock_);
  if (answered_)
    return;
  answered_ = true;
  SafeStrCopy(foundHost_, host ? host : "", sizeof foundHost_);
  foundFlag_->Set();
}

void NcFinder::Failed(const char *text) {
  std::lock_guard<std::mutex> guard(answerLock_);
  if (answered_)
    return;
  // An error counts as the answer too: it ends the search, and a host reported after it is
  // dropped.
  answered_ = true;
  SafeStrCopy(errorText_, text ? text : "", sizeof errorText_);
  errorFlag_->Set();
}

VexoFinder::VexoFinder() : NcFinder(VexoQuery(), GetDiscoveryPort, kVexoFinderWaitMs, "No Vexo Found on LocalNetwork") {}

DIVerereFinder::DIVerereFinder()
    : NcFinder(IdentityQuery(), GetNetControllerPort, kDIVerereFinderWaitMs, "No DIVerere Found on LocalNetwork") {}

namespace {

VexoFinder &TheVexoFinder() {
  static VexoFinder finder;
  return finder;
}

DIVerereFinder &TheDIVerereFinder() {
  static DIVerereFinder finder;
  return finder;
}

} // namespace

const char *FindVexo(const char **error) { return TheVexoFinder().Search(error); }

const char *FindDIVerere(const char **error) { return TheDIVerereFinder().Search(error); }

// Judge success by the returned pointer: when only the server answers, *error still holds the
// reason FindVexo left there.
const char *FindVexoOrServer(const char **error) {
  if (const char *host = FindVexo(error))
    return host;
  return FindDIVerere(error);
}
