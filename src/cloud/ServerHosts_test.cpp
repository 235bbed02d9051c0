// The host, port and access-string look-ups over registry values and OEM
// texts. The registry is the test run's own store (a temporary home).
#include "cloud/ServerHosts.h"

#include "base/RegKey.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Removes the key above all the values the look-ups read, so each of them falls back to its OEM or
// built-in text.
void ClearServerRegistry() {
  RegKey software(RegKey::kLocalMachine, "SOFTWARE");
  software.DeleteKey("Talvora");
}

// Ports go in as text too, since GetCloudBasePort parses "Port" from a string.
void PutServerValue(const char *key, const char *value, const std::string &text) {
  RegKey(RegKey::kLocalMachine, key).PutString(value, text.c_str());
}

// The look-ups keep their state for the whole process, so each test starts and ends with an empty
// registry and empty caches. The moved ports need their own call, because ResetServerLookups does
// not put them back.
class ServerHostsTest : public testing::Test {
protected:
  void SetUp() override {
    ClearServerRegistry();
    ResetServerLookups();
  }
  void TearDown() override {
    ClearServerRegistry();
    ResetServerLookups();
    RestoreFixedServerPorts();
  }
};

// kNone takes 0, so the real keys count from 1 and their distinct texts run from "oem-1" to
// "oem-5".
enum class Oem { kNone, kNcCloud, kViewer, kHistCloud, kPellow, kUdpCloud };

// What a getter is expected to read, written out here instead of taken from the look-up table, so
// that a wrong key, value name or OEM index in that table shows up as a failure.
struct HostRow {
  const char *name;
  const char *(*lookUp)();
  const char *key;
  const char *value;
  Oem oem;
};

// A new getter needs a row here to be covered by the table-driven tests. The two rows that read
// UDPCloudHostName must not be neighbours; the precedence test below explains why.
const HostRow kHostRows[] = {
    {"GetCloudServerHost", GetCloudServerHost, "SOFTWARE\\Talvora\\CloudServer", "DNS", Oem::kNcCloud},
    {"GetViewServerHost", GetViewServerHost, "SOFTWARE\\Talvora\\ViewerServer", "DNS", Oem::kViewer},
    {"GetCloudHistHost", GetCloudHistHost, "SOFTWARE\\Talvora\\CloudHist", "DNS", Oem::kHistCloud},
    {"GetAccountsServerHost", GetAccountsServerHost, "SOFTWARE\\Talvora\\AccountsServer", "DNS", Oem::kNone},
    {"GetWeatherServerHost", GetWeatherServerHost, "SOFTWARE\\Talvora\\CloudWeatherServer", "DNS", Oem::kNone},
    {"GetNotificationsServerHost", GetNotificationsServerHost, "SOFTWARE\\Talvora\\CloudNotificationsServer", "DNS",
     Oem::kNone},
    {"GetCtrlDefServerHost", GetCtrlDefServerHost, "SOFTWARE\\Talvora\\CtrlDefServerHostName", "Name", Oem::kNone},
    {"GetUdpCloudHost", GetUdpCloudHost, "SOFTWARE\\Talvora\\UDPCloudHostName", "Name", Oem::kNone},
    {"GetPellowServerHost", GetPellowServerHost, "SOFTWARE\\Talvora\\PellowServer", "DNS", Oem::kPellow},
    {"GetEspUdpCloudHost", GetEspUdpCloudHost, "SOFTWARE\\Talvora\\UDPCloudHostName", "Name", Oem::kUdpCloud},
    {"GetViewerDomain", GetViewerDomain, "SOFTWARE\\Talvora\\ViewerServer", "Domain", Oem::kNone},
    {"GetAccountsDbTableName", GetAccountsDbTableName, "SOFTWARE\\Talvora\\AccountsServer", "DBTableName",
     Oem::kNone},
    {"GetServerAccessString", GetServerAccessString, "SOFTWARE\\Talvora\\CloudServer", "AccessString", Oem::kNone},
};

// Every OEM text set to text.
void SetEveryOemText(const char *text) {
  ServerHostOemTexts texts;
  texts.ncCloudDNS = texts.viewerServerDNS = texts.histCloudServerDNS = texts.pellowServerDNS =
      texts.udpCloudServerDNS = text;
  SetServerHostOemTexts(texts);
}

