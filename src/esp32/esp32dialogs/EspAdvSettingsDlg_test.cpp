// The boot settings dialog: what it shows of the record it opens on, what
// each check box, edit and button does to the working copy, and what the
// caller gets back on "Apply and Reset" and on Cancel.
#include "base/FilePath.h"
#include "base/TestPeer.h"
#include "cloud/ServerHosts.h"
#include "esp32dialogs/EspBootSettings.h"
#include "esp32dialogs/EspDialogText.h"
#include "esp32dialogs/EspSettingsFixture_test.h"

#include <QLineEdit>

#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

// Stands for a model that does have Ethernet, as opposed to kEspModelWithoutEthernet.
constexpr int32_t kModelMarlo = 27;

// The page's side: it is handed to the dialog and must never be asked.
class NeverAskedParent final : public AdvSettingsParent {
public:
  bool CheckAddress(int32_t, const char **) override {
    // Counted rather than failed on the spot; the tests compare the count with 0 at their end.
    ++asked;
    return false;
  }
  int asked = 0;
};

// A record as the node page reads it from a controller that has its RS-485
// settings.
EspBootSettings ReadRecord() {
  // Fields not set here keep the record's defaults, so the host sections, Wi-Fi, the clock and the
  // splash screen start switched off. The baud is not 0, which keeps the dialog from putting the
  // master's defaults over these settings.
  EspBootSettings s;
  s.address = 12;
  s.baud = 9600;
  s.comAddress = 12;
  s.parity = 'E';
  s.master = 0;
  s.comEnabled = 1;
  s.ethernetEnabled = 1;
  std::strcpy(s.password, "dev-secret-1");
  s.bluetoothAvailable = 1;
  return s;
}

