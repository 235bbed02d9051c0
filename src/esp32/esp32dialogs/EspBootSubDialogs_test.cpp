// The sub-dialogs of the boot settings: the RS-485 port's rows and typed
// address, the IP dialog's DHCP, address reading and Wi-Fi texts, and the
// clock dialog over the program's time-zone table.
#include "esp32dialogs/EspBootSettings.h"
#include "esp32dialogs/EspSettingsFixture_test.h"
#include "shellcore/TimeZoneTable.h"

#include <QLineEdit>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

namespace {

// Runs each sub-dialog through its public Run function and plays the user from a callback. A test
// first registers the callback with Expect, then calls the Run function, which opens the dialog
// and so triggers the callback; afterwards the test checks what came back in the caller's
// variables. The order matters, since the Run function does not return until the dialog has
// closed. An action that presses OK confirms, and one that leaves the dialog open ends in Cancel.
class EspSubDialogsTest : public EspSettingsTest {
protected:
  /// Answers the next dialog of that id with action, then closes it with
  /// Cancel unless the action did.
  void Expect(int32_t id, const std::function<void(Form &)> &action) {
    // The action is captured by value because it runs after Expect has returned. What the action
    // itself captures by reference has to live until the Run call is over.
    harness.answer(id, [this, action](Form &f) {
      action(f);
      // An action that pressed OK has already closed the form, so Cancel is pressed only on a form
      // that is still open.
      if (f.isopen())
        harness.press(f, 2);
    });
  }
  static int Row(const std::vector<std::string> &entries, const std::string &entry) {
    const auto at = std::find(entries.begin(), entries.end(), entry);
    // This does not stop the test: a missing entry yields the list's size, one past its last row,
    // and the message names the entry.
    EXPECT_NE(at, entries.end()) << entry;
    return static_cast<int>(at - entries.begin());
  }
};

// Starting values for the RS-485 tests; each test overrides just the ones it is about.
struct Rs485 {
  int32_t baud = 19200, address = 5, parity = 'N';
  uint8_t master = 1;
};

TEST_F(EspSubDialogsTest, Rs485RowsShowAndSetTheValues) {
  // An empty baudShown or parityShown means that no row matches the value and the box stays blank.
  // baudBack is the rate expected after OK.
  struct Case {
    const char *name;
    int32_t baud, parity;
    std::string baudShown, parityShown;
    int chooseBaud; // -1: none
    int32_t baudBack;
  };
  // The third case starts with both values unlisted: choosing row 1 turns 4800 into 9600, while
  // the parity 'X' comes back as it went in. The last one chooses row 5, which reads "115000" and
  // returns 115200.
  const std::vector<Case> cases = {
      {"115200_reads_115000", 115200, 'O', "115000", "Odd", -1, 115200},
      {"4800_has_no_row", 4800, 'E', "", "Even", -1, 4800},
      {"4800_then_a_row", 4800, 'X', "", "", 1, 9600},
      {"2400", 2400, 'N', "2400", "None", 5, 115200},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Rs485 v;
    v.baud = c.baud;
    v.parity = c.parity;
    Expect(kEspComSettingsDialogId, [&](Form &f) {
      EXPECT_EQ(Caption(f), "RS485 Settings");
      EXPECT_EQ(harness.entries(f, kComBaudBox),
                (std::vector<std::string>{"2400", "9600", "19200", "38400", "57600", "115000"}));
      EXPECT_EQ(harness.entries(f, kComParityBox), (std::vector<std::string>{"None", "Even", "Odd"}));
      EXPECT_EQ(harness.text(f, kComMasterBox), "Master");
      EXPECT_EQ(harness.text(f, kComBaudBox), c.baudShown);
      EXPECT_EQ(harness.text(f, kComParityBox), c.parityShown);
      if (c.chooseBaud >= 0)
        ASSERT_TRUE(harness.choose(f, kComBaudBox, c.chooseBaud));
      harness.press(f, kComOkButton);
    });
    ASSERT_TRUE(RunEspComSettingsDlg(&owner, v.baud, v.address, v.parity, v.master));
    EXPECT_EQ(v.baud, c.baudBack);
    EXPECT_EQ(v.parity, c.parity);
    // Every case leaves the address at its starting 5, even the ones that choose a row.
    EXPECT_EQ(v.address, 5) << "a row chosen is no address";
  }
}

TEST_F(EspSubDialogsTest, Rs485TypedAddressAndCancel) {
  Rs485 v;
  v.master = 0;
  Expect(kEspComSettingsDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kComMasterBox), "Slave");
    // Five backspaces remove "Slave" before 42 is typed, so the box holds just the number when it
    // is read as an address.
    ASSERT_TRUE(harness.type(f, kComMasterBox, "\b\b\b\b\b42"));
    ASSERT_TRUE(harness.choose(f, kComParityBox, 1));
    harness.press(f, kComOkButton);
  });
  ASSERT_TRUE(RunEspComSettingsDlg(&owner, v.baud, v.address, v.parity, v.master));
  EXPECT_EQ(v.address, 42);
  EXPECT_EQ(v.parity, 'E');

  // Cancel copies nothing back.
  const Rs485 before = v;
  // The action changes three settings but never presses OK, so Expect closes the form with Cancel.
  Expect(kEspComSettingsDialogId, [&](Form &f) {
    ASSERT_TRUE(harness.choose(f, kComMasterBox, 0));
    ASSERT_TRUE(harness.choose(f, kComBaudBox, 0));
    ASSERT_TRUE(harness.type(f, kComMasterBox, "7"));
  });
  EXPECT_FALSE(RunEspComSettingsDlg(&owner, v.baud, v.address, v.parity, v.master));
  // Comparing all four values at once catches a partial copy, for example a new baud rate with the
  // old address.
  EXPECT_EQ(std::tie(v.baud, v.address, v.parity, v.master),
            std::tie(before.baud, before.address, before.parity, before.master));
}

