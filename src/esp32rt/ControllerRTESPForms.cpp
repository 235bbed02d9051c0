// The Bluetooth, command-port and backplate forms of the ESP32 controller's
// run time: the transports they build.
#include "esp32rt/ControllerRTESPForms.h"

#include "esp32/KelvarIntf.h"
#include "esp32/KelvarNet.h"
#include "esp32/UARTCommMBTransaction.h"
#include "net/UDPMulti.h"
#include "net/voRS485_UART.h"
#include "net/voUDPBluetooth.h"

#include <atomic>
#include <new>

namespace {

/// The address "name" and port 0 of the network form are not used by the
/// forms.
constexpr const char *kEspFormAddress = "name";

/// The command-port run time that opened the shared line last: only it
/// closes the line when it goes.
std::atomic<const void *> theCmdPortLineHolder{nullptr};

int FormDeviceAddress(const Cord &cord) { return cord.IsEmpty() ? -1 : cord.GetDevAddr(); }

/// The Kelvar transport of a form over its endpoint (owned by the result).
KELVARNet *FormTransport(const char *address, int32_t port, voUdp *endpoint, const std::string &password) {
  return CreateKELVARNet(address, port, CreateUDPMulti(endpoint, 0, 2, "QN:Local"), password.c_str(), true);
}

} // namespace

// ---------------------------------------------------------------- Bluetooth

ControllerRTBTESP::ControllerRTBTESP(const char *btDevice, const char *password)
    : ControllerRTESP(kEspFormAddress, 0, password, false, false), btDevice_(btDevice ? btDevice : "") {
  HoldLinkStateUntilUp();
}

ControllerRTBTESP::~ControllerRTBTESP() { ReleaseTransport(); }

bool ControllerRTBTESP::InstallTransport() {
  // A new endpoint on every attempt, registered with the server current
  // now; the old transport, with its endpoint, leaves the server first.
  GetDevIntf()->SetTransport(nullptr);
  GetDevIntf()->SetTransport(
      FormTransport(btDevice_.c_str(), kEspBluetoothLinkPort, CreatevoUDPBluetooth(), Password()));
  return true;
}

// ---------------------------------------------------------------- command port

ControllerRTESPRS485CMDPORT::ControllerRTESPRS485CMDPORT(const Cord &deviceCord, const char *password,
                                                         const char *comPort, bool, bool externalJack)
    : ControllerRTESP(kEspFormAddress, 0, password, false, false), deviceCord_(deviceCord),
      comPort_(comPort ? comPort : ""), externalJack_(externalJack) {
  HoldLinkStateUntilUp();
}

ControllerRTESPRS485CMDPORT::~ControllerRTESPRS485CMDPORT() {
  // The adapter stops listening to the line before the line closes.
  ReleaseTransport();
  const void *self = this;
  if (theCmdPortLineHolder.compare_exchange_strong(self, nullptr))
    theRS485UART2.load()->Close();
}

int ControllerRTESPRS485CMDPORT::GetAddress() { return FormDeviceAddress(deviceCord_); }

bool ControllerRTESPRS485CMDPORT::InstallTransport() {
  const char *error = nullptr;
  if (!OpenvoRS485_UART2(kEspCmdPortBaud, 8, 0, 0, comPort_.c_str(), false, &error)) {
    SetError("%s", error ? error : "");
    return false;
  }
  theCmdPortLineHolder.store(this);
  voUdp *endpoint = CreatevoUDPRS485(theRS485UART2.load(), this, externalJack_);
  GetDevIntf()->SetTransport(FormTransport(kEspRS485LinkName, kEspRS485LinkPort, endpoint, Password()));
  return true;
}

// ---------------------------------------------------------------- backplate

ControllerRTESPRS485Backplate::ControllerRTESPRS485Backplate(const RefHolder<ControllerRT> &parent,
                                                             const Cord &deviceCord, const char *password)
    : ControllerRTESP(kEspFormAddress, 0, password, false, false), parent_(parent), deviceCord_(deviceCord) {
  HoldLinkStateUntilUp();
}

ControllerRTESPRS485Backplate::~ControllerRTESPRS485Backplate() {
  // The transport (with the adapter listening to the tunnel) goes before
  // the tunnel.
  ReleaseTransport();
  tunnel_.reset();
}

int ControllerRTESPRS485Backplate::GetAddress() { return FormDeviceAddress(deviceCord_); }

UARTCommMBTransaction *ControllerRTESPRS485Backplate::MakeTunnel(ControllerRT *parent, const Cord &deviceCord,
                                                                 const char *password) {
  return CreateUARTCommMBTransaction(parent, deviceCord, password);
}

bool ControllerRTESPRS485Backplate::InstallTransport() {
  if (!parent_.get()) {
    SetError("No parent controller to carry the backplate");
    return false;
  }
  std::unique_ptr<UARTCommMBTransaction> tunnel(MakeTunnel(parent_.get(), deviceCord_, Password().c_str()));
  voUdp *endpoint = CreatevoUDPRS485(tunnel.get(), this, false);
  // The old transport, with the adapter over the old tunnel, goes first;
  // then the old tunnel.
  GetDevIntf()->SetTransport(FormTransport(kEspRS485LinkName, kEspRS485LinkPort, endpoint, Password()));
  tunnel_ = std::move(tunnel);
  return true;
}

// ---------------------------------------------------------------- factories

ControllerRT *ControllerRTBTESPFactory(const char *btDevice, const char *password) {
  return new (std::nothrow) ControllerRTBTESP(btDevice, password);
}

ControllerRT *ControllerRTESPRS485BackplateFactory(const RefHolder<ControllerRT> &parent, const Cord &deviceCord,
                                                   const char *password) {
  return new (std::nothrow) ControllerRTESPRS485Backplate(parent, deviceCord, password);
}

ControllerRT *ControllerRTESPRS485CMDPORTFactory(const Cord &deviceCord, const char *password, const char *comPort,
                                                 bool hasInternalComm, int32_t mode) {
  return new (std::nothrow) ControllerRTESPRS485CMDPORT(deviceCord, password, comPort, hasInternalComm, mode == 1);
}
