// voBluetoothClient: the link to one ESP32 controller over classic
// Bluetooth. It finds the device by name, pairs with it on the user's
// behalf, connects an RFCOMM stream to channel 1 and delivers every received
// chunk to its receiver from a receive thread. It also lists the names of
// the devices in range and removes a pairing.
//
// Known weakness kept for the controllers: pairing accepts whatever value
// the device offers, without protection against a man in the middle, and the
// device is chosen by its name alone.
#pragma once

#include <cstdint>

class BluetoothDevices;
class BluetoothSockets;

class voBluetoothClientReceiver {
public:
  virtual ~voBluetoothClientReceiver() = default;
  /// One received chunk, valid only during the call.
  virtual void OnData(const uint8_t *bytes, int length) {
    (void)bytes;
    (void)length;
  }
  /// The connection failed or was closed by the peer.
  virtual void OnError(const char *text) { (void)text; }
};

inline constexpr int kBtMaxSendData = 5129; ///< sends of this length or more are refused
inline constexpr int kBtReceiveChunk = 1500;
inline constexpr int kBtNameSlot = 249; ///< characters per slot of ListDevices' table
inline constexpr uint8_t kBtControllerChannel = 1;

class voBluetoothClient {
public:
  virtual ~voBluetoothClient() = default;
  /// Writes every byte; false with *error (when given) on failure.
  virtual bool Send(const uint8_t *data, int length, const char **error) = 0;
  /// Closes the connection, then removes the device's pairing.
  virtual bool Disconnect() = 0;
  /// Writes up to *count names into consecutive kBtNameSlot-character slots
  /// of table and sets *count to the number written.
  virtual bool ListDevices(char *table, int *count, const char **error) = 0;
  virtual bool Connect(const char *name, const char **error) = 0;
  /// Once ClearReceiver (or a close of the connection) has returned, the old
  /// receiver gets no further call.
  virtual void SetReceiver(voBluetoothClientReceiver *receiver) = 0;
  virtual void ClearReceiver() = 0;
  virtual bool UnpairDevice(const char *name, const char **error) = 0;
};

/// Waits the client keeps; tests shorten them.
struct voBluetoothClientTimings {
  int32_t lookupRetryWaitMs = 15000; ///< before the address look-up's second and third attempt
  int32_t unpairDelayMs = 1000;      ///< between closing and unpairing in Disconnect
};

/// A client on BlueZ and kernel RFCOMM sockets; the caller owns it.
voBluetoothClient *CreateBluetoothClient();
/// A client on the given stack parts (owned from now on).
voBluetoothClient *CreateBluetoothClientWith(BluetoothDevices *devices, BluetoothSockets *sockets,
                                             const voBluetoothClientTimings &timings);
