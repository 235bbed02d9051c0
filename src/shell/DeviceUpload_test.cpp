#include "shell/DeviceUpload.h"

#include "forms/Form.h"
#include "forms/FormHarness.h"
#include "forms/Formintl.h"
#include "forms/ProgressDialogs.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

namespace {

using uploads::RecordingMainService;
using uploads::ScriptedUploadRT;

StatusResult Fails(int32_t code, const char *text) { return StatusResult(code, text); }

class DeviceUploadTest : public ::testing::Test {
protected:
  DeviceUploadTest() {
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    projecttree::AddPlant(*project);
    radio = project->GetCommByCord(projecttree::CordOf("Plant", "radio"));
  }
  ~DeviceUploadTest() override {
    SetRetryAfterResyncHook(nullptr);
    EXPECT_EQ(harness.failures(), std::vector<std::string>{});
    EXPECT_EQ(harness.pending(), 0u);
  }
  DeviceDef &Room() { return *radio->FindDevice(10); }

  projecttree::ScopedProject project;
  CommDef *radio = nullptr;
  FormHarness harness;
};

struct PrecheckCase {
  const char *what;
  /// Sets the run time and the device up.
  std::function<void(ScriptedUploadRT &, DeviceDef &)> arrange;
  const char *knownPassword;
  bool ok;
  std::string error;
  std::vector<std::string> calls;
};

TEST_F(DeviceUploadTest, PrechecksRunInOrderAndTheFirstFailingStepEndsThePipeline) {
  const std::vector<std::string> allCalls = {"DevGetStatus 10", "DevGetPreconfig 10", "CommScanIdent 10"};
  const std::vector<PrecheckCase> cases = {
      {"every step passes", [](ScriptedUploadRT &, DeviceDef &) {}, "", true, "", allCalls},
      {"101015 synchronises the device",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTDeviceNotInSync, "out of step"); };
       },
       "", true, "", {"DevGetStatus 10", "DevSyncDef 10", "DevGetPreconfig 10", "CommScanIdent 10"}},
      {"101013 is not acted on",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTNotInSync, "controller"); };
       },
       "", true, "", allCalls},
      {"another status failure is no failure here",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTNoDevice, "none"); };
       },
       "", true, "", allCalls},
      {"a failed device synchronisation",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTDeviceNotInSync, ""); };
         rt.script["DevSyncDef"] = [](int) { return Fails(kRTDeviceError, "bus down"); };
       },
       "", false, "Error bus down", {"DevGetStatus 10", "DevSyncDef 10"}},
      {"the pre-configuration read fails",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["DevGetPreconfig"] = [](int) { return Fails(kRTDeviceError, "no reply"); };
       },
       "", false, "no reply", {"DevGetStatus 10", "DevGetPreconfig 10"}},
      {"a blank device password passes", [](ScriptedUploadRT &rt, DeviceDef &) { rt.devicePassword = ""; }, "x",
       true, "", allCalls},
      {"a password of blanks passes", [](ScriptedUploadRT &rt, DeviceDef &) { rt.devicePassword = "   "; }, "x",
       true, "", allCalls},
      {"the known password passes",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         rt.devicePassword = "s3cret";
         d.SetPassword("other");
       },
       "s3cret", true, "", allCalls},
      {"the defined password passes with none known",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         rt.devicePassword = "s3cret";
         d.SetPassword("s3cret");
       },
       "", true, "", allCalls},
      {"a password compared exactly",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         rt.devicePassword = "s3cret";
         d.SetPassword("S3CRET");
       },
       "s3cret ", false, "Device is password protected.", {"DevGetStatus 10", "DevGetPreconfig 10"}},
      {"the identity scan fails",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         rt.script["CommScanIdent"] = [](int) { return Fails(kRTDeviceError, "timeout"); };
       },
       "", false, "Error timeout", allCalls},
      {"another model on the wire",
       [](ScriptedUploadRT &rt, DeviceDef &) { rt.identCode = IdentFromDeviceType(6); }, "", false,
       "Device HW model miss-match", allCalls},
  };
  for (const PrecheckCase &c : cases) {
    ScriptedUploadRT rt;
    DeviceDef &room = Room();
    room.SetPassword("");
    c.arrange(rt, room);
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    char error[kUploadErrorTextSize] = "stale";
    EXPECT_EQ(RunUploadPrechecks(rt, room, c.knownPassword, "newpw", image, record, error, sizeof error), c.ok)
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(rt.Calls(), c.calls) << c.what;
    if (c.ok) {
      ASSERT_TRUE(image) << c.what;
      EXPECT_TRUE(uploads::HasPasswordField(image->Data(), image->Size(), "newpw")) << c.what;
      EXPECT_EQ(record.firmwareVersion, 14) << c.what;
    }
    EXPECT_EQ(std::string(error).find("s3cret"), std::string::npos) << c.what << ": no password in a text";
  }
}

TEST_F(DeviceUploadTest, ModelMappingLetsOnlyTheDefinitionSideCountAsItsTwin) {
  struct Case {
    int32_t defined, onWire;
    bool ok;
  } cases[] = {
      {12, 8, true},  {8, 12, false}, {11, 6, true},  {6, 11, false},
      {29, 28, true}, {3, 3, true},   {12, 3, false}, {3, 8, false},
  };
  int32_t address = 40;
  for (const Case &c : cases) {
    DeviceDef *device = projecttree::AddDevice(*radio, c.defined, "Dev", address++);
    ScriptedUploadRT rt;
    rt.identCode = IdentFromDeviceType(c.onWire);
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    char error[kUploadErrorTextSize];
    const bool ok = RunUploadPrechecks(rt, *device, "", "", image, record, error, sizeof error);
    // Models that compile to nothing fail later; only the model step counts here.
    EXPECT_EQ(std::string(error) != "Device HW model miss-match", c.ok) << c.defined << " over " << c.onWire;
    if (!c.ok)
      EXPECT_FALSE(ok);
  }
}

