// The e-mail settings dialog against the stand-in controller: the addresses
// read on opening and sent on OK, the clock set from this computer's UTC
// time, and the run time's failures.
#include "esp32dialogs/EspEmailSettingsDlg.h"

#include "base/FileTime.h"
#include "esp32dialogs/EspSettingsFake_test.h"
#include "esp32dialogs/EspSettingsFixture_test.h"

#include <cstdlib>
#include <functional>
#include <string>

namespace {

class EspEmailSettingsTest : public EspSettingsTest {
protected:
  void SetUp() override { SKIP_WITHOUT_FAKE_ESP32(); }

  bool Open(const std::function<void(Form &)> &action) {
    harness.answer(kEspEmailSettingsDialogId, [&](Form &f) {
      action(f);
      if (f.isopen())
        harness.press(f, 2);
    });
    return RunEspEmailSettingsDlg(&owner, *esp.rt);
  }
  /// The error box next, with the run time's text somewhere in its text.
  void ExpectRunTimeError(const std::string &text) {
    harness.answer(kErrorDialogId, [this, text](Form &box) {
      EXPECT_EQ(Caption(box), "Error");
      EXPECT_NE(harness.text(box, kPromptMessage).find(text), std::string::npos) << harness.text(box, kPromptMessage);
      harness.press(box, kPromptAffirm);
    });
  }

  EspSettingsFake esp;
};

TEST_F(EspEmailSettingsTest, ShowsAndSendsTheAddresses) {
  esp.Start();
  const char *error = nullptr;
  ASSERT_TRUE(esp.rt->SetEmailSettings("admin@plant.example", "user@plant.example", &error)) << error;
  EXPECT_FALSE(Open([&](Form &f) {
    EXPECT_EQ(Caption(f), "Email Settings");
    EXPECT_EQ(harness.text(f, kEmailAdminEdit), "admin@plant.example");
    EXPECT_EQ(harness.text(f, kEmailUserEdit), "user@plant.example");
    EXPECT_EQ(harness.text(f, kEmailAdminToken), "%ADMIN_EMAIL");
    EXPECT_EQ(harness.text(f, kEmailUserToken), "%USER_EMAIL");
    EXPECT_TRUE(harness.press(f, kEmailHelpButton)) << "the help button does nothing";
    ASSERT_TRUE(harness.type(f, kEmailUserEdit, "x"));
  }));
  EXPECT_EQ(esp.Requests(0x117).size(), 1u) << "Cancel sends nothing";

  EXPECT_TRUE(Open([&](Form &f) {
    ASSERT_TRUE(harness.type(f, kEmailUserEdit, std::string(18, '\b') + "ops@plant.example"));
    ASSERT_TRUE(harness.press(f, kEmailOkButton));
    EXPECT_FALSE(f.isopen());
  }));
  char admin[256] = {}, user[256] = {};
  ASSERT_TRUE(esp.rt->GetEmailSettings(admin, user, sizeof admin, &error)) << error;
  EXPECT_STREQ(admin, "admin@plant.example");
  EXPECT_STREQ(user, "ops@plant.example");
}

TEST_F(EspEmailSettingsTest, FailuresShowTheRunTimesText) {
  // Reading fails: both addresses are cleared and the dialog opens all the
  // same; sending fails once: the dialog stays open, then succeeds.
  esp.Start(R"({"280": [{"kind": "error", "text": "mail store busy"}],
                "279": [{"kind": "error", "text": "mail store full"}]})");
  ExpectRunTimeError("mail store busy");
  EXPECT_TRUE(Open([&](Form &f) {
    EXPECT_EQ(harness.text(f, kEmailAdminEdit), "");
    EXPECT_EQ(harness.text(f, kEmailUserEdit), "");
    ASSERT_TRUE(harness.type(f, kEmailAdminEdit, "boss@plant.example"));
    ExpectRunTimeError("mail store full");
    ASSERT_TRUE(harness.press(f, kEmailOkButton));
    ASSERT_TRUE(f.isopen());
    ASSERT_TRUE(harness.press(f, kEmailOkButton));
  }));
  EXPECT_EQ(esp.Requests(0x117).size(), 2u);
}

TEST_F(EspEmailSettingsTest, SyncClockSendsThisComputersUtcTime) {
  esp.Start(R"({"261": ["normal", {"kind": "error", "text": "clock chip fault"}]})");
  Open([&](Form &f) {
    const FILETIME before = UtcFileTimeNow();
    ASSERT_TRUE(harness.press(f, kEmailSyncClockButton)); // no box on success
    const FILETIME after = UtcFileTimeNow();
    const std::vector<std::string> sent = esp.Requests(0x105);
    ASSERT_EQ(sent.size(), 1u);
    // The request carries the FILETIME, little-endian, as its raw bytes.
    const size_t at = sent[0].find("\"raw\": \"");
    ASSERT_NE(at, std::string::npos);
    const std::string hex = sent[0].substr(at + 8, 16);
    FILETIME stamp = 0;
    for (int i = 7; i >= 0; --i)
      stamp = stamp << 8 | std::strtoull(hex.substr(static_cast<size_t>(i) * 2, 2).c_str(), nullptr, 16);
    // SYSTEMTIME carries milliseconds: the stamp lies within the press.
    EXPECT_GE(stamp + 10000, before);
    EXPECT_LE(stamp, after);
    EXPECT_LT(FileTimeDiffSeconds(before, stamp), 5.0);

    ExpectRunTimeError("clock chip fault");
    ASSERT_TRUE(harness.press(f, kEmailSyncClockButton));
    EXPECT_TRUE(f.isopen());
  });
  EXPECT_EQ(esp.Requests(0x105).size(), 2u);
}

} // namespace
