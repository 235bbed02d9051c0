/*
 * Parses and formats IPv4 addresses and holds the pointer to the process's network interface. That
 * pointer starts at a blank interface whose endpoint requests all fail, so callers of
 * GetvoNetInterface need no null check. Installing another swaps the pointer atomically and
 * deletes nothing.
 */
#include "net/voNetInterface.h"

#include <atomic>
#include <cstdio>

void voIPv4Address::Set(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  octets[0] = a;
  octets[1] = b;
  octets[2] = c;
  octets[3] = d;
  valid = 1;
}

void voIPv4Address::Clear() {
  octets[0] = octets[1] = octets[2] = octets[3] = 0;
  valid = 0;
}

bool voIPv4Address::Parse(const char *text) {
  Clear();
  if (!text)
    return false;
  // Groups collect here and reach octets only once the whole text has passed, so a failure midway
  // leaves the address cleared.
  uint8_t parsed[4] = {};
  const char *p = text;
  for (int group = 0; group < 4; ++group) {
    if (*p < '0' || *p > '9')
      return false;
    int value = 0;
    int digits = 0;
    while (*p >= '0' && *p <= '9') {
      // Counting digits before adding them keeps value at 999 or less, so a long run cannot
      // overflow it; 256 to 999 are refused below.
      if (++digits > 3)
        return false;
      value = value * 10 + (*p++ - '0');
    }
    if (value > 255)
      return false;
    parsed[group] = static_cast<uint8_t>(value);
    // The point is consumed only between groups: "1.2.3" fails here on its end, while "1.2.3.4.5"
    // fails at the final check.
    if (group < 3 && *p++ != '.')
      return false;
  }
  if (*p != 0)
    return false;
  Set(parsed[0], parsed[1], parsed[2], parsed[3]);
  return true;
}

char *voIPv4Address::FormatIPv4(char *buffer, int32_t size) const {
  if (buffer && size > 0)
    std::snprintf(buffer, static_cast<size_t>(size), "%d.%d.%d.%d", octets[0], octets[1], octets[2], octets[3]);
  return buffer;
}

namespace {

class BLANKvoNetInterfaceImpl : public voNetInterface {
public:
  const char *GetName() override { return "BLANK"; }
  voTcp *CreateTcpClient(const char *, int32_t, const char **error) override { return Refuse(error); }
  voTcpListener *CreateTcpListener(int32_t, const char **error) override { return Refuse(error); }
  voUdp *CreateUdp(const char **error, const char *, uint16_t) override { return Refuse(error); }
  voLocalAddress GetLocalAddress() override { return voLocalAddress{}; }

private:
  // Returning nullptr_t lets one helper serve all three endpoint types.
  static std::nullptr_t Refuse(const char **error) {
    if (error)
      *error = "No network interface";
    return nullptr;
  }
};

BLANKvoNetInterfaceImpl blankInterface;
std::atomic<voNetInterface *> processInterface{&blankInterface};

} // namespace

voNetInterface *GetvoNetInterface() { return processInterface.load(std::memory_order_acquire); }

voNetInterface *SetvoNetInterface(voNetInterface *netInterface) {
  if (!netInterface)
    return GetvoNetInterface();
  // Pairs with the acquire load in GetvoNetInterface: a thread that gets the new pointer also sees
  // the object as it was built before installing.
  return processInterface.exchange(netInterface, std::memory_order_acq_rel);
}

voNetInterface *BLANKvoNetInterface() { return &blankInterface; }
