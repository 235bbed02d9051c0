// Renders the ESP32 settings dialogs over real data into the build folder's
// esp32dialogs_review/, for review: the boot settings as read from the
// stand-in controller, the clock dialog over the program's time-zone table,
// the MQTT dialog over a definition with published points and the e-mail
// dialog over the controller's addresses. Each render is checked by what
// the form shows, not by its pixels.
#include "esp32dialogs/EspBootSettings.h"
#include "esp32dialogs/EspEmailSettingsDlg.h"
#include "esp32dialogs/EspMqttSettingsDlg.h"
#include "esp32dialogs/EspSettingsFake_test.h"
#include "esp32dialogs/EspSettingsFixture_test.h"
#include "project/ControllerFixtures_test.h"
#include "testkit/ReviewFolder.h"

#include <cstring>
#include <filesystem>
#include <string>

namespace {

using controllerfixtures::BlockCord;

// The model whose boot dialog is expected to show the Ethernet controls; the second half of the
// first test swaps in kEspModelWithoutEthernet to see them go.
constexpr int32_t kReviewModel = 27;
// A POSIX time-zone rule. Offsets there count westwards, so CET-1 is one hour ahead of UTC. CEST
// runs from the last Sunday of March (month 3, week 5, day 0) at the default 02:00 to the last
// Sunday of October at 03:00.
constexpr char kParisRule[] = "CET-1CEST,M3.5.0,M10.5.0/3";

// Accepts every bus address, so the parent's address check never gets in the way of a render. The
// error text pointer is left untouched.
class NoCheckParent final : public AdvSettingsParent {
public:
  bool CheckAddress(int32_t, const char **) override { return true; }
};

// The boot settings as the node page reads them, through the run time's
// Get operations; false with the first failure's text.
bool ReadBootSettings(EspControllerRT &rt, EspBootSettings &s, std::string &failure) {
  const char *error = nullptr;
  // Captures error by reference, so it reports the text of whichever call has just failed: a
  // refused GetClock gives "clock: " and that text, or "clock: " alone when no text was set.
  auto failed = [&](const char *what) {
    failure = std::string(what) + ": " + (error ? error : "");
    return false;
  };
  // Copies one record into one section. strncpy pads a shorter name with zeros but leaves the last
  // byte of the buffer unwritten, so a name that fills the field relies on the terminator already
  // being there.
  auto host = [](EspHostSection &section, const HostNameRecord &record) {
    section.enabled = record.flag;
    std::strncpy(section.host, record.text, sizeof section.host - 1);
  };
  // One record serves all the host reads and the password. Its flag and text must therefore be
  // copied out before the next Get overwrites them.
  HostNameRecord record;
  if (!rt.GetUdpCloudHostName(record, &error))
    return failed("cloud host");
  host(s.cloudConnect, record);
  if (!rt.GetUdpCloudHistHostName(record, &error))
    return failed("cloud history host");
  host(s.cloudHist, record);
  if (!rt.GetEthernet(s.ethernet, &error))
    return failed("Ethernet");
  s.ethernetEnabled = s.ethernet.ip.enabled;
  if (!rt.GetWifi(s.wifi, &error))
    return failed("Wi-Fi");
  s.wifiEnabled = s.wifi.ip.enabled;
  bool bluetooth = false;
  // The one read whose failure does not end the function: without an answer the Bluetooth fields
  // keep the values they came with and reading goes on.
  if (rt.GetBluetoothOn(bluetooth, &error)) {
    s.bluetoothAvailable = 1;
    s.bluetoothOnly = bluetooth ? 1 : 0;
  }
  if (!rt.GetClock(s.region, s.zoneName, s.posixRule, EspBootSettings::kTextSize, s.clockEnabled, &error))
    return failed("clock");
  if (!rt.GetNtpHostName(record, &error))
    return failed("NTP host");
  host(s.ntp, record);
  if (!rt.GetPellowHostName(record, &error))
    return failed("message monitor host");
  host(s.pellow, record);
  if (!rt.GetPassword(record, &error))
    return failed("password");
  s.passwordEnabled = record.flag;
  std::strncpy(s.password, record.text, sizeof s.password - 1);
  // RS-485 settings arrive as one structure, while the boot settings hold them as separate fields,
  // so a new field has to be carried over here by hand.
  EspComSettings com;
  if (!rt.GetComSettings(com, &error))
    return failed("RS-485");
  s.baud = com.baud;
  s.comAddress = com.deviceAddress;
  s.parity = com.parity;
  s.master = com.master;
  s.comEnabled = com.enabled;
  if (!rt.GetDevAddress(s.address, &error))
    return failed("address");
  return true;
}

class EspSettingsReviewTest : public EspSettingsTest {
protected:
  void SetUp() override {
    SKIP_WITHOUT_FAKE_ESP32();
  }
  static std::string Png(const std::string &name) {
    return testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
  }
  // Checks only that a picture was written and is not empty; what the form shows is checked by the
  // caller in the same answer.
  void Render(Form &f, const std::string &name) {
    EXPECT_TRUE(FormHarness::render(f, Png(name))) << name;
    EXPECT_GT(std::filesystem::file_size(Png(name)), 0u);
  }