// Compares the raw bytes, so a field added to the record is covered without a change here. This
// needs a plain record that owns no memory outside itself.
bool SameRecord(const EspBootSettings &a, const EspBootSettings &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Each test passes its steps as a function, which the harness runs inside the open dialog. Open
// ends with Cancel and Applied with the Apply button, so the two show what the caller gets back in
// either case.
class EspAdvSettingsTest : public EspSettingsTest {
protected:
  /// Opens the dialog on settings, runs action in it, closes it with
  /// Cancel unless the action did; the runner's answer.
  bool Open(EspBootSettings &settings, const std::function<void(Form &)> &action, int32_t model = kModelMarlo) {
    // Registered before the dialog runs, because the call below does not return until the dialog
    // has closed.
    harness.answer(kEspAdvSettingsDialogId, [&](Form &f) {
      action(f);
      // Applied's action has normally closed the dialog already. If Apply was refused, Cancel ends
      // it here and the test fails instead of hanging.
      if (f.isopen())
        harness.press(f, 2);
    });
    return RunEspAdvSettingsDlg(&owner, &page, 5, settings, model);
  }
  /// Opens the dialog, runs action, then confirms with "Apply and Reset".
  EspBootSettings Applied(EspBootSettings settings, const std::function<void(Form &)> &action,
                          int32_t model = kModelMarlo) {
    // The record was passed by value, so the caller's stays as it was and can be used for another
    // run. A failed ASSERT inside an action leaves just that action, and Apply is still pressed
    // after it.
    EXPECT_TRUE(Open(
        settings,
        [&](Form &f) {
          action(f);
          EXPECT_TRUE(harness.press(f, kAdvApplyButton));
        },
        model));
    return settings;
  }

  NeverAskedParent page;
};

// A default record has no baud, so the dialog fills in the master's settings: 19200, no parity,
// address 247. They show in the summary at once.
TEST_F(EspAdvSettingsTest, OpeningWithoutRs485SettingsShowsTheMaster) {
  EspBootSettings settings;
  settings.address = 247;
  const EspBootSettings before = settings;
  EXPECT_FALSE(Open(settings, [&](Form &f) {
    EXPECT_EQ(Caption(f), "Device Boot Settings");
    EXPECT_EQ(harness.text(f, kAdvComSummary), "Master 19200 N");
    EXPECT_EQ(harness.text(f, kAdvAddressEdit), "247");
    // Locked because the port is a master and the address is 247 too.
    EXPECT_FALSE(harness.enabled(f, kAdvAddressEdit));
    EXPECT_FALSE(harness.enabled(f, kAdvApplyButton));
    // A press on a disabled button is reported as false.
    EXPECT_FALSE(harness.press(f, kAdvApplyButton)) << "nothing changed yet";
    EXPECT_FALSE(harness.visible(f, kAdvComCheck));
    EXPECT_FALSE(harness.enabled(f, kAdvSplashName));
  }));
  // The defaults went into the dialog's copy and are dropped with it.
  EXPECT_TRUE(SameRecord(before, settings)) << "Cancel leaves the caller's record";

  // Any change enables the button; the master's defaults come back without
  // the RS-485 section counting as changed.
  const EspBootSettings applied = Applied(before, [&](Form &f) {
    // A section that has nothing to do with RS-485, so its mark can be told apart from comChanged
    // below.
    ASSERT_TRUE(harness.press(f, kAdvSplashCheck));
    EXPECT_TRUE(harness.enabled(f, kAdvApplyButton));
  });
  EXPECT_EQ(applied.baud, 19200);
  EXPECT_EQ(applied.parity, 'N');
  EXPECT_EQ(applied.comAddress, 247);
  EXPECT_EQ(applied.master, 1);
  // The defaults reach the caller as values but without a mark, since nobody edited the port.
  EXPECT_EQ(applied.comChanged, 0);
  EXPECT_EQ(applied.splashEnabled, 1);
  EXPECT_EQ(applied.splashChanged, 1);
  EXPECT_EQ(page.asked, 0);
}

// Each case changes one thing in the standard record and reads one summary as the dialog opens.
TEST_F(EspAdvSettingsTest, SummariesOfEachSection) {
  struct Case {
    // Names the case in a failure message.
    const char *name;
    std::function<void(EspBootSettings &)> set;
    int32_t control;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"slave", [](EspBootSettings &s) { s.master = 0; }, kAdvComSummary, "Slave 9600 E"},
      {"115200", [](EspBootSettings &s) { s.baud = 115200, s.parity = 'O', s.master = 1; }, kAdvComSummary,
       "Master 115200 O"},
      {"ethernet_dhcp", [](EspBootSettings &) {}, kAdvEthernetSummary, "DHCP"},
      {"ethernet_static",
       [](EspBootSettings &s) {
         // The address shows only with DHCP off; the case before has it on and reads "DHCP".
         s.ethernet.ip.dhcp = 0;
         s.ethernet.ip.address.Parse("192.168.1.20");
       },
       kAdvEthernetSummary, "192.168.1.20"},
      {"wifi_no_ssid", [](EspBootSettings &) {}, kAdvWifiSummary, ""},
      {"wifi_blank_ssid", [](EspBootSettings &s) { std::strcpy(s.wifi.ssid, " ,\t"); }, kAdvWifiSummary, ""},
      {"wifi_dhcp", [](EspBootSettings &s) { std::strcpy(s.wifi.ssid, "plant"); }, kAdvWifiSummary, "plant DHCP"},
      {"wifi_static",
       [](EspBootSettings &s) {
         // Static Wi-Fi shows the word "Static" after the network name, where Ethernet shows the
         // address itself.
         std::strcpy(s.wifi.ssid, "plant");
         s.wifi.ip.dhcp = 0;
       },
       kAdvWifiSummary, "plant Static"},
      {"clock_blank_region",
       [](EspBootSettings &s) {
         // A zone is set, but with a blank region the whole summary stays empty.
         std::strcpy(s.region, "  ");
         std::strcpy(s.zoneName, "Paris");
       },
       kAdvClockSummary, ""},
      {"clock",
       [](EspBootSettings &s) {
         std::strcpy(s.region, "Europe");
         std::strcpy(s.zoneName, "Paris");
         std::strcpy(s.posixRule, "CET-1CEST,M3.5.0,M10.5.0/3");
       },
       kAdvClockSummary, "Europe/Paris CET-1CEST,M3.5.0,M10.5.0/3"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EspBootSettings settings = ReadRecord();
    c.set(settings);
    // The text is read on opening, before any edit. The answer of Open is not checked, as it is a
    // Cancel each time.
    Open(settings, [&](Form &f) { EXPECT_EQ(harness.text(f, c.control), c.shown); });
  }
  // No RS-485 summary for a port without baud and address (the dialog
  // itself always opens with a baud).
  EspBootSettings none;
  // Called directly, because the dialog would replace a baud of 0 before showing it.
  EXPECT_EQ(EspComSummary(none), "");
  none.comAddress = 3;
  // An address alone is enough for a summary, even with the baud still at 0.
  EXPECT_EQ(EspComSummary(none), "Slave 0 N");
}

// Runs each of the four host sections over an empty and a spaces-only host. Both count as blank,
// so both have to be replaced by the default.
TEST_F(EspAdvSettingsTest, HostBoxesFillTheServiceDefaultOverABlankHost) {
  struct Case {
    int32_t check, edit;
    EspHostSection EspBootSettings::*section;
    std::string fallback;
  };
  // Three defaults come from the same functions the dialog uses. The NTP host is written out,
  // which pins the constant behind it.
  const std::vector<Case> cases = {
      {kAdvPellowCheck, kAdvPellowEdit, &EspBootSettings::pellow, GetPellowServerHost()},
      {kAdvNtpCheck, kAdvNtpEdit, &EspBootSettings::ntp, "pool.ntp.org"},
      {kAdvCloudConnectCheck, kAdvCloudConnectEdit, &EspBootSettings::cloudConnect, GetEspUdpCloudHost()},
      {kAdvCloudHistCheck, kAdvCloudHistEdit, &EspBootSettings::cloudHist, GetCloudHistHost()},
  };
  for (const Case &c : cases)
    for (const char *blank : {"", "  "}) {
      SCOPED_TRACE(std::to_string(c.check) + " over \"" + blank + "\"");
      EspBootSettings settings = ReadRecord();
      // Written straight into the record, so the dialog opens on it.
      std::strcpy((settings.*c.section).host, blank);
      const EspBootSettings got = Applied(settings, [&](Form &f) {
        // The section is off in the standard record, so its edit opens disabled.
        EXPECT_FALSE(harness.enabled(f, c.edit));
        ASSERT_TRUE(harness.press(f, c.check));
        EXPECT_TRUE(harness.enabled(f, c.edit));
        EXPECT_EQ(harness.text(f, c.edit), c.fallback);
        // Unchecking keeps the host and disables the edit.
        ASSERT_TRUE(harness.press(f, c.check));
        EXPECT_FALSE(harness.enabled(f, c.edit));
        EXPECT_EQ(harness.text(f, c.edit), c.fallback);
      });
      // Pressed twice, so the switch is back at 0, but the mark remains: it says the section was
      // touched, not that its value differs.
      EXPECT_EQ((got.*c.section).enabled, 0);
      EXPECT_EQ((got.*c.section).changed, 1);
      EXPECT_EQ(std::string((got.*c.section).host), c.fallback);
    }

  // A host that is set stays; typing keeps at most 255 characters.
  EspBootSettings settings = ReadRecord();
  // Not blank, so switching the box on must keep it.
  std::strcpy(settings.ntp.host, "time.plant");
  const EspBootSettings got = Applied(settings, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, kAdvNtpCheck));
    EXPECT_EQ(harness.text(f, kAdvNtpEdit), "time.plant");
    // The typed text goes behind the ten characters already there. Of the 260 typed, 245 fit: 10 +
    // 245 = 255.
    ASSERT_TRUE(harness.type(f, kAdvNtpEdit, std::string(260, 'h')));
  });
  EXPECT_EQ(got.ntp.enabled, 1);
  EXPECT_EQ(std::string(got.ntp.host), "time.plant" + std::string(245, 'h'));
  // Marks are kept for each section, so the other hosts are not reported.
  EXPECT_EQ(got.pellow.changed, 0);
}