TEST_F(DeviceUploadTest, AnUnsupportedVersionNamesTheVersionByteReadFromTheDevice) {
  DeviceDef &ahu = *project->GetDeviceByCord(projecttree::CordOf("Plant", "bus", 5));
  ScriptedUploadRT rt;
  rt.identCode = IdentFromDeviceType(ahu.GetModelType());
  rt.version = 200;
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize];
  EXPECT_FALSE(RunUploadPrechecks(rt, ahu, "", "", image, record, error, sizeof error));
  EXPECT_STREQ(error, "HW Device AHU1(05) version(200) not supported.");
  EXPECT_FALSE(image);
}

TEST_F(DeviceUploadTest, TextsAreCutToTheBuffer) {
  const std::string longText(255, 'x');
  ScriptedUploadRT rt;
  rt.script["CommScanIdent"] = [&](int) { return Fails(kRTDeviceError, longText.c_str()); };
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize + 8];
  std::memset(error, '#', sizeof error);
  EXPECT_FALSE(RunUploadPrechecks(rt, Room(), "", "", image, record, error, kUploadErrorTextSize));
  EXPECT_EQ(std::string(error), ("Error " + longText).substr(0, 255));
  EXPECT_EQ(error[kUploadErrorTextSize], '#') << "nothing written past the buffer";
}

TEST_F(DeviceUploadTest, OutOfStepAnswersAreRepeatedWhileTheMainWindowResynchronises) {
  std::vector<int32_t> asked;
  SetRetryAfterResyncHook([&](const Cord &cord, ControllerRT &, const StatusResult &status) {
    EXPECT_EQ(cord.GetDevAddr(), 10);
    asked.push_back(status.code);
    return status.code >= kRTNotInSync && status.code <= kRTDeviceOutOfSync;
  });
  ScriptedUploadRT rt;
  rt.script["DevGetPreconfig"] = [](int call) {
    return call == 1 ? Fails(kRTDeviceOutOfSync, "program") : kResultOK;
  };
  rt.script["CommScanIdent"] = [](int call) { return call == 1 ? Fails(kRTCommNotInSync, "comm") : kResultOK; };
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize];
  EXPECT_TRUE(RunUploadPrechecks(rt, Room(), "", "", image, record, error, sizeof error)) << error;
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "DevGetPreconfig 10",
                                                   "CommScanIdent 10", "CommScanIdent 10"}));
  EXPECT_EQ(asked, (std::vector<int32_t>{kRTDeviceOutOfSync, kRTOK, kRTCommNotInSync, kRTOK}));
}

TEST_F(DeviceUploadTest, TheFormIsCentredStartsAndAFinishedUploadSynchronisesTheParent) {
  RecordingMainService main;
  ScriptedUploadRT rt;
  rt.onUpload = nullptr; // the test reports
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Uploading program to Room(10) ...");
    EXPECT_EQ(harness.text(f, kProgressStatusText), "Starting upload...");
    EXPECT_EQ(f.left(0), 401 - f.width(0) / 2);
    EXPECT_EQ(f.top(0), 301 - f.height(0) / 2);
    ASSERT_NE(rt.monitor, nullptr);
    rt.monitor->Progress(3, 4);
    rt.monitor->Done();
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(UploadProgramWithPrechecks(nullptr, 401, 301, rt, Room(), "", "pw"));
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
  EXPECT_TRUE(uploads::HasPasswordField(rt.uploaded.data(), static_cast<int32_t>(rt.uploaded.size()), "pw"));

  main.calls.clear();
  main.syncParentAnswer = false;
  rt.onUpload = [](AsyncProgressMonitor *m) { m->Done(); };
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  EXPECT_FALSE(UploadProgramWithPrechecks(nullptr, 0, 0, rt, Room(), "", "")) << "the parent's answer counts";
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
}

TEST_F(DeviceUploadTest, AFailureIsShownAloneAndTheFormWaitsToBeClosed) {
  struct Case {
    const char *what;
    std::function<void(ScriptedUploadRT &)> arrange;
    std::string shown;
  } cases[] = {
      {"a precheck",
       [](ScriptedUploadRT &rt) {
         rt.devicePassword = "s3cret";
       },
       "Device is password protected."},
      {"the upload start",
       [](ScriptedUploadRT &rt) {
         rt.script["DevInitUpload"] = [](int) { return Fails(kRTJobRunning, "An upload runs already"); };
       },
       "An upload runs already"},
      {"the upload job",
       [](ScriptedUploadRT &rt) {
         rt.onUpload = [](AsyncProgressMonitor *m) { m->Error("Page lost", 0, 0); };
       },
       "Page lost"},
  };
  for (const Case &c : cases) {
    RecordingMainService main;
    ScriptedUploadRT rt;
    c.arrange(rt);
    harness.answer(kProgressDialogId, [&](Form &f) {
      ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }))
          << c.what;
      EXPECT_EQ(harness.text(f, kProgressErrorText), c.shown) << c.what;
      EXPECT_FALSE(harness.visible(f, kProgressStatusText)) << c.what;
      EXPECT_TRUE(f.isopen()) << c.what << ": waits for the user";
      EXPECT_TRUE(harness.press(f, kProgressCloseButton)) << c.what;
    });
    EXPECT_FALSE(UploadProgramWithPrechecks(nullptr, 300, 300, rt, Room(), "", "")) << c.what;
    EXPECT_EQ(main.calls, std::vector<std::string>{}) << c.what << ": no parent synchronisation";
  }
}

} // namespace