  // Gives the stand-in controller settings away from its defaults.
  void SeedController() {
    // Needs esp.Start() first, since it dereferences the run time that Start creates.
    EspControllerRT &rt = *esp.rt;
    const char *error = nullptr;
    WifiConfig wifi;
    std::strcpy(wifi.ssid, "plant");
    // One of the fixture's secrets, so TearDown fails the test if this password turns up in a log
    // line.
    std::strcpy(wifi.password, "wifi-secret-2");
    // A fixed address instead of DHCP: this is what the "Static" in the expected summary "plant
    // Static" comes from.
    wifi.ip.dhcp = 0;
    wifi.ip.address.Parse("10.0.0.20");
    wifi.ip.gateway.Parse("10.0.0.1");
    wifi.ip.netmask.Parse("255.255.255.0");
    ASSERT_TRUE(rt.SetWifi(wifi, &error)) << error;
    EthernetConfig ethernet;
    ASSERT_TRUE(rt.SetEthernet(ethernet, &error)) << error;
    ASSERT_TRUE(rt.SetClock("Europe", "Paris", kParisRule, 1, &error)) << error;
    HostNameRecord ntp;
    std::strcpy(ntp.text, "time.plant");
    // Switches the NTP host on, which is why its check box is expected ticked and its edit field
    // enabled.
    ntp.flag = 1;
    ASSERT_TRUE(rt.SetNtpHostName(ntp, &error)) << error;
    ASSERT_TRUE(rt.SetDevAddress(12, &error)) << error;
    ASSERT_TRUE(rt.SetEmailSettings("admin@plant.example", "user@plant.example", &error)) << error;
  }