TEST_F(EspAdvSettingsTest, ClockBoxFillsNewYorkOverAnEmptyRule) {
  EspBootSettings settings = ReadRecord();
  EspBootSettings got = Applied(settings, [&](Form &f) {
    // The standard record has no region, so the summary starts empty.
    EXPECT_EQ(harness.text(f, kAdvClockSummary), "");
    ASSERT_TRUE(harness.press(f, kAdvClockCheck));
    // The summary is refreshed by the same press that fills the three texts.
    EXPECT_EQ(harness.text(f, kAdvClockSummary), "America/New_York EST5EDT,M3.2.0,M11.1.0");
  });
  EXPECT_STREQ(got.region, "America");
  EXPECT_STREQ(got.zoneName, "New_York");
  EXPECT_STREQ(got.posixRule, "EST5EDT,M3.2.0,M11.1.0");
  EXPECT_EQ(got.clockEnabled, 1);
  EXPECT_EQ(got.clockChanged, 1);

  // A rule that is set stays.
  std::strcpy(settings.region, "Europe");
  std::strcpy(settings.zoneName, "Paris");
  std::strcpy(settings.posixRule, "CET-1CEST,M3.5.0,M10.5.0/3");
  // The clock goes on here as well, but the rule is no longer blank, so the Paris zone has to
  // survive.
  got = Applied(settings, [&](Form &f) { ASSERT_TRUE(harness.press(f, kAdvClockCheck)); });
  EXPECT_STREQ(got.zoneName, "Paris");
}

