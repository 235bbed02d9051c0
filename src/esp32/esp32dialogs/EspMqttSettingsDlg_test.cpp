// The MQTT publish settings dialog: the cloud name read first from the
// stand-in controller, the fields and their limits, the point picker hook,
// and what reaches the controller's definition on Apply and on Cancel.
#include "esp32dialogs/EspMqttSettingsDlg.h"

#include "esp32dialogs/EspSettingsFake_test.h"
#include "esp32dialogs/EspSettingsFixture_test.h"
#include "project/ControllerFixtures_test.h"

#include <QLineEdit>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using controllerfixtures::BlockCord;

/// A controller whose device "Room" at 1 on "bus" has three blocks, with
/// two of them published.
RefHolder<ControllerDef> PublishingController() {
  RefHolder<ControllerDef> controller = CreateControllerDef(kControllerESP, false, "Esp");
  RefHolder<CommDef> comm = CreateCommDef(0, false, "bus");
  controller->InsertComm(comm, -1);
  RefHolder<DeviceDef> device = CreateDeviceDef(kModelRerov5A, "Room", 1, 0);
  for (const char *block : {"Setpoint", "Flow", "Return"})
    device->AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef(block)));
  comm->InsertDevice(device, -1);
  // "Return" stays unpublished, so the picker test can hand it back as a list that differs from
  // the stored one.
  controller->SetPublishedPoints(
      {BlockCord(*controller, "bus", 1, "Setpoint"), BlockCord(*controller, "bus", 1, "Flow")}, false);
  MqttSettings mqtt;
  std::strcpy(mqtt.Broker, "broker.plant");
  std::strcpy(mqtt.UserName, "user");
  std::strcpy(mqtt.Password, "mqtt-secret-3");
  // Three spaces count as blank yet are not empty, so a test can tell a topic kept as it was from
  // one cleared or overwritten by the cloud name. Port is left at its default, shown as 1883 on
  // opening.
  std::strcpy(mqtt.BaseTopic, "   ");
  controller->SetMqttSettings(mqtt);
  return controller;
}

