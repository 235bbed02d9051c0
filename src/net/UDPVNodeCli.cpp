#include "net/UDPVNodeCli.h"

#include <atomic>

namespace {

class BLANKUDPVNodeCli : public UDPVNodeCli {
public:
  voUdp *OpenPort(int32_t, int32_t, const char **error) override {
    if (error)
      *error = "UDPVNodeMgr Not Init";
    return nullptr;
  }
};

BLANKUDPVNodeCli blankClient;
std::atomic<UDPVNodeCli *> processClient{&blankClient};

} // namespace

UDPVNodeCli *GetUDPVNodeCli() { return processClient.load(std::memory_order_acquire); }

UDPVNodeCli *SetUDPVNodeCli(UDPVNodeCli *client) {
  return processClient.exchange(client ? client : &blankClient, std::memory_order_acq_rel);
}