// Each OEM text its own: "oem-<n>" for the n-th key.
std::string OemTextOf(Oem oem) { return "oem-" + std::to_string(static_cast<int>(oem)); }
// With a different text for each key, a look-up that takes the wrong one is noticed: a viewer host
// of "oem-1" would point to a shifted index.
void SetDistinctOemTexts() {
  static const std::string t1 = OemTextOf(Oem::kNcCloud), t2 = OemTextOf(Oem::kViewer),
                           t3 = OemTextOf(Oem::kHistCloud), t4 = OemTextOf(Oem::kPellow),
                           t5 = OemTextOf(Oem::kUdpCloud);
  SetServerHostOemTexts({t1.c_str(), t2.c_str(), t3.c_str(), t4.c_str(), t5.c_str()});
}

TEST_F(ServerHostsTest, WithoutSettingsHostsAreBuiltInNamesThatNeverResolve) {
  for (const HostRow &row : kHostRows) {
    const std::string text = row.lookUp();
    // Two rows give a table name and a credential rather than a host, so they are told apart by
    // their function. For the others, more than 8 characters means that something stands before
    // ".invalid".
    if (row.lookUp == GetAccountsDbTableName)
      EXPECT_EQ("testaccounts", text);
    else if (row.lookUp == GetServerAccessString)
      EXPECT_EQ("pkwnz38h", text);
    else
      EXPECT_TRUE(text.size() > 8 && text.ends_with(".invalid")) << row.name << ": " << text;
  }
  // Both rows have the same built-in name, which the OEM text or the registry can then change.
  EXPECT_STREQ(GetUdpCloudHost(), GetEspUdpCloudHost());
}

TEST_F(ServerHostsTest, RegistryValueBeatsOemTextWhichBeatsBuiltInUnlessBlank) {
  // 70 characters, 7 more than a look-up keeps, so the cut at 63 is visible for registry and OEM
  // texts alike.
  const std::string longText(70, 'h');
  struct Case {
    const char *what;
    std::optional<std::string> registry;
    std::function<void()> oem;
    // What the look-up gives: nullopt for its built-in value, "<oem>" for its
    // own OEM text (rows without an OEM key give their built-in value).
    std::optional<std::string> expected;
  };
  // The blank cases show that an OEM text of separators counts as not given, while the last case
  // shows that an empty registry value does count and hides the OEM text.
  const Case cases[] = {
      {"registry only", "reg.example", [] {}, "reg.example"},
      {"OEM only", std::nullopt, SetDistinctOemTexts, "<oem>"},
      {"both", "reg.example", SetDistinctOemTexts, "reg.example"},
      {"blank OEM text", std::nullopt, [] { SetEveryOemText(" ,\t"); }, std::nullopt},
      {"empty OEM text", std::nullopt, [] { SetEveryOemText(""); }, std::nullopt},
      {"long registry value is cut", longText, [] {}, longText.substr(0, 63)},
      {"long OEM text is cut", std::nullopt, [&longText] { SetEveryOemText(longText.c_str()); }, "<oem63>"},
      {"empty registry value", "", SetDistinctOemTexts, ""},
  };
  for (const HostRow &row : kHostRows) {
    ResetServerLookups();
    // The registry still holds the last case of the row before, an empty text. It does not disturb
    // this read because neighbouring rows use different values; were the two UDPCloudHostName rows
    // adjacent, the second would take "" for its built-in name.
    const std::string builtIn = row.lookUp();
    for (const Case &c : cases) {
      // Registry and caches are emptied before each case, and the new settings go in before the
      // look-up, because the first call fixes the answer.
      ClearServerRegistry();
      ResetServerLookups();
      c.oem();
      if (c.registry)
        PutServerValue(row.key, row.value, *c.registry);
      // For "OEM only", GetViewServerHost expects "oem-2", while GetWeatherServerHost has no OEM
      // key and expects its built-in name.
      std::string expected = c.expected.value_or(builtIn);
      if (expected == "<oem>")
        expected = row.oem == Oem::kNone ? builtIn : OemTextOf(row.oem);
      else if (expected == "<oem63>")
        expected = row.oem == Oem::kNone ? builtIn : longText.substr(0, 63);
      EXPECT_EQ(expected, row.lookUp()) << row.name << ", " << c.what;
    }
  }
}

