// UDPMyIP: asks the cloud host's UDP identification service under which
// public address this computer is seen, and keeps the answer. One instance
// per process, in a shared holder; CreateUDPMyIP replaces it.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class UDPMyIP {
public:
  virtual ~UDPMyIP() = default;
  /// The public address text; "" until a request succeeded. Until then each
  /// call sends one request and may wait up to 1000 ms; after the first
  /// success it answers without traffic.
  virtual const char *GetMyIP() = 0;
};

/// Makes an instance for the cloud host on the cloud base port
/// (GetCloudBasePort), asking once at once, and puts it into the
/// process-wide holder, releasing the one before.
RefHolder<UDPMyIP> CreateUDPMyIP(const char *cloudHost);
/// The same on another port.
RefHolder<UDPMyIP> CreateUDPMyIP(const char *cloudHost, int32_t port);
/// Empties the holder; returns it.
RefHolder<UDPMyIP> ClearUDPMyIP();
/// The held instance (empty when none).
RefHolder<UDPMyIP> GetUDPMyIP();