// Compares the raw bytes of the whole record, including those after each text's terminator, so it
// suits checking that a record was left untouched rather than that two texts read alike.
bool SameSettings(const MqttSettings &a, const MqttSettings &b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Keeps the order of the points, so comparing the result with an expected list checks order as
// well as names.
std::vector<std::string> Blocks(const CordList &points) {
  std::vector<std::string> names;
  for (const Cord &point : points)
    names.push_back(point.GetBlockName());
  return names;
}

class EspMqttSettingsTest : public EspSettingsTest {
protected:
  void SetUp() override {
    SKIP_WITHOUT_FAKE_ESP32();
    controller = PublishingController();
    ASSERT_EQ(controller->GetPublishedPoints().size(), 2u);
  }
  void TearDown() override {
    // The picker is shared by the whole process, and a test's lambda refers to its own locals; it
    // has to go before another test could call it.
    SetRecListPicker(nullptr);
    EspSettingsTest::TearDown();
  }

  /// Opens the dialog, runs action in it and closes it with Cancel unless
  /// the action did; the runner's answer.
  bool Open(const std::function<void(Form &)> &action) {
    // Queued before the run, which blocks until the dialog closes. The isopen check avoids
    // pressing Cancel on a dialog that a successful Apply has already closed.
    harness.answer(kEspMqttSettingsDialogId, [&](Form &f) {
      action(f);
      if (f.isopen())
        harness.press(f, 2);
    });
    return RunEspMqttSettingsDlg(&owner, *esp.rt, *controller);
  }

  EspSettingsFake esp;
  RefHolder<ControllerDef> controller;
};

TEST_F(EspMqttSettingsTest, CloudNameFailureOpensNothing) {
  // The script names the request in decimal and Requests takes the same number in hexadecimal:
  // 1026 is 0x402.
  esp.Start(R"({"1026": [{"kind": "error", "text": "cloud name unknown"}]})");
  ExpectError("Error", "GET_CLOUDNAME:RspErr(cloud name unknown)");
  const MqttSettings before = controller->GetMqttSettings();
  // Calls the runner directly instead of through Open, as no settings dialog appears to take a
  // queued answer.
  EXPECT_FALSE(RunEspMqttSettingsDlg(&owner, *esp.rt, *controller));
  EXPECT_TRUE(SameSettings(before, controller->GetMqttSettings()));
  EXPECT_EQ(esp.Requests(0x402).size(), 1u);
}

TEST_F(EspMqttSettingsTest, OpeningShowsTheSettingsAndTheCloudNameForABlankTopic) {
  esp.Start("", "--cloud-name plant-cloud");
  const MqttSettings before = controller->GetMqttSettings();
  EXPECT_FALSE(Open([&](Form &f) {
    EXPECT_EQ(Caption(f), "Mqtt Settings");
    EXPECT_EQ(harness.text(f, kMqttBrokerEdit), "broker.plant");
    EXPECT_EQ(harness.text(f, kMqttPortEdit), "1883");
    EXPECT_EQ(harness.text(f, kMqttUserEdit), "user");
    auto *password = qobject_cast<QLineEdit *>(harness.widget(f, kMqttPasswordEdit));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    EXPECT_EQ(harness.text(f, kMqttTopicEdit), "plant-cloud");
    EXPECT_EQ(harness.text(f, kMqttPointCount), "2 Points");
    EXPECT_FALSE(harness.enabled(f, kMqttApplyButton));
    // One typed character is enough to enable Apply; the dialog is then cancelled, which shows
    // that the edit stayed in the dialog's copy.
    ASSERT_TRUE(harness.type(f, kMqttUserEdit, "x"));
    EXPECT_TRUE(harness.enabled(f, kMqttApplyButton));
  }));
  EXPECT_TRUE(SameSettings(before, controller->GetMqttSettings())) << "Cancel changes nothing";

  // Applied, the shown cloud name is not stored as the topic.
  EXPECT_TRUE(Open([&](Form &f) {
    // Four backspaces remove "1883" before the new port is typed.
    ASSERT_TRUE(harness.type(f, kMqttPortEdit, "\b\b\b\b8883"));
    ASSERT_TRUE(harness.press(f, kMqttApplyButton));
  }));
  const MqttSettings after = controller->GetMqttSettings();
  EXPECT_EQ(after.Port, 8883);
  // The topic edit showed "plant-cloud" but was not typed in, so the three spaces come back
  // unchanged.
  EXPECT_STREQ(after.BaseTopic, "   ");
  EXPECT_STREQ(after.Password, "mqtt-secret-3");
  EXPECT_EQ(controller->GetPublishedPoints().size(), 2u);
}

TEST_F(EspMqttSettingsTest, FieldsKeepSixtyThreeCharactersAndBrokerIsMandatory) {
  esp.Start();
  EXPECT_TRUE(Open([&](Form &f) {
    // Seventy characters are typed to run past the limit, and 63 are stored. The backspaces first
    // clear the cloud name shown for the blank topic.
    ASSERT_TRUE(harness.type(f, kMqttTopicEdit, std::string(20, '\b') + std::string(70, 't')));
    // Typed after the existing text: "user" takes 4 of the 63 places, leaving 59 for the u's.
    ASSERT_TRUE(harness.type(f, kMqttUserEdit, std::string(70, 'u')));
    // Twenty backspaces more than cover the 12 characters of "broker.plant". A comma between
    // spaces is still blank to the dialog, so Apply must refuse it.
    ASSERT_TRUE(harness.type(f, kMqttBrokerEdit, std::string(20, '\b') + " , "));
    ExpectError("Error", "Broker is a mandatory field");
    ASSERT_TRUE(harness.press(f, kMqttApplyButton));
    ASSERT_TRUE(f.isopen());
    // Three backspaces remove " , ". The second Apply then stores the topic and user typed before
    // the refusal, showing that the error lost no edits.
    ASSERT_TRUE(harness.type(f, kMqttBrokerEdit, "\b\b\bmqtt.plant"));
    ASSERT_TRUE(harness.press(f, kMqttApplyButton));
  }));
  const MqttSettings after = controller->GetMqttSettings();
  EXPECT_EQ(std::string(after.BaseTopic), std::string(63, 't'));
  EXPECT_EQ(std::string(after.UserName), "user" + std::string(59, 'u'));
  EXPECT_STREQ(after.Broker, "mqtt.plant");
}

TEST_F(EspMqttSettingsTest, PickerStartsFromTheDefinitionsPoints) {
  esp.Start("", "--cloud-name plant-cloud");
  // Without a picker "..." says so and changes nothing.
  ASSERT_FALSE(HaveRecListPicker());
  EXPECT_FALSE(Open([&](Form &f) {
    harness.answer(kErrorDialogId, [&](Form &box) {
      EXPECT_EQ(Caption(box), "Error");
      EXPECT_NE(harness.text(box, kPromptMessage).find("picker is not available"), std::string::npos);
      harness.press(box, kPromptAffirm);
    });
    ASSERT_TRUE(harness.press(f, kMqttPointsButton));
    EXPECT_EQ(harness.text(f, kMqttPointCount), "2 Points");
    EXPECT_FALSE(harness.enabled(f, kMqttApplyButton));
  }));

  struct Call {
    std::vector<std::string> points;
    int32_t flag;
    std::string text;
  };
  std::vector<Call> calls;
  bool confirm = false;
  // Records the list as received, then overwrites it whether or not it will confirm. With confirm
  // false this shows that the dialog drops a changed list, not merely an unchanged one. The lambda
  // holds confirm by reference, so setting it later changes the installed picker's answer.
  SetRecListPicker([&](Form &parent, ControllerDef &def, CordList &points, int32_t flag, const char *text) {
    EXPECT_EQ(parent.intl()->window()->windowTitle(), "Mqtt Settings");
    EXPECT_EQ(&def, controller.get());
    calls.push_back({Blocks(points), flag, text});
    points = {BlockCord(*controller, "bus", 1, "Return")};
    return confirm;
  });
  ASSERT_TRUE(HaveRecListPicker());

  // Not confirmed: nothing changes.
  EXPECT_FALSE(Open([&](Form &f) {
    ASSERT_TRUE(harness.press(f, kMqttPointsButton));
    EXPECT_EQ(harness.text(f, kMqttPointCount), "2 Points");
    EXPECT_FALSE(harness.enabled(f, kMqttApplyButton));
  }));
  // Confirmed twice: each run starts again from the definition's list.
  confirm = true;
  EXPECT_TRUE(Open([&](Form &f) {
    ASSERT_TRUE(harness.press(f, kMqttPointsButton));
    EXPECT_EQ(harness.text(f, kMqttPointCount), "1 Points");
    EXPECT_TRUE(harness.enabled(f, kMqttApplyButton));
    ASSERT_TRUE(harness.type(f, kMqttTopicEdit, std::string(20, '\b') + "site"));
    // By now the dialog already holds the picked "Return" and the typed topic "site", neither
    // applied. This second press tells apart what the picker takes from the definition and what it
    // takes from the dialog.
    ASSERT_TRUE(harness.press(f, kMqttPointsButton));
    ASSERT_TRUE(harness.press(f, kMqttApplyButton));
  }));
  // One call from the cancelled run and two from the confirmed one, so calls[1] and calls[2] are
  // the two presses before Apply.
  ASSERT_EQ(calls.size(), 3u);
  const std::vector<std::string> stored = {"Setpoint", "Flow"};
  EXPECT_EQ(calls[1].points, stored);
  EXPECT_EQ(calls[1].flag, kRecListTopicMode);
  EXPECT_EQ(calls[1].text, "plant-cloud");
  EXPECT_EQ(calls[2].points, stored) << "the definition still held its list";
  // The topic base follows the unsaved edit, although the points in the same call still come from
  // the definition.
  EXPECT_EQ(calls[2].text, "site");
  // Apply stores the last picked list in place of "Setpoint" and "Flow".
  EXPECT_EQ(Blocks(controller->GetPublishedPoints()), std::vector<std::string>{"Return"});
  EXPECT_STREQ(controller->GetMqttSettings().BaseTopic, "site");
}

} // namespace
