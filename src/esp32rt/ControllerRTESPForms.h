// The ESP32 controller's run time on the links without a network: over
// Bluetooth, over the PC's serial port wired to the controller's RS-485
// command port, and over the RS-485 backplate of another ESP32 controller
// (through that controller's run time). Each form differs from the network
// form only in the transport it builds; every operation is the network
// form's. None routes to child devices, and each leaves the link state at
// "not tried" until the first success.
#pragma once

#include "base/RefHolder.h"
#include "defs/Cord.h"
#include "esp32rt/ControllerRTESP.h"
#include "net/voUDPRS485.h"

#include <cstdint>
#include <memory>
#include <string>

class UARTCommMBTransaction;

/// The serial settings of the command port.
inline constexpr int kEspCmdPortBaud = 19200;
/// The name and port every RS-485 transport sends to (the name is never
/// resolved).
inline constexpr const char *kEspRS485LinkName = "COMPORT";
inline constexpr int32_t kEspRS485LinkPort = 1;
inline constexpr int32_t kEspBluetoothLinkPort = 1;

/// Over Bluetooth to the named device, through the process's Bluetooth
/// server.
class ControllerRTBTESP : public ControllerRTESP, public voUDPRS485ParentInfo {
public:
  ControllerRTBTESP(const char *btDevice, const char *password);
  ~ControllerRTBTESP() override;
  /// -1: the form has no bus address.
  int GetAddress() override { return -1; }

protected:
  bool InstallTransport() override;

private:
  std::string btDevice_;
};

/// On a serial port wired to the controller's RS-485 command port, through
/// the process's shared RS-485 line: each connection moves the line to the
/// run time's own port, so of two such controllers the last to connect
/// holds it.
class ControllerRTESPRS485CMDPORT : public ControllerRTESP, public voUDPRS485ParentInfo {
public:
  /// externalJack: the controller sits behind the external jack, which
  /// takes every frame addressed to 254 (and answers from any address).
  /// hasInternalComm is not used: the form never routes to child devices.
  ControllerRTESPRS485CMDPORT(const Cord &deviceCord, const char *password, const char *comPort,
                              bool hasInternalComm, bool externalJack);
  /// Releases the transport, then closes the shared line when this run time
  /// was the last to open it, so the port is free for other programs.
  ~ControllerRTESPRS485CMDPORT() override;
  /// The device address of the Cord (-1 for an empty Cord).
  int GetAddress() override;

protected:
  bool InstallTransport() override;

private:
  Cord deviceCord_;
  std::string comPort_;
  bool externalJack_ = false;
};

/// On the RS-485 backplate of a parent ESP32 controller: every frame of the
/// link travels as a Modbus transaction of the parent's run time, addressed
/// to the device Cord, which the parent carries as a child device.
class ControllerRTESPRS485Backplate : public ControllerRTESP, public voUDPRS485ParentInfo {
public:
  /// parent may be empty: the link then never comes up.
  ControllerRTESPRS485Backplate(const RefHolder<ControllerRT> &parent, const Cord &deviceCord,
                                const char *password);
  /// Releases the transport, then the tunnel it ran through.
  ~ControllerRTESPRS485Backplate() override;
  /// The device address of the Cord (-1 for an empty Cord).
  int GetAddress() override;

protected:
  bool InstallTransport() override;
  /// A new tunnel through the parent to the device (tests wrap it).
  virtual UARTCommMBTransaction *MakeTunnel(ControllerRT *parent, const Cord &deviceCord, const char *password);

private:
  RefHolder<ControllerRT> parent_;
  Cord deviceCord_;
  /// The tunnel of the installed transport; replaced on every attempt.
  std::unique_ptr<UARTCommMBTransaction> tunnel_;
};

/// Each returns a new run time, or null.
ControllerRT *ControllerRTBTESPFactory(const char *btDevice, const char *password);
ControllerRT *ControllerRTESPRS485BackplateFactory(const RefHolder<ControllerRT> &parent, const Cord &deviceCord,
                                                   const char *password);
/// mode 1: behind the external jack; 0: on the command port.
ControllerRT *ControllerRTESPRS485CMDPORTFactory(const Cord &deviceCord, const char *password, const char *comPort,
                                                 bool hasInternalComm, int32_t mode);
