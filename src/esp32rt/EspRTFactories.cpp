// The ESP32 link's run-time factories.
#include "esp32rt/EspRTFactories.h"

#include "esp32rt/ControllerRTESP.h"

void AddEspRTFactories(ControllerRTFactories &factories) {
  factories.ControllerRTESPFactory = [](const char *host, int32_t port, const char *password,
                                        bool onInternalComm) -> ControllerRT * {
    return ControllerRTESPFactory(host, port, password, onInternalComm);
  };
  factories.ControllerRTESPFactory2 = [](const char *connectName, int32_t port, const char *password,
                                         bool onInternalComm) -> ControllerRT * {
    return ControllerRTESPFactory2(connectName, port, password, onInternalComm);
  };
}
