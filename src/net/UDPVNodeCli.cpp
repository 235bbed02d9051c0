/*
 * Keeps one process-wide client pointer that starts at a blank object whose calls fail, so callers
 * can use the result of GetUDPVNodeCli without a null check.
 */
#include "net/UDPVNodeCli.h"

#include <atomic>
#include <cstdio>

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

bool UDPVNodeCli::ExNodeRequest(const char *, const char **error) {
  if (error)
    *error = "UDPVNodeMgr Not Init";
  return false;
}

bool UDPVNodeCli::NodeAddress(char *text, int32_t size) {
  if (text && size > 0)
    std::snprintf(text, static_cast<size_t>(size), "%s", "0.0.0.0");
  return false;
}

UDPVNodeCli *GetUDPVNodeCli() { return processClient.load(std::memory_order_acquire); }

// The exchange releases and the load acquires, so a thread that obtains the new client also sees
// what was written before its installation.
UDPVNodeCli *SetUDPVNodeCli(UDPVNodeCli *client) {
  return processClient.exchange(client ? client : &blankClient, std::memory_order_acq_rel);
}