TEST_F(EspAdvSettingsTest, WifiBluetoothAndEthernetBoxes) {
  // The Wi-Fi box sets its section, the IpConfig's enabled byte and the
  // flag byte that never travels.
  EspBootSettings settings = ReadRecord();
  // Starts at 0, so the 1 checked below can come only from the press.
  settings.wifi.ip.enabled = 0;
  EspBootSettings got = Applied(settings, [&](Form &f) {
    EXPECT_TRUE(harness.enabled(f, kAdvBluetoothOnlyCheck));
    EXPECT_FALSE(harness.checked(f, kAdvBluetoothOnlyCheck));
    ASSERT_TRUE(harness.press(f, kAdvWifiCheck));
    // Ethernet is on in the standard record and Wi-Fi is off, so one press on each covers both
    // directions.
    ASSERT_TRUE(harness.press(f, kAdvEthernetCheck)); // on -> off
  });
  EXPECT_EQ(got.wifiEnabled, 1);
  EXPECT_EQ(got.wifi.ip.enabled, 1);
  EXPECT_EQ(got.wifi.wifiOn, 1);
  EXPECT_EQ(got.wifiChanged, 1);
  EXPECT_EQ(got.ethernetEnabled, 0);
  EXPECT_EQ(got.ethernet.ip.enabled, 0);
  EXPECT_EQ(got.ethernetChanged, 1);
  // The Wi-Fi box must not mark the Bluetooth section.
  EXPECT_EQ(got.bluetoothChanged, 0);

  // "Bluetooth only" disables the Wi-Fi box, and the box opens disabled
  // while it is set.
  got = Applied(settings, [&](Form &f) {
    ASSERT_TRUE(harness.press(f, kAdvBluetoothOnlyCheck));
    // Changes while the dialog is open, without closing and opening it again.
    EXPECT_FALSE(harness.enabled(f, kAdvWifiCheck));
  });
  EXPECT_EQ(got.bluetoothOnly, 1);
  EXPECT_EQ(got.bluetoothChanged, 1);
  // Feeds the applied record back in, which tests the state set by the constructor and not the one
  // set by the press.
  Open(got, [&](Form &f) {
    EXPECT_TRUE(harness.checked(f, kAdvBluetoothOnlyCheck));
    EXPECT_FALSE(harness.enabled(f, kAdvWifiCheck));
  });

  // Without the Bluetooth option its box is disabled and cleared.
  settings.bluetoothAvailable = 0;
  // A record that says Bluetooth only without having the option. The dialog has to go by the
  // option.
  settings.bluetoothOnly = 1;
  Open(settings, [&](Form &f) {
    EXPECT_FALSE(harness.enabled(f, kAdvBluetoothOnlyCheck));
    EXPECT_FALSE(harness.checked(f, kAdvBluetoothOnlyCheck));
  });

  // Model 31 has no Ethernet.
  for (int32_t model : {kModelMarlo, kEspModelWithoutEthernet})
    Open(
        settings,
        [&](Form &f) {
          // All four Ethernet controls have to go together; a label or button left behind would
          // belong to nothing.
          for (int32_t id : {kAdvEthernetCheck, kAdvEthernetLabel, kAdvEthernetSummary, kAdvEthernetButton})
            EXPECT_EQ(harness.visible(f, id), model != kEspModelWithoutEthernet) << model << " " << id;
          // Checked for both models, so that hiding does not spread to the section beside it.
          EXPECT_TRUE(harness.visible(f, kAdvWifiSummary));
        },
        model);
}