TEST_F(EspSubDialogsTest, IpDialogReadsDottedAddresses) {
  const int32_t fields[] = {kIpAddressEdit, kIpNetmaskEdit, kIpGatewayEdit, kIpDnsEdit};
  IpConfig config;
  // Only the address is set. The DHCP flag keeps its default, which the dialog shows as ticked, so
  // the first checks see the disabled placeholders.
  config.address.Parse("10.0.0.7");
  config.enabled = 0;
  Expect(kIpConfigDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Set ESP32 IP Configuration");
    EXPECT_TRUE(harness.checked(f, kIpDhcpCheck));
    for (int32_t id : fields) {
      EXPECT_EQ(harness.text(f, id), "0.0.0.0");
      EXPECT_FALSE(harness.enabled(f, id));
    }
    for (int32_t id : {kIpWifiGroup, kIpSsidLabel, kIpSsidEdit, kIpPasswordLabel, kIpPasswordEdit})
      EXPECT_FALSE(harness.visible(f, id)) << id;
    ASSERT_TRUE(harness.press(f, kIpDhcpCheck));
    EXPECT_EQ(harness.text(f, kIpAddressEdit), "10.0.0.7");
    EXPECT_EQ(harness.text(f, kIpDnsEdit), "0.0.0.0");
    EXPECT_TRUE(harness.enabled(f, kIpDnsEdit));

    // Not an address: the box, and the edit shows the stored one again.
    for (const char *bad : {"192.168.1.300", "10.1.2", "10.0.0.7.1", "a.b.c.d"}) {
      SCOPED_TRACE(bad);
      // The expected error has to be announced before the edit is left, since the box opens while
      // the focus moves.
      ExpectError("Invalid ip", "Invalid ip");
      // Twenty backspaces are more than any text in the edit needs, so each bad address starts
      // from an empty edit.
      ASSERT_TRUE(harness.type(f, kIpAddressEdit, std::string(20, '\b') + bad));
      // Leaving the edit makes it report its text, which is when the address is parsed.
      ASSERT_TRUE(harness.focus(f, kIpNetmaskEdit));
      EXPECT_EQ(harness.text(f, kIpAddressEdit), "10.0.0.7");
    }
    ASSERT_TRUE(harness.type(f, kIpGatewayEdit, std::string(10, '\b') + "10.0.0.1"));
    ASSERT_TRUE(harness.type(f, kIpNetmaskEdit, std::string(10, '\b') + "255.255.255.0"));
    harness.press(f, kIpOkButton);
  });
  ASSERT_TRUE(RunEthernetIpConfigDlg(&owner, config));
  char text[32];
  EXPECT_EQ(config.dhcp, 0);
  EXPECT_STREQ(config.address.Format(text, sizeof text), "10.0.0.7");
  EXPECT_STREQ(config.gateway.Format(text, sizeof text), "10.0.0.1");
  EXPECT_STREQ(config.netmask.Format(text, sizeof text), "255.255.255.0");
  EXPECT_EQ(config.enabled, 0) << "the enabled byte comes back unchanged";

  // Cancel leaves the caller's config.
  const IpConfig before = config;
  // The flag is switched inside the dialog and then cancelled, so the caller's dhcp must still be
  // 0.
  Expect(kIpConfigDialogId, [&](Form &f) { ASSERT_TRUE(harness.press(f, kIpDhcpCheck)); });
  EXPECT_FALSE(RunEthernetIpConfigDlg(&owner, config));
  EXPECT_EQ(config.dhcp, before.dhcp);
}

