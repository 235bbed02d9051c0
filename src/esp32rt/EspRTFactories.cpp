// The ESP32 link's run-time factories.
#include "esp32rt/EspRTFactories.h"

#include "esp32rt/ControllerRTESP.h"
#include "esp32rt/ControllerRTESPForms.h"

// Fills five entries of the run-time factory table, so that a project can make ESP32 run times
// through the table alone. Each entry is a lambda without captures that passes its arguments on
// unchanged, in the same order, to the free function of the same name and returns what that gives.
// Nothing is made or sent here; a run time comes into being when an entry is called.
void AddEspRTFactories(ControllerRTFactories &factories) {
  factories.ControllerRTESPFactory = [](const char *host, int32_t port, const char *password,
                                        bool onInternalComm) -> ControllerRT * {
    return ControllerRTESPFactory(host, port, password, onInternalComm);
  };
  factories.ControllerRTESPFactory2 = [](const char *connectName, int32_t port, const char *password,
                                         bool onInternalComm) -> ControllerRT * {
    return ControllerRTESPFactory2(connectName, port, password, onInternalComm);
  };
  // This entry takes a run time that exists already, the parent, where the others take a host,
  // port or device name.
  factories.ControllerRTESPRS485BackplateFactory = [](const RefHolder<ControllerRT> &parent, const Cord &device,
                                                      const char *password) -> ControllerRT * {
    return ControllerRTESPRS485BackplateFactory(parent, device, password);
  };
  factories.ControllerRTESPRS485CMDPORTFactory = [](const Cord &device, const char *password, const char *portName,
                                                    bool onInternalComm, int32_t mode) -> ControllerRT * {
    return ControllerRTESPRS485CMDPORTFactory(device, password, portName, onInternalComm, mode);
  };
  factories.ControllerRTBTESPFactory = [](const char *bluetoothName, const char *password) -> ControllerRT * {
    return ControllerRTBTESPFactory(bluetoothName, password);
  };
}
