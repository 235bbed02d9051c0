/*
 * Checks the network interface layer from the outside: IPv4 text parsing, the blank interface and
 * its replacement by the Ethernet one, the virtual node client, and the local address picked from
 * adapter rows. The process interface and the virtual node client are global state, so a test that
 * installs something either restores it or leaves an object that outlives the test. Address
 * selection is tested on hand-made rows and then on the real machine, with the `ip` tool as
 * reference. Tests that need a tool or a private network skip when it cannot be had.
 */
#include "net/voEthernetInterface.h"
#include "net/voNetInterface.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "net/NetNsTestPeer.h"
#include "net/UDPVNodeCli.h"
#include "net/voTcp.h"
#include "net/voUdp.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace {

std::string Text(const voIPv4Address &a) {
  char buffer[16];
  return a.FormatIPv4(buffer, sizeof buffer);
}

TEST(voIPv4Address, ParsesDottedTextsOnly) {
  struct Case {
    const char *text;
    const char *expect; // null: refused
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"}, {"010.1.1.1", "10.1.1.1"}, {"0.0.0.0", "0.0.0.0"},
      {"255.255.255.255", "255.255.255.255"}, {"1.2.3", nullptr}, {"1.2.3.4.", nullptr},
      {"1..2.3", nullptr}, {"1234.1.1.1", nullptr}, {"256.1.1.1", nullptr},
      {"1.2.3.4 ", nullptr}, {" 1.2.3.4", nullptr}, {"1.2.3.4.5", nullptr},
      {"a.b.c.d", nullptr}, {"", nullptr}, {"1.2.3.-4", nullptr},
  };
  for (const Case &c : cases) {
    voIPv4Address a(c.text);
    EXPECT_EQ(c.expect != nullptr, a.IsValid()) << c.text;
    EXPECT_EQ(c.expect ? c.expect : "0.0.0.0", Text(a)) << c.text;
  }
  voIPv4Address set(192, 168, 100, 200);
  EXPECT_TRUE(set.IsValid());
  EXPECT_FALSE(set.Parse("x")); // a failed parse clears the octets
  EXPECT_EQ("0.0.0.0", Text(set));
  EXPECT_FALSE(voIPv4Address().IsValid());
  EXPECT_FALSE(voIPv4Address(nullptr).IsValid());
  char small[8];
  // Seven characters and the terminator fill the 8 bytes, so the text is cut after 192.168.
  EXPECT_STREQ("192.168", voIPv4Address(192, 168, 100, 200).FormatIPv4(small, sizeof small));
  EXPECT_EQ(5u, sizeof(voIPv4Address));
  // Three addresses of 5 bytes plus 6 hardware bytes make 21; padding between the members would
  // fail here.
  EXPECT_EQ(21u, sizeof(voLocalAddress));
}

TEST(voNetInterface, BlankRefusesUntilStartUpInstallsEthernet) {
  // The process starts with the blank interface; other tests of the same
  // process may have installed theirs before this one runs.
  voNetInterface *blank = BLANKvoNetInterface();
  voNetInterface *before = GetvoNetInterface();
  EXPECT_STREQ("BLANK", blank->GetName());
  const char *error = nullptr;
  EXPECT_EQ(nullptr, blank->CreateTcpClient("127.0.0.1", 80, &error));
  EXPECT_STREQ("No network interface", error);
  // Cleared before the next call, so the text of the previous refusal cannot satisfy the next
  // check.
  error = nullptr;
  EXPECT_EQ(nullptr, blank->CreateTcpListener(0, &error));
  EXPECT_STREQ("No network interface", error);
  error = nullptr;
  EXPECT_EQ(nullptr, blank->CreateUdp(&error, "ClientNetUDP", 0));
  EXPECT_STREQ("No network interface", error);
  EXPECT_EQ("0.0.0.0", Text(blank->GetLocalAddress().address));

  // The process interface cannot be taken back (null is ignored): the
  // Ethernet interface stays installed for the later tests of the process,
  // as start-up leaves it in the programs.
  static std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
  EXPECT_EQ(before, SetvoNetInterface(ethernet.get()));
  EXPECT_EQ(ethernet.get(), SetvoNetInterface(nullptr)); // null is ignored
  voNetInterface *net = GetvoNetInterface();
  EXPECT_STREQ("EthernetWin", net->GetName());

  // Port 0 lets the system choose a free port, so the test cannot collide with one in use.
  RefHolder<voUdp> udp(net->CreateUdp(&error, "ClientNetUDP", 0));
  ASSERT_TRUE(udp) << error;
  EXPECT_NE(0, voUdpLocalPort(udp.get()));

  RefHolder<voTcpListener> listener(net->CreateTcpListener(0, &error));
  ASSERT_TRUE(listener) << error;
  // The kernel completes the connection from the listen queue, so connecting succeeds although the
  // listener has no receiver.
  RefHolder<voTcp> client(net->CreateTcpClient("127.0.0.1", listener->LocalPort(), &error));
  EXPECT_TRUE(client) << error;
}

// Records the virtual port it is asked for and hands out an ordinary UDP socket on a system-chosen
// port, so the test can see that the call reached the installed client.
class OneEndpointClient : public UDPVNodeCli {
public:
  voUdp *OpenPort(int32_t virtualPort, int32_t, const char **) override {
    asked = virtualPort;
    return CreatevoUdp(0, nullptr);
  }
  int32_t asked = -1;
};