TEST_F(EspSubDialogsTest, WifiFormKeepsItsTextsToThirtyOneCharacters) {
  WifiConfig wifi;
  std::strcpy(wifi.ssid, "plant");
  std::strcpy(wifi.password, "wifi-secret-2");
  // These three flags are not edited by the dialog. They get known values here so that the checks
  // after OK can tell if one was overwritten.
  wifi.ip.enabled = 0;
  wifi.wifiOn = 1;
  wifi.valid = 0;
  Expect(kIpConfigDialogId, [&](Form &f) {
    for (int32_t id : {kIpWifiGroup, kIpSsidLabel, kIpSsidEdit, kIpPasswordLabel, kIpPasswordEdit})
      EXPECT_TRUE(harness.visible(f, id)) << id;
    EXPECT_EQ(harness.text(f, kIpSsidEdit), "plant");
    // The cast reaches the Qt widget itself, since the echo mode shows that the password is masked
    // on screen while its text can still be read.
    auto *password = qobject_cast<QLineEdit *>(harness.widget(f, kIpPasswordEdit));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(harness.text(f, kIpPasswordEdit), "wifi-secret-2");
    // Typed after the existing "plant": 5 characters plus 26 of the 40 fill the 31 that the record
    // can hold.
    ASSERT_TRUE(harness.type(f, kIpSsidEdit, std::string(40, 's')));
    ASSERT_TRUE(harness.type(f, kIpPasswordEdit, "!"));
    harness.press(f, kIpOkButton);
  });
  ASSERT_TRUE(RunWifiIpConfigDlg(&owner, wifi));
  EXPECT_EQ(std::string(wifi.ssid), "plant" + std::string(26, 's'));
  EXPECT_STREQ(wifi.password, "wifi-secret-2!");
  EXPECT_EQ(wifi.ip.enabled, 0);
  EXPECT_EQ(wifi.wifiOn, 1);
  EXPECT_EQ(wifi.valid, 0);
  secrets.push_back("wifi-secret-2!");
}

