// The cloud link's run-time factories.
#include "cloud/CloudRTFactories.h"

#include "cloud/ControllerRTRemoteDirect.h"

#include <new>

// The lambdas name ControllerRT as their return type, because new yields a pointer to the derived
// class.
void AddCloudRTFactories(ControllerRTFactories &factories) {
  factories.ControllerRTRemoteDirectFactory = [](const char *host, int32_t port,
                                                 const char *password) -> ControllerRT * {
    // When memory runs out this gives null instead of throwing, so the caller has to check the
    // result.
    return new (std::nothrow) ControllerRTRemoteDirect(host, port, password);
  };
  factories.ControllerRTRemoteViaCloudFactory = [](const char *connectName, const char *password) -> ControllerRT * {
    return new (std::nothrow) ControllerRTRemoteViaCloud(connectName, password);
  };
}