// Covers both directions of the master switch: to slave, where the address has to be typed anew,
// and to master, where the dialog sets it.
TEST_F(EspAdvSettingsTest, SlaveKeepingTheMasterAddressIsRefused) {
  EspBootSettings settings = ReadRecord();
  // A master on 247 is a valid record and opens with the address locked.
  settings.master = 1;
  settings.address = 247;
  settings.comAddress = 247;
  const EspBootSettings got = Applied(settings, [&](Form &f) {
    EXPECT_FALSE(harness.enabled(f, kAdvAddressEdit));
    // The answer for a sub-dialog has to be in place before its button is pressed, because the
    // press runs that dialog to its end.
    harness.answer(kEspComSettingsDialogId, [&](Form &com) {
      // Entry 1 of the box is the slave and entry 0 the master.
      ASSERT_TRUE(harness.choose(com, kComMasterBox, 1));
      harness.press(com, kComOkButton);
    });
    ASSERT_TRUE(harness.press(f, kAdvComButton));
    // Unlocked, but the field still holds 247, which sets up the refusal below.
    EXPECT_TRUE(harness.enabled(f, kAdvAddressEdit));
    EXPECT_EQ(harness.text(f, kAdvComSummary), "Slave 9600 E");
    // Announced before the press that brings the message up.
    ExpectError("Invalid Device Address", "Device Address 247 is reserved for master devices.");
    ASSERT_TRUE(harness.press(f, kAdvApplyButton));
    // The refused Apply must keep the dialog open, or the address could not be corrected.
    ASSERT_TRUE(f.isopen());
    // Three backspaces remove "247" before the new address is typed. Applied then presses the
    // button a second time, and now it goes through.
    ASSERT_TRUE(harness.type(f, kAdvAddressEdit, "\b\b\b12"));
  });
  EXPECT_EQ(got.address, 12);
  EXPECT_EQ(got.addressChanged, 1);
  EXPECT_EQ(got.master, 0);
  EXPECT_EQ(got.comChanged, 1);

  // "Master" sets the device address to 247 and disables its field;
  // cancelling the RS-485 dialog changes nothing.
  settings.master = 0;
  settings.address = 3;
  const EspBootSettings master = Applied(settings, [&](Form &f) {
    harness.answer(kEspComSettingsDialogId, [&](Form &com) {
      ASSERT_TRUE(harness.choose(com, kComMasterBox, 1));
      // Master was chosen but the dialog is cancelled, so the choice must be lost.
      harness.press(com, 2);
    });
    ASSERT_TRUE(harness.press(f, kAdvComButton));
    // Still disabled, so the cancelled dialog did not count as a change.
    EXPECT_FALSE(harness.enabled(f, kAdvApplyButton));
    harness.answer(kEspComSettingsDialogId, [&](Form &com) {
      ASSERT_TRUE(harness.choose(com, kComMasterBox, 0));
      harness.press(com, kComOkButton);
    });
    ASSERT_TRUE(harness.press(f, kAdvComButton));
    EXPECT_EQ(harness.text(f, kAdvAddressEdit), "247");
    EXPECT_FALSE(harness.enabled(f, kAdvAddressEdit));
  });
  // The address went from 3 to 247 without a key being typed, and is marked as changed so that it
  // is not missed.
  EXPECT_EQ(master.address, 247);
  EXPECT_EQ(master.addressChanged, 1);
  EXPECT_EQ(master.master, 1);
  EXPECT_EQ(page.asked, 0);
}