TEST_F(EspSubDialogsTest, ClockDialogOverTheTimeZoneTable) {
  const TimeZoneTable &table = theTimeZoneTable();
  std::vector<std::string> regions;
  for (const auto &entry : table.Regions())
    regions.push_back(entry.first);
  // Dereferences the lookup directly, so it may be called only with a region that the table has.
  auto zonesOf = [&](const std::string &region) {
    std::vector<std::string> zones;
    for (const auto &zone : *table.FindRegion(region))
      zones.push_back(zone.first);
    return zones;
  };

  // The rule is deliberately not the table's rule for Paris, so the summary shows whether the
  // dialog displays the stored text or looks it up.
  char region[64] = "Europe", zone[64] = "Paris", rule[64] = "stored rule";
  Expect(kClockSettingsDialogId, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Set Clock Configuration");
    EXPECT_EQ(harness.entries(f, kClockRegionBox), regions);
    EXPECT_EQ(harness.text(f, kClockRegionBox), "Europe");
    EXPECT_EQ(harness.entries(f, kClockZoneBox), zonesOf("Europe"));
    EXPECT_EQ(harness.text(f, kClockZoneBox), "Paris");
    EXPECT_EQ(harness.text(f, kClockSummary), "Europe/Paris stored rule");
    EXPECT_FALSE(harness.enabled(f, kClockOkButton));

    // Another region lists its zones; the stored zone and rule stay until
    // one of them is chosen, and the dialog cannot be confirmed before.
    ASSERT_TRUE(harness.choose(f, kClockRegionBox, Row(regions, "Asia")));
    EXPECT_EQ(harness.entries(f, kClockZoneBox), zonesOf("Asia"));
    EXPECT_EQ(harness.text(f, kClockSummary), "Europe/Paris stored rule");
    EXPECT_FALSE(harness.enabled(f, kClockOkButton));
    ASSERT_TRUE(harness.choose(f, kClockZoneBox, Row(zonesOf("Asia"), "Tehran")));
    EXPECT_TRUE(harness.enabled(f, kClockOkButton));
    // Once a zone is chosen the summary switches from the stored rule to the one in the table.
    EXPECT_EQ(harness.text(f, kClockSummary), "Asia/Tehran " + *table.FindRule("Asia", "Tehran"));
    harness.press(f, kClockOkButton);
  });
  ASSERT_TRUE(RunClockSettingsDlg(&owner, region, zone, rule, sizeof region));
  EXPECT_STREQ(region, "Asia");
  EXPECT_STREQ(zone, "Tehran");
  EXPECT_EQ(std::string(rule), *table.FindRule("Asia", "Tehran"));

  // A zone the region does not hold, or a blank region, selects nothing;
  // Cancel copies nothing back.
  for (const char *stored : {"Nowhere", ""}) {
    // The region is still "Asia" from the confirmed run above, so "Nowhere" is a zone that it does
    // not list, and the empty text is a blank zone.
    std::strcpy(zone, stored);
    Expect(kClockSettingsDialogId, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kClockZoneBox), "");
      EXPECT_EQ(harness.text(f, kClockSummary), "");
    });
    EXPECT_FALSE(RunClockSettingsDlg(&owner, region, zone, rule, sizeof region));
    EXPECT_STREQ(zone, stored);
  }
  // With a blank region there is nothing to look up, so the zone list stays empty even though the
  // table has regions.
  region[0] = '\0';
  Expect(kClockSettingsDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kClockRegionBox), "");
    EXPECT_TRUE(harness.entries(f, kClockZoneBox).empty());
  });
  EXPECT_FALSE(RunClockSettingsDlg(&owner, region, zone, rule, sizeof region));
}

TEST_F(EspSubDialogsTest, ClockRulesComeBackWhole) {
  // Every rule of the table, the six longer than 31 characters among them,
  // comes back as the table has it; a smaller buffer gets what fits.
  const TimeZoneTable &table = theTimeZoneTable();
  int longer = 0;
  for (const auto &[regionName, zones] : table.Regions())
    for (const auto &[zoneName, zoneRule] : zones)
      if (zoneRule.size() > 31)
        ++longer;
  // The count is pinned: a table update that adds or removes a long rule fails here and needs a
  // new number.
  EXPECT_EQ(longer, 6);

  std::vector<std::string> regions;
  for (const auto &entry : table.Regions())
    regions.push_back(entry.first);
  std::vector<std::string> pacific;
  for (const auto &zone : *table.FindRegion("Pacific"))
    pacific.push_back(zone.first);
  // The buffers stay at 256 bytes in both rounds; only the size passed in changes, so the second
  // round shows that the dialog respects the smaller limit.
  for (int32_t size : {256, 20}) {
    SCOPED_TRACE(size);
    char region[256] = "", zone[256] = "", rule[256] = "";
    Expect(kClockSettingsDialogId, [&](Form &f) {
      ASSERT_TRUE(harness.choose(f, kClockRegionBox, Row(regions, "Pacific")));
      ASSERT_TRUE(harness.choose(f, kClockZoneBox, Row(pacific, "Chatham")));
      harness.press(f, kClockOkButton);
    });
    ASSERT_TRUE(RunClockSettingsDlg(&owner, region, zone, rule, size));
    const std::string whole = *table.FindRule("Pacific", "Chatham");
    // Chatham's rule is 44 characters long, so it would show a cut at 31.
    EXPECT_EQ(whole.size(), 44u);
    // With 256 the limit is 255 and the whole rule is expected; with 20 it is the first 19
    // characters, leaving one byte for the terminating zero.
    EXPECT_EQ(std::string(rule), whole.substr(0, static_cast<size_t>(size - 1)));
  }
}

} // namespace
