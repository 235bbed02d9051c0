// The fixture of the ESP32 settings dialog tests: the dialog fixture with
// the application log and every object's log records captured, so that
// every test can check that none of the passwords it handled reached a log
// line.
#pragma once

#include "base/CapturedAppLog_test.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "esp32dialogs/EspDialogsFixture_test.h"
#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"

#include <QWidget>

#include <mutex>
#include <string>
#include <vector>

/// Takes every log record of every object while it lives.
class CapturedLogRecords final : public ApplicationMsgMgr {
public:
  CapturedLogRecords() : previous_(SetApplicationMsgMgr(this)) {}
  ~CapturedLogRecords() { SetApplicationMsgMgr(previous_); }
  CapturedLogRecords(const CapturedLogRecords &) = delete;
  CapturedLogRecords &operator=(const CapturedLogRecords &) = delete;

  bool Accept(uint32_t, const char *) override { return true; }
  void Post(LogRecord *record) override {
    std::lock_guard<std::mutex> hold(mutex_);
    lines_.push_back(std::string(record->category) + " " + record->text);
  }
  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(mutex_);
    return lines_;
  }

private:
  ApplicationMsgMgr *previous_;
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

class EspSettingsTest : public EspDialogsTest {
protected:
  void TearDown() override {
    std::vector<std::string> lines = log.Log().Lines();
    for (const std::string &line : records.Lines())
      lines.push_back(line);
    for (const std::string &line : lines)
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
  CapturedLogRecords records;
};