TEST_F(EspAdvSettingsTest, PasswordIsMaskedAndRefilledOnFocus) {
  EspBootSettings settings = ReadRecord();
  settings.passwordEnabled = 1;
  const EspBootSettings got = Applied(settings, [&](Form &f) {
    // The harness hands out a general widget; the echo mode is found on the line edit.
    auto *edit = qobject_cast<QLineEdit *>(harness.widget(f, kAdvPasswordEdit));
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(harness.text(f, kAdvPasswordEdit), "dev-secret-1");
    // Empties the field directly and not by typing. The stored password must survive that, as the
    // refill below shows.
    edit->setText("");
    // The focus has to leave the field and come back for the refill to happen.
    ASSERT_TRUE(harness.focus(f, kAdvAddressEdit));
    ASSERT_TRUE(harness.focus(f, kAdvPasswordEdit));
    EXPECT_EQ(harness.text(f, kAdvPasswordEdit), "dev-secret-1");
    EXPECT_FALSE(harness.enabled(f, kAdvApplyButton)) << "refilling changes nothing";
    // Typed behind the refilled text, so the result is the stored password with a 9 at its end.
    ASSERT_TRUE(harness.type(f, kAdvPasswordEdit, "9"));
    // The password was enabled, so this press switches it off. The text is kept and just the edit
    // is locked.
    ASSERT_TRUE(harness.press(f, kAdvPasswordCheck));
    EXPECT_FALSE(harness.enabled(f, kAdvPasswordEdit));
  });
  EXPECT_STREQ(got.password, "dev-secret-19");
  EXPECT_EQ(got.passwordEnabled, 0);
  EXPECT_EQ(got.passwordChanged, 1);
}

// The display name loses its folder and extension, while the path is kept whole.
TEST_F(EspAdvSettingsTest, SplashPickerSetsNameAndPath) {
  TempFolder folder;
  const std::string path = folder / "Logo.SPL";
  // The file has to exist, as the file dialog is made to choose it.
  std::ofstream(path) << "splash";
  EspBootSettings settings = ReadRecord();
  const EspBootSettings got = Applied(settings, [&](Form &f) {
    // The file dialog is a plain Qt dialog without one of the form ids, so it has its own kind of
    // answer.
    harness.answerdialog([&](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {path})); });
    ASSERT_TRUE(harness.press(f, kAdvSplashButton));
    EXPECT_EQ(harness.text(f, kAdvSplashName), "Logo");
  });
  EXPECT_STREQ(got.splashName, "Logo");
  EXPECT_EQ(std::string(got.splashPath), path);
  EXPECT_EQ(got.splashChanged, 1);
  EXPECT_EQ(got.splashEnabled, 0) << "the pick leaves the switch";
}

