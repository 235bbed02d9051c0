// The fixture of the ESP32 settings dialog tests: the dialog fixture with
// the application log captured, so that every test can check that none of
// the passwords it handled reached a log line.
#pragma once

#include "base/CapturedAppLog_test.h"
#include "esp32dialogs/EspDialogsFixture_test.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"

#include <QWidget>

#include <string>
#include <vector>

class EspSettingsTest : public EspDialogsTest {
protected:
  void TearDown() override {
    for (const std::string &line : log.Log().Lines())
      for (const std::string &secret : secrets)
        EXPECT_EQ(line.find(secret), std::string::npos) << "a password in the log: " << line;
    EspDialogsTest::TearDown();
  }

  /// Expects the error box next: its caption and text, closed with OK.
  void ExpectError(const std::string &caption, const std::string &text) {
    harness.answer(kErrorDialogId, [this, caption, text](Form &box) {
      EXPECT_EQ(Caption(box), caption);
      EXPECT_EQ(harness.text(box, kPromptMessage), text);
      harness.press(box, kPromptAffirm);
    });
  }

  static std::string Caption(Form &f) { return f.intl()->window()->windowTitle().toStdString(); }

  /// The passwords the test hands the dialogs; none may be logged.
  std::vector<std::string> secrets = {"dev-secret-1", "wifi-secret-2", "mqtt-secret-3"};
  ScopedCapturedLog log;
};