TEST_F(ServerHostsTest, EspUdpCloudHostFollowsTheUdpCloudKeyNotTheMonitorKey) {
  PutServerValue("SOFTWARE\\Talvora\\PellowServer", "DNS", "monitor.example");
  EXPECT_STREQ("monitor.example", GetPellowServerHost());
  // Also fills the cache of the ESP32 look-up, so the reset that follows is needed before the new
  // registry value can be seen.
  EXPECT_STREQ(GetUdpCloudHost(), GetEspUdpCloudHost());
  ResetServerLookups();
  PutServerValue("SOFTWARE\\Talvora\\UDPCloudHostName", "Name", "nodes.example");
  EXPECT_STREQ("nodes.example", GetEspUdpCloudHost());
}

TEST_F(ServerHostsTest, RegistryChangeAfterTheFirstLookUpHasNoEffect) {
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "DNS", "first.example");
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "Port", "9000");
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "AccessString", "first-access");
  // The first calls fill the caches, so the values stored further down come too late. The pointer
  // is kept to be read again at the end.
  const char *host = GetCloudServerHost();
  EXPECT_STREQ("first.example", host);
  EXPECT_EQ(9000, GetCloudBasePort());
  EXPECT_STREQ("first-access", GetServerAccessString());
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "DNS", "second.example");
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "Port", "9100");
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "AccessString", "second-access");
  // OEM texts handed over after the first look-up come too late as well.
  SetDistinctOemTexts();
  EXPECT_STREQ("first.example", GetCloudServerHost());
  EXPECT_EQ(9000, GetCloudBasePort());
  EXPECT_STREQ("first-access", GetServerAccessString());
  // A reset (a new start) reads the store again; the text handed out before
  // stays readable.
  ResetServerLookups();
  EXPECT_STREQ("second.example", GetCloudServerHost());
  EXPECT_EQ(9100, GetCloudBasePort());
  EXPECT_STREQ("second-access", GetServerAccessString());
  // The reset dropped the cached pointer but not the text behind it, so the old pointer still
  // reads as before.
  EXPECT_STREQ("first.example", host);
}

TEST_F(ServerHostsTest, PortsFollowTheBasePortExceptTheFixedOnes) {
  struct Case {
    const char *what;
    std::optional<std::string> port;
    int32_t base;
  };
  // "port" has no digits, "0" and "-5" lie below 1 and "70000" lies above 65535, so each leaves
  // the built-in 8153.
  const Case cases[] = {
      {"no value", std::nullopt, 8153}, {"9000", "9000", 9000},       {"not a number", "port", 8153},
      {"zero", "0", 8153},              {"too large", "70000", 8153}, {"negative", "-5", 8153},
  };
  for (const Case &c : cases) {
    ClearServerRegistry();
    ResetServerLookups();
    if (c.port)
      PutServerValue("SOFTWARE\\Talvora\\CloudServer", "Port", *c.port);
    EXPECT_EQ(c.base, GetCloudBasePort()) << c.what;
    // The order is base - 1, then base + 1 to base + 6, and must match the expected list below.
    const std::vector<int32_t> derived = {GetCloudPortMinus1(),    GetCloudServerTxPort(), GetCloudPortPlus2(),
                                          GetAccountsServerPort(), GetCloudHistServerPort(), GetCloudPortPlus5(),
                                          GetCloudPortPlus6()};
    EXPECT_EQ((std::vector<int32_t>{c.base - 1, c.base + 1, c.base + 2, c.base + 3, c.base + 4, c.base + 5,
                                    c.base + 6}),
              derived)
        << c.what;
    // With the built-in base, 8153 + 5 and 8153 + 6 happen to equal the weather and notifications
    // ports. The 9000 case is the one that proves these two do not follow the base.
    EXPECT_EQ(8158, GetWeatherServerPort()) << c.what;
    EXPECT_EQ(8159, GetNotificationsServerPort()) << c.what;
    EXPECT_EQ(8150, GetNetControllerPort()) << c.what;
    EXPECT_EQ(5056, GetCtrlDefServerPort()) << c.what;
    EXPECT_EQ(8160, GetNameServerPort()) << c.what;
    EXPECT_EQ(20034, GetDiscoveryPort()) << c.what;
    EXPECT_EQ(8160, GetLocalHttpPort()) << c.what;
  }
}