// Goes through each sub-dialog first with Cancel and then, for Wi-Fi and the clock, with OK, all
// in one session. A leftover from a cancelled dialog would show in the record at the end.
TEST_F(EspAdvSettingsTest, SubDialogsChangeOnlyWhatWasConfirmed) {
  EspBootSettings settings = ReadRecord();
  std::strcpy(settings.wifi.ssid, "plant");
  std::strcpy(settings.wifi.password, "wifi-secret-2");
  const EspBootSettings got = Applied(settings, [&](Form &f) {
    // Cancelled: nothing changes, nothing to apply.
    for (int32_t button : {kAdvEthernetButton, kAdvWifiButton}) {
      // Ethernet and Wi-Fi use the same dialog id, so one answer serves both buttons.
      harness.answer(kIpConfigDialogId, [&](Form &ip) {
        // Something is changed before cancelling; otherwise Cancel and OK would give the same
        // result.
        ASSERT_TRUE(harness.press(ip, kIpDhcpCheck));
        harness.press(ip, 2);
      });
      ASSERT_TRUE(harness.press(f, button));
    }
    harness.answer(kClockSettingsDialogId, [&](Form &clock) { harness.press(clock, 2); });
    ASSERT_TRUE(harness.press(f, kAdvClockButton));
    EXPECT_FALSE(harness.enabled(f, kAdvApplyButton));
    // Confirmed: static Wi-Fi, and the time zone with the longest rule.
    harness.answer(kIpConfigDialogId, [&](Form &ip) {
      // DHCP is on by default, so a single press switches to static. It would be off already if
      // the cancelled press had been kept.
      ASSERT_TRUE(harness.press(ip, kIpDhcpCheck));
      harness.press(ip, kIpOkButton);
    });
    ASSERT_TRUE(harness.press(f, kAdvWifiButton));
    EXPECT_EQ(harness.text(f, kAdvWifiSummary), "plant Static");
    harness.answer(kClockSettingsDialogId, [&](Form &clock) {
      // Looked up by name, so the test does not depend on the order of the entries.
      const std::vector<std::string> regions = harness.entries(clock, kClockRegionBox);
      const auto pacific = std::find(regions.begin(), regions.end(), "Pacific");
      ASSERT_NE(pacific, regions.end());
      ASSERT_TRUE(harness.choose(clock, kClockRegionBox, static_cast<int>(pacific - regions.begin())));
      // Read after the region is chosen, since the zones on offer belong to it.
      const std::vector<std::string> zones = harness.entries(clock, kClockZoneBox);
      const auto chatham = std::find(zones.begin(), zones.end(), "Chatham");
      ASSERT_NE(chatham, zones.end());
      ASSERT_TRUE(harness.choose(clock, kClockZoneBox, static_cast<int>(chatham - zones.begin())));
      harness.press(clock, kClockOkButton);
    });
    ASSERT_TRUE(harness.press(f, kAdvClockButton));
    EXPECT_EQ(harness.text(f, kAdvClockSummary), "Pacific/Chatham <+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45");
  });
  // Ethernet was only cancelled, so it carries no mark although its dialog was open.
  EXPECT_EQ(got.ethernetChanged, 0);
  EXPECT_EQ(got.wifiChanged, 1);
  EXPECT_EQ(got.wifi.ip.dhcp, 0);
  // The Wi-Fi dialog works on the whole section, so the password must come through a change of
  // DHCP unharmed.
  EXPECT_STREQ(got.wifi.password, "wifi-secret-2");
  EXPECT_EQ(got.clockChanged, 1);
  EXPECT_STREQ(got.posixRule, "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45") << "all 44 characters";
  // With its closing zero the rule needs 45 bytes, so a smaller field would cut it off.
  EXPECT_EQ(std::strlen(got.posixRule), 44u);
}

} // namespace
