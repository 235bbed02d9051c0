// voUDPBluetooth: the process-wide Bluetooth server seen as a datagram
// endpoint, so the multi-frame transport and the command protocol run over
// Bluetooth unchanged. The datagram's host is the Bluetooth device name; the
// port is not used. One received chunk is one datagram.
#pragma once

#include "net/voUdp.h"

inline constexpr int32_t kUdpBluetoothMaxPayload = 512;

/// A new endpoint registered as a datagram receiver of the current server
/// (one made before StartBtServer registers with the null object and never
/// receives); the caller owns it. Once it has sent to a device it takes only
/// that device's datagrams, so several endpoints share the server.
voUdp *CreatevoUDPBluetooth();
