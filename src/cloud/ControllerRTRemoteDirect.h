// The two ways a remote network controller's run time opens its connection:
// directly at the host and port of the controller definition, or by the
// controller's cloud name through the cloud relay.
#pragma once

#include "cloud/CloudRelayLink.h"
#include "cloud/ControllerRTRemote.h"

#include <string>

class ControllerRTRemoteDirect final : public ControllerRTRemote {
public:
  ControllerRTRemoteDirect(const char *host, int32_t port, const char *password);
  ~ControllerRTRemoteDirect() override;

  /// The identity query (its value is the server version), then the TCP
  /// connection to the same port.
  bool Connect(const char **error) override;
  int32_t TimeoutMargin() override { return 3000; }

private:
  std::string host_;
  int32_t port_;
  char errorText_[256] = {};
};

class ControllerRTRemoteViaCloud final : public ControllerRTRemote {
public:
  ControllerRTRemoteViaCloud(const char *cloudName, const char *password);
  ~ControllerRTRemoteViaCloud() override;

  /// The relay's handshake on the cloud server's base port.
  bool Connect(const char **error) override;
  int32_t TimeoutMargin() override { return 6000; }

  /// How long the relay has to answer the controller's name (tests).
  void SetNameWait(int32_t ms) { nameWaitMs_ = ms; }

private:
  std::string cloudName_;
  int32_t nameWaitMs_ = kCloudNameWaitMs;
  char errorText_[256] = {};
};
