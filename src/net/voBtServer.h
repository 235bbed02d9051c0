// voBtServer: the process-wide Bluetooth link to one ESP32 controller. It
// connects by device name through a voBluetoothClient, marks every datagram
// it sends with a leading byte 254 (0xFE) and sorts what it receives by that
// byte: chunks that start with 254 are datagrams, handed to every datagram
// receiver with the connected device's name, the rest raw bytes.
// Until StartBtServer the process-wide server is a null object that refuses
// every send with "Bluetooth Server not initialized".
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class voBluetoothClient;

inline constexpr uint8_t kBtDatagramMark = 254;
/// A device name is kept and compared up to this many characters.
inline constexpr size_t kBtDeviceNameChars = 255;

class voBtServerReceiver {
public:
  virtual ~voBtServerReceiver() = default;
  virtual void OnConnected(const char *name) = 0;
  virtual void OnDisconnected(const char *name) = 0;
  /// One received datagram (or raw chunk), valid only during the call.
  virtual void OnData(const uint8_t *bytes, int length, const char *name) = 0;
  virtual void OnError(const char *text) = 0;
};

class voBtServer {
public:
  virtual ~voBtServer() = default;
  /// Connects to the device unless connected already. Connected to another
  /// device, it fails instead of sending there.
  virtual bool Connect(const char *name, const char **error) = 0;
  /// Sends the bytes as they are.
  virtual bool SendRaw(const uint8_t *data, int length, const char **error) = 0;
  /// Sends 254 followed by the bytes.
  virtual bool Send(const uint8_t *data, int length, const char **error) = 0;
  /// The receiver of chunks that do not start with 254, and of errors.
  virtual void SetRawReceiver(voBtServerReceiver *receiver) = 0;
  /// Adds a receiver of datagrams (chunks that start with 254); each link
  /// over the server has its own.
  virtual void SetReceiver(voBtServerReceiver *receiver) = 0;
  virtual void ClearRawReceiver() = 0;
  /// Removes that datagram receiver, the others stay. Once it returns, it
  /// gets no further call.
  virtual void ClearReceiver(voBtServerReceiver *receiver) = 0;
};

/// The process-wide server: the null object until StartBtServer. Callers
/// hold the pointer for the length of their call, so StopBtServer never
/// frees a server under them.
std::shared_ptr<voBtServer> theBtServer();
/// Creates the server on its first call and makes it current; true.
bool StartBtServer();
/// The same with a client of the caller's (owned from now on); tests use it.
bool StartBtServerWith(voBluetoothClient *client);
/// Disconnects the server and makes the null object current again.
void StopBtServer();