TEST(voNetInterface, VirtualNodeClientRefusesUntilInstalled) {
  const char *error = nullptr;
  EXPECT_EQ(nullptr, GetUDPVNodeCli()->OpenPort(0, 0, &error));
  EXPECT_STREQ("UDPVNodeMgr Not Init", error);
  OneEndpointClient client;
  UDPVNodeCli *blank = SetUDPVNodeCli(&client);
  RefHolder<voUdp> udp(GetUDPVNodeCli()->OpenPort(5001, 0, &error));
  EXPECT_TRUE(udp);
  EXPECT_EQ(5001, client.asked);
  // Must happen before the test ends: client is a local object, and the global pointer would
  // outlive it.
  EXPECT_EQ(&client, SetUDPVNodeCli(nullptr)); // null puts the blank one back
  EXPECT_EQ(blank, GetUDPVNodeCli());
}

TEST(voEthernetInterface, LocalAddressFromTheFirstAdapterWithAnAddress) {
  // A row with a hardware length but no address; it comes first and must be passed over.
  voAdapterRow none;
  none.name = "wlan0";
  none.hardwareLength = 6;
  voAdapterRow eth;
  eth.name = "eth0";
  const uint8_t hw[8] = {0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
  std::memcpy(eth.hardware, hw, 8);
  eth.hardwareLength = 8; // only the first 6 count
  eth.address = "192.168.1.37";
  eth.addressMask = "255.255.255.0";
  eth.gateway = "192.168.1.1";
  eth.gatewayMask = "0.0.0.0"; // the default route's mask
  voAdapterRow later = eth;
  later.address = "10.0.0.2";

  voLocalAddress local = voLocalAddressFrom({none, eth, later});
  EXPECT_EQ("192.168.1.37", Text(local.address));
  // Comes from addressMask; taking gatewayMask instead would give 0.0.0.0.
  EXPECT_EQ("255.255.255.0", Text(local.mask));
  EXPECT_TRUE(local.mask.IsValid());
  EXPECT_EQ("192.168.1.1", Text(local.gateway));
  EXPECT_EQ(0, std::memcmp(hw, local.hardware, 6));

  voAdapterRow noGateway = eth;
  noGateway.gateway.clear();
  local = voLocalAddressFrom({noGateway});
  EXPECT_FALSE(local.gateway.IsValid());
  EXPECT_TRUE(local.address.IsValid());

  local = voLocalAddressFrom({none, none});
  EXPECT_EQ("0.0.0.0", Text(local.address));
  EXPECT_FALSE(local.address.IsValid());
  EXPECT_EQ(0, local.hardware[0] | local.hardware[5]);
  EXPECT_FALSE(voLocalAddressFrom({}).address.IsValid());
}

// What `ip` reports as the first IPv4 address outside loopback, and its
// prefix length.
bool FirstAddressByIp(std::string *address, int *prefix) {
  FILE *p = popen("ip -4 -o addr show 2>/dev/null", "r");
  if (!p)
    return false;
  char line[512];
  bool found = false;
  while (!found && fgets(line, sizeof line, p)) {
    char name[64], text[64];
    if (std::sscanf(line, "%*d: %63s inet %63s", name, text) == 2 && std::strcmp(name, "lo") != 0) {
      char *slash = std::strchr(text, '/');
      *prefix = slash ? std::atoi(slash + 1) : 32;
      if (slash)
        *slash = 0;
      *address = text;
      found = true;
    }
  }
  pclose(p);
  return found;
}

TEST(voEthernetInterface, LocalAddressOfThisMachineAgreesWithIp) {
  std::string address;
  int prefix = 0;
  SKIP_WITHOUT_PEER(RunPeer("command -v ip >/dev/null"), "ip (iproute2)");
  if (!FirstAddressByIp(&address, &prefix))
    GTEST_SKIP() << "no IPv4 address outside loopback here";
  std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
  voLocalAddress local = ethernet->GetLocalAddress();
  EXPECT_EQ(address, Text(local.address));
  // Prefix 24 shifts by 8 and gives 255.255.255.0. Prefix 0 is handled apart, because shifting a
  // 32-bit value by 32 is undefined.
  uint32_t bits = prefix == 0 ? 0 : ~0u << (32 - prefix);
  char mask[16];
  std::snprintf(mask, sizeof mask, "%u.%u.%u.%u", bits >> 24, (bits >> 16) & 255, (bits >> 8) & 255, bits & 255);
  EXPECT_EQ(mask, Text(local.mask));
}

TEST(voEthernetInterface, OnlyLoopbackGivesNoAddress) {
  std::string why, got;
  bool skipped = false;
  // Network namespaces belong to a thread on Linux, so a thread of its own keeps the change away
  // from the other tests.
  std::thread inside([&] {
    if (!EnterPrivateNetwork(&why)) {
      // GTEST_SKIP would only return from this lambda, so the flag carries the decision to the
      // test body.
      skipped = true;
      return;
    }
    std::unique_ptr<voEthernetInterface> ethernet(CreatevoEthernetInterface());
    got = Text(ethernet->GetLocalAddress().address);
  });
  // The results are read only after the join, so they need no lock.
  inside.join();
  if (skipped)
    GTEST_SKIP() << "needs a private network namespace, which this sandbox refuses (" << why << ")";
  EXPECT_EQ("0.0.0.0", got);
}

TEST(voEthernetInterface, ResolveHostAddressText) {
  // The starting text shows that a failed lookup leaves the buffer alone. Names under .invalid are
  // reserved and never resolve.
  char buffer[32] = "unchanged";
  EXPECT_FALSE(ResolveHostAddressText("no-such-host.invalid", buffer, sizeof buffer));
  EXPECT_STREQ("unchanged", buffer);
  char small[8];
  EXPECT_TRUE(ResolveHostAddressText("192.168.100.200", small, sizeof small));
  EXPECT_STREQ("192.168", small);
  EXPECT_TRUE(ResolveHostAddressText("localhost", buffer, sizeof buffer));
  EXPECT_STREQ("127.0.0.1", buffer);
}

} // namespace