// The setters share one table though they treat a blank name in two ways: two of them empty the
// cache, and three pin the blank name itself.
TEST_F(ServerHostsTest, BlankNameUnpinsCloudHistAndWeatherOthersPinTheirName) {
  struct Setter {
    const char *name;
    std::function<bool(const char *)> set; // nullopt-like: false when it answers nothing
    const char *(*lookUp)();
    const char *key;
    bool unpinsOnBlank;
  };
  // The lambdas use the comma operator to call a void setter and then answer false, so that all
  // five fit one signature.
  const Setter setters[] = {
      {"SetCloudHistHost", SetCloudHistHost, GetCloudHistHost, "SOFTWARE\\Talvora\\CloudHist", true},
      {"SetWeatherServerHost", SetWeatherServerHost, GetWeatherServerHost, "SOFTWARE\\Talvora\\CloudWeatherServer",
       true},
      {"SetCloudServerHost", [](const char *n) { return SetCloudServerHost(n), false; }, GetCloudServerHost,
       "SOFTWARE\\Talvora\\CloudServer", false},
      {"SetViewServerHost", [](const char *n) { return SetViewServerHost(n), false; }, GetViewServerHost,
       "SOFTWARE\\Talvora\\ViewerServer", false},
      {"SetAccountsServerHost", [](const char *n) { return SetAccountsServerHost(n), false; }, GetAccountsServerHost,
       "SOFTWARE\\Talvora\\AccountsServer", false},
  };
  const std::string longName(80, 'n');
  for (const Setter &s : setters) {
    ClearServerRegistry();
    ResetServerLookups();
    PutServerValue(s.key, "DNS", "before.example");
    // This look-up caches the first registry text, so the pin that follows has to replace a filled
    // slot, not just an empty one.
    EXPECT_STREQ("before.example", s.lookUp()) << s.name;
    EXPECT_FALSE(s.set("pinned.example")) << s.name;
    // The registry now differs from both the first text and the pinned name, which shows later
    // whether a look-up really read it again.
    PutServerValue(s.key, "DNS", "after.example");
    EXPECT_STREQ("pinned.example", s.lookUp()) << s.name;
    EXPECT_FALSE(s.set(longName.c_str())) << s.name;
    EXPECT_EQ(longName.substr(0, 63), s.lookUp()) << s.name;
    for (const char *blank : {static_cast<const char *>(nullptr), "", " ,\t\r\n"}) {
      // Pins a name before each blank one. Without it, the second and third blanks would meet a
      // slot that is already unpinned, and "after.example" would prove nothing.
      s.set("pinned.example");
      const bool answered = s.set(blank);
      if (s.unpinsOnBlank) {
        EXPECT_TRUE(answered) << s.name;
        EXPECT_STREQ("after.example", s.lookUp()) << s.name << " reads again";
      } else {
        // The blank is kept as it was given: separators come back unchanged and null comes back as
        // "".
        EXPECT_EQ(std::string(blank ? blank : ""), s.lookUp()) << s.name << " pins the blank name";
      }
    }
  }
}

TEST_F(ServerHostsTest, ClientNameIsTheHostNameCutTo15) {
  const std::string name = GetCloudClientName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 15u);
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  // Python cuts the name to the same 15 characters and ends it with a line break, which the loop
  // below removes before the comparison.
  std::optional<std::string> peer = RunPeer("python3 -c 'import socket; print(socket.gethostname()[:15])'");
  ASSERT_TRUE(peer.has_value());
  std::string expected = *peer;
  while (!expected.empty() && expected.back() == '\n')
    expected.pop_back();
  // A computer without a host name makes Python print an empty line, and the look-up answers
  // "cloudX" then.
  EXPECT_EQ(expected.empty() ? "cloudX" : expected, name);
}