  EspSettingsFake esp;
  NoCheckParent page;
};

TEST_F(EspSettingsReviewTest, RendersTheBootSettingsReadFromTheController) {
  esp.Start();
  SeedController();
  EspBootSettings settings;
  std::string failure;
  ASSERT_TRUE(ReadBootSettings(*esp.rt, settings, failure)) << failure;

  // The answer is registered before the dialog is run, because the modal call returns only once
  // something inside this answer has closed the form.
  harness.answer(kEspAdvSettingsDialogId, [&](Form &f) {
    Render(f, "esp32settings_615_boot");
    EXPECT_EQ(harness.text(f, kAdvComSummary), "Master 19200 N");
    EXPECT_EQ(harness.text(f, kAdvEthernetSummary), "DHCP");
    EXPECT_EQ(harness.text(f, kAdvWifiSummary), "plant Static");
    EXPECT_EQ(harness.text(f, kAdvClockSummary), std::string("Europe/Paris ") + kParisRule);
    EXPECT_EQ(harness.text(f, kAdvAddressEdit), "12");
    EXPECT_EQ(harness.text(f, kAdvNtpEdit), "time.plant");
    EXPECT_TRUE(harness.checked(f, kAdvNtpCheck));
    EXPECT_TRUE(harness.checked(f, kAdvClockCheck));
    EXPECT_TRUE(harness.enabled(f, kAdvNtpEdit));
    EXPECT_FALSE(harness.enabled(f, kAdvPellowEdit));
    EXPECT_FALSE(harness.enabled(f, kAdvPasswordEdit));
    EXPECT_FALSE(harness.enabled(f, kAdvSplashName));
    EXPECT_FALSE(harness.enabled(f, kAdvApplyButton));
    EXPECT_TRUE(harness.enabled(f, kAdvAddressEdit));
    EXPECT_FALSE(harness.visible(f, kAdvComCheck));
    for (int32_t id : {kAdvEthernetCheck, kAdvEthernetLabel, kAdvEthernetSummary, kAdvEthernetButton})
      EXPECT_TRUE(harness.visible(f, id)) << id;

    // The sub-dialogs over the same record.
    harness.answer(kEspComSettingsDialogId, [&](Form &com) {
      Render(com, "esp32settings_616_rs485");
      EXPECT_EQ(harness.text(com, kComMasterBox), "Master");
      EXPECT_EQ(harness.text(com, kComBaudBox), "19200");
      EXPECT_EQ(harness.text(com, kComParityBox), "None");
      harness.press(com, 2);
    });
    ASSERT_TRUE(harness.press(f, kAdvComButton));
    // Wi-Fi and Ethernet open a dialog with the same id. Each answer is therefore registered just
    // before the press it belongs to, so that it meets the right one.
    harness.answer(kIpConfigDialogId, [&](Form &ip) {
      Render(ip, "esp32settings_282_wifi");
      EXPECT_FALSE(harness.checked(ip, kIpDhcpCheck));
      EXPECT_EQ(harness.text(ip, kIpAddressEdit), "10.0.0.20");
      EXPECT_EQ(harness.text(ip, kIpNetmaskEdit), "255.255.255.0");
      EXPECT_TRUE(harness.enabled(ip, kIpGatewayEdit));
      EXPECT_EQ(harness.text(ip, kIpSsidEdit), "plant");
      EXPECT_TRUE(harness.visible(ip, kIpPasswordEdit));
      harness.press(ip, 2);
    });
    ASSERT_TRUE(harness.press(f, kAdvWifiButton));
    harness.answer(kIpConfigDialogId, [&](Form &ip) {
      Render(ip, "esp32settings_282_ethernet");
      EXPECT_TRUE(harness.checked(ip, kIpDhcpCheck));
      EXPECT_EQ(harness.text(ip, kIpAddressEdit), "0.0.0.0");
      // With DHCP ticked the address cannot be edited, and the Wi-Fi group is hidden for a wired
      // interface. The Wi-Fi answer above checks the opposite of both.
      EXPECT_FALSE(harness.enabled(ip, kIpAddressEdit));
      EXPECT_FALSE(harness.visible(ip, kIpWifiGroup));
      harness.press(ip, 2);
    });
    ASSERT_TRUE(harness.press(f, kAdvEthernetButton));
    harness.answer(kClockSettingsDialogId, [&](Form &clock) {
      Render(clock, "esp32settings_617_clock");
      EXPECT_EQ(harness.text(clock, kClockRegionBox), "Europe");
      EXPECT_EQ(harness.text(clock, kClockZoneBox), "Paris");
      EXPECT_EQ(harness.text(clock, kClockSummary), std::string("Europe/Paris ") + kParisRule);
      EXPECT_FALSE(harness.enabled(clock, kClockOkButton));
      harness.press(clock, 2);
    });
    ASSERT_TRUE(harness.press(f, kAdvClockButton));
    harness.press(f, 2);
  });
  // False because the form was left through id 2 and not applied.
  EXPECT_FALSE(RunEspAdvSettingsDlg(&owner, &page, settings.address, settings, kReviewModel));

  // Model 31 shows no Ethernet.
  harness.answer(kEspAdvSettingsDialogId, [&](Form &f) {
    Render(f, "esp32settings_615_boot_model31");
    for (int32_t id : {kAdvEthernetCheck, kAdvEthernetLabel, kAdvEthernetSummary, kAdvEthernetButton})
      EXPECT_FALSE(harness.visible(f, id)) << id;
    EXPECT_TRUE(harness.visible(f, kAdvWifiSummary));
    harness.press(f, 2);
  });
  // The same settings go in again with only the model changed, so the missing Ethernet controls
  // can be put down to the model.
  EXPECT_FALSE(RunEspAdvSettingsDlg(&owner, &page, settings.address, settings, kEspModelWithoutEthernet));
}

TEST_F(EspSettingsReviewTest, RendersTheMqttAndEmailDialogs) {
  esp.Start("", "--cloud-name plant-cloud");
  SeedController();
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerESP, false, "Esp");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  // The tree has to stand before points are published: BlockCord finds each block by bus name,
  // device address and block name, here "bus", 1 and "Setpoint".
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
  for (const char *block : {"Setpoint", "Flow", "Return"})
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(block)));
  comm->InsertDevice(device, -1);
  controller->SetPublishedPoints({BlockCord(*controller, "bus", 1, "Setpoint"), BlockCord(*controller, "bus", 1, "Flow"),
                                  BlockCord(*controller, "bus", 1, "Return")},
                                 false);
  MqttSettings mqtt;
  std::strcpy(mqtt.Broker, "broker.plant");
  std::strcpy(mqtt.UserName, "plant");
  // Also one of the fixture's secrets, so the MQTT dialog must not let it reach a log.
  std::strcpy(mqtt.Password, "mqtt-secret-3");
  controller->SetMqttSettings(mqtt);

  harness.answer(kEspMqttSettingsDialogId, [&](Form &f) {
    Render(f, "esp32settings_621_mqtt");
    EXPECT_EQ(harness.text(f, kMqttBrokerEdit), "broker.plant");
    // The test sets no port, so this is the default: 1883, the standard port for MQTT without TLS.
    EXPECT_EQ(harness.text(f, kMqttPortEdit), "1883");
    EXPECT_EQ(harness.text(f, kMqttTopicEdit), "plant-cloud");
    // Counts the three points published above: Setpoint, Flow and Return.
    EXPECT_EQ(harness.text(f, kMqttPointCount), "3 Points");
    EXPECT_FALSE(harness.enabled(f, kMqttApplyButton));
    EXPECT_TRUE(harness.enabled(f, kMqttPointsButton));
    harness.press(f, 2);
  });
  EXPECT_FALSE(RunEspMqttSettingsDlg(&owner, *esp.rt, *controller));

  harness.answer(kEspEmailSettingsDialogId, [&](Form &f) {
    Render(f, "esp32settings_107_email");
    // Both addresses were stored by SeedController, so the dialog has to fetch them through the
    // run time to show them.
    EXPECT_EQ(harness.text(f, kEmailAdminEdit), "admin@plant.example");
    EXPECT_EQ(harness.text(f, kEmailUserEdit), "user@plant.example");
    EXPECT_EQ(harness.text(f, kEmailAdminToken), "%ADMIN_EMAIL");
    EXPECT_EQ(harness.text(f, kEmailUserToken), "%USER_EMAIL");
    EXPECT_TRUE(harness.enabled(f, kEmailSyncClockButton));
    harness.press(f, 2);
  });
  EXPECT_FALSE(RunEspEmailSettingsDlg(&owner, *esp.rt));
}

} // namespace