TEST_F(ServerHostsTest, FixedPortsMoveForTestsAndComeBack) {
  struct Case {
    FixedServerPort which;
    int32_t (*read)();
    int32_t builtIn;
  };
  const Case cases[] = {
      {FixedServerPort::kNetController, GetNetControllerPort, 8150},
      {FixedServerPort::kCloudBase, GetCloudBasePort, 8153},
      {FixedServerPort::kWeather, GetWeatherServerPort, 8158},
      {FixedServerPort::kNotifications, GetNotificationsServerPort, 8159},
      {FixedServerPort::kNameServer, GetNameServerPort, 8160},
      {FixedServerPort::kLocalHttpFirst, GetLocalHttpFirstPort, 8160},
      {FixedServerPort::kCtrlDefServer, GetCtrlDefServerPort, 5056},
      {FixedServerPort::kDiscovery, GetDiscoveryPort, 20034},
      {FixedServerPort::kMonitor, GetMonitorPort, 9901},
      {FixedServerPort::kWebSites, GetWebSitesServerPort, 8155},
  };
  // 41000 differs from all the built-in ports, so reading it back proves that the move reached
  // this getter. The resets matter for the kCloudBase row, whose value is cached; the other
  // getters follow a move at once.
  for (const Case &c : cases) {
    ResetServerLookups();
    EXPECT_EQ(c.builtIn, c.read());
    MoveFixedServerPort(c.which, 41000);
    ResetServerLookups(); // the base port is read once
    EXPECT_EQ(41000, c.read());
    RestoreFixedServerPorts();
    ResetServerLookups();
    EXPECT_EQ(c.builtIn, c.read());
  }
  // The registry's base port still beats a moved built-in one.
  MoveFixedServerPort(FixedServerPort::kCloudBase, 41000);
  // No reset is needed first: the loop ends with a reset and a read of the web-sites port, so the
  // base port has not been read yet. 9000 + 4 gives 9004, where the moved port would have given
  // 41004.
  PutServerValue("SOFTWARE\\Talvora\\CloudServer", "Port", "9000");
  EXPECT_EQ(9004, GetCloudHistServerPort());
  // The local HTTP port starts at the first port of the search until set.
  MoveFixedServerPort(FixedServerPort::kLocalHttpFirst, 42000);
  // Until a port is set, this getter reads the first search port afresh on each call, so the move
  // shows without a reset.
  EXPECT_EQ(42000, GetLocalHttpPort());
  SetLocalHttpPort(42003);
  EXPECT_EQ(42003, GetLocalHttpPort());
  EXPECT_STREQ("", GetDiscoveryBroadcastHost());
  SetDiscoveryBroadcastHost("127.0.0.1");
  EXPECT_STREQ("127.0.0.1", GetDiscoveryBroadcastHost());
  RestoreFixedServerPorts();
  EXPECT_STREQ("", GetDiscoveryBroadcastHost());
}

// The cloud clients look hosts up from several threads while the account
// settings change the cloud-history host.
TEST_F(ServerHostsTest, LookUpsAndSettersRunFromSeveralThreads) {
  std::atomic<bool> bad{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &bad] {
      for (int i = 0; i < 200; ++i) {
        const char *host = GetCloudHistHost();
        // Thread 0 pins "a.example" on odd rounds and unpins on even ones, so the other threads
        // meet the slot pinned, empty and being filled again.
        if (t == 0)
          SetCloudHistHost(i % 2 ? "a.example" : "");
        // Measuring the text reads through a pointer whose slot may have been replaced meanwhile,
        // so this also tests that texts outlive their slots. With the registry cleared by SetUp,
        // the base port has to be 8153.
        if (!host || std::strlen(host) > 63 || GetCloudBasePort() != 8153 || std::strlen(GetCloudServerHost()) == 0)
          bad = true;
      }
    });
  // The threads refer to the local flag, so all must have ended before it is read and goes out of
  // scope.
  for (std::thread &t : threads)
    t.join();
  EXPECT_FALSE(bad);
}

} // namespace
