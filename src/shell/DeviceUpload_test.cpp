/*
 * Runs the upload pipeline against a scripted run time and checks the requests it makes, its
 * failure texts, the bytes of the image and the forms it shows. The fixture makes a project with a
 * device at address 10, and most of the tests take that device, script some answers and compare
 * the recorded calls with a list. A form blocks the call that opens it, so its answer is queued
 * with the harness before that call. The resynchronisation hook and the image builder are
 * process-wide, so the fixture takes both out again after a test.
 */
#include "shell/DeviceUpload.h"

#include "compiler/CompileDeviceProgram.h"
#include "compiler/KelvarProg.h"
#include "compiler/qnProgParent.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarFake_test.h"
#include "esp32rt/ControllerRTESP.h"
#include "blocks/AVFncBlkDef.h"
#include "blocks/FXFncBlkDef.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/ControllerRTFactory.h"
#include "project/DeviceDef.h"
#include "project/ProjectMgr.h"
#include "project/RTResultCodes.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using uploads::RecordingMainService;
using uploads::ScriptedUploadRT;

StatusResult Fails(int32_t code, const char *text) { return StatusResult(code, text); }

class DeviceUploadTest : public ::testing::Test {
protected:
  // radio points into the project, so it is looked up only after AddPlant has put the comm there.
  DeviceUploadTest() {
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    projecttree::AddPlant(*project);
    radio = project->GetCommByCord(projecttree::CordOf("Plant", "radio"));
  }
  // The hook and the builder may hold references to locals of the test body, which are gone by
  // now, so both are cleared before the next test can call them. An answer still pending means
  // that an expected dialog did not open, and that fails the test too.
  ~DeviceUploadTest() override {
    SetRetryAfterResyncHook(nullptr);
    SetUploadImageBuilder(nullptr);
    EXPECT_EQ(harness.failures(), std::vector<std::string>{});
    EXPECT_EQ(harness.pending(), 0u);
  }
  // Looks the device up anew on each call and does not test for null. It is one object for the
  // whole test, so what one case sets on it, such as a password, is still there in the next.
  DeviceDef &Room() { return *radio->FindDevice(10); }

  projecttree::ScopedProject project;
  CommDef *radio = nullptr;
  FormHarness harness;
};

// One row for both the pipeline test and the off-thread test, which is what holds the two ways of
// making the prechecks to the same answers.
struct PrecheckCase {
  const char *what;
  /// Sets the run time and the device up.
  std::function<void(ScriptedUploadRT &, DeviceDef &)> arrange;
  const char *knownPassword;
  bool ok;
  // The exact text expected, empty on success.
  std::string error;
  // The requests in order, written as the method's name and the device address; the request that
  // fails is listed as well.
  std::vector<std::string> calls;
};

/// The prechecks' cases: each step passing and failing in turn.
std::vector<PrecheckCase> PrecheckCases() {
  const std::vector<std::string> allCalls = {"DevGetStatus 10", "DevGetPreconfig 10", "CommScanIdent 10"};
  const std::vector<PrecheckCase> cases = {
      {"every step passes", [](ScriptedUploadRT &, DeviceDef &) {}, "", true, "", allCalls},
      {"101015 synchronises the device",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         // A script's argument is the number of the call, counted from 1. It is ignored here, so
         // the status would answer out of step each time; the single DevGetStatus in the list
         // shows that the steps go on after DevSyncDef without asking the status again.
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTDeviceNotInSync, "out of step"); };
       },
       "", true, "", {"DevGetStatus 10", "DevSyncDef 10", "DevGetPreconfig 10", "CommScanIdent 10"}},
      {"101013 is not acted on",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         // At the status step only the device's own out-of-step code leads to DevSyncDef. The
         // controller's code passes like a good answer, and the list has no additional request.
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
         // The status answer has an empty text, so the "bus down" in the expected error can only
         // come from the DevSyncDef answer.
         rt.script["DevGetStatus"] = [](int) { return Fails(kRTDeviceNotInSync, ""); };
         rt.script["DevSyncDef"] = [](int) { return Fails(kRTDeviceError, "bus down"); };
       },
       "", false, "Error bus down", {"DevGetStatus 10", "DevSyncDef 10"}},
      {"the pre-configuration read fails",
       [](ScriptedUploadRT &rt, DeviceDef &) {
         // This step gives the run time's text bare, while the synchronisation and the identity
         // scan put "Error " before theirs.
         rt.script["DevGetPreconfig"] = [](int) { return Fails(kRTDeviceError, "no reply"); };
       },
       "", false, "no reply", {"DevGetStatus 10", "DevGetPreconfig 10"}},
      {"a blank device password passes", [](ScriptedUploadRT &rt, DeviceDef &) { rt.devicePassword = ""; }, "x",
       true, "", allCalls},
      {"a password of blanks passes", [](ScriptedUploadRT &rt, DeviceDef &) { rt.devicePassword = "   "; }, "x",
       true, "", allCalls},
      {"the known password passes",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         // The definition holds a wrong password here, so the case passes only through the
         // password handed in by the caller.
         rt.devicePassword = "s3cret";
         d.SetPassword("other");
       },
       "s3cret", true, "", allCalls},
      {"the defined password passes with none known",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         // An empty known password counts as none, and the one in the definition opens the device.
         rt.devicePassword = "s3cret";
         d.SetPassword("s3cret");
       },
       "", true, "", allCalls},
      {"a password compared exactly",
       [](ScriptedUploadRT &rt, DeviceDef &d) {
         // Neither candidate matches "s3cret": the known one has a trailing blank and the defined
         // one differs in case. A comparison that trimmed or ignored case would let the device
         // through. The refusal comes before the identity scan, so CommScanIdent is missing from
         // the list.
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
  return cases;
}

// The run time of a device's own controller: the comm's controller for a
// plain device, the controller that a device carries (an ESP32-family device
// on another controller's comm) for that device, whose prechecks then read
// that controller's cloud name.
TEST_F(DeviceUploadTest, TheRunTimeOfADeviceIsItsOwnControllers) {
  uploads::ScriptedRunTimes runTimes;
  // The device sits at address 12 of Plant's radio and brings a controller named Node, so two
  // controllers could claim it.
  RefHolder<DeviceDef> carried = CreateDeviceWithController(kModelMarloE, true, "Node", 12);
  radio->InsertDevice(carried, -1);
  project->RecreateControllerRT(projecttree::CordOf("Plant"));
  project->AddControllerRT(carried->GetOwnerController());
  ControllerRT *plant = project->GetControllerRT(projecttree::CordOf("Plant"));
  ControllerRT *node = project->GetControllerRT(projecttree::CordOf("Node"));
  ASSERT_NE(plant, nullptr);
  ASSERT_NE(node, nullptr);
  // If both controllers shared one run time, the table below would pass whatever
  // ControllerRTForCord chose.
  ASSERT_NE(plant, node);

  // The telling row is Plant, radio, 12: its path begins at Plant, yet the answer is Node's run
  // time. Address 10 on the same comm carries no controller and stays with Plant.
  const struct {
    const char *what;
    Cord cord;
    ControllerRT *expected;
  } cases[] = {
      {"a controller", projecttree::CordOf("Plant"), plant},
      {"a comm", projecttree::CordOf("Plant", "radio"), plant},
      {"a plain device", projecttree::CordOf("Plant", "radio", 10), plant},
      {"a device carrying its controller", projecttree::CordOf("Plant", "radio", 12), node},
      {"the carried controller", projecttree::CordOf("Node"), node},
  };
  for (const auto &c : cases)
    EXPECT_EQ(ControllerRTForCord(c.cord), c.expected) << c.what;
}

TEST_F(DeviceUploadTest, PrechecksRunInOrderAndTheFirstFailingStepEndsThePipeline) {
  for (const PrecheckCase &c : PrecheckCases()) {
    ScriptedUploadRT rt;
    DeviceDef &room = Room();
    // The device outlives the case, so a password set by the row before, such as "other", would
    // otherwise still be the defined one here.
    room.SetPassword("");
    c.arrange(rt, room);
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    // The old text must be gone after a success too: the expected error is then empty, not
    // "stale".
    char error[kUploadErrorTextSize] = "stale";
    EXPECT_EQ(RunUploadPrechecks(rt, room, c.knownPassword, "newpw", image, record, error, sizeof error), c.ok)
        << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    EXPECT_EQ(rt.Calls(), c.calls) << c.what;
    // On success the image already carries the new password, and the record has been filled from
    // the pre-configuration answer.
    if (c.ok) {
      ASSERT_TRUE(image) << c.what;
      EXPECT_TRUE(uploads::HasPasswordField(image->Data(), image->Size(), "newpw")) << c.what;
      EXPECT_EQ(record.firmwareVersion, 14) << c.what;
    }
    // Checked for the passing rows as well, since the device password must not turn up in the
    // buffer whichever way the case ends.
    EXPECT_EQ(std::string(error).find("s3cret"), std::string::npos) << c.what << ": no password in a text";
  }
}

/// Notes whether a request of the prechecks came on the thread that made
/// it, and whether DevSyncDef was given the project's own definition.
class ThreadNotingRT : public ScriptedUploadRT {
public:
  // Each override notes the thread first and then leaves the answer to the scripted run time, so
  // the scripts and the call list work as in the pipeline test.
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    Note();
    return ScriptedUploadRT::DevGetStatus(device, scanning);
  }
  StatusResult DevSyncDef(const Cord &device, DeviceDef &definition) override {
    Note();
    // Compares addresses, not contents: a copy with equal contents gives false. It also stays
    // false when DevSyncDef is not called, so it says something only for the rows that
    // synchronise.
    project = &definition == theProjectMgr->GetDeviceByCord(device);
    return ScriptedUploadRT::DevSyncDef(device, definition);
  }
  StatusResult DevGetPreconfig(const Cord &device, DevPreConfigInfo *info) override {
    Note();
    return ScriptedUploadRT::DevGetPreconfig(device, info);
  }
  StatusResult CommScanIdent(const Cord &device, int32_t address, DevIdentInfo *info) override {
    Note();
    return ScriptedUploadRT::CommScanIdent(device, address, info);
  }
  // Once set, the flag stays set, so a single request on the constructing thread is enough to fail
  // the case.
  void Note() { onGui = onGui || std::this_thread::get_id() == gui; }
  // Taken when the object is made, so the run time has to be constructed on the GUI thread for the
  // comparison to mean anything.
  const std::thread::id gui = std::this_thread::get_id();
  bool onGui = false;
  bool project = false;
};

// The prechecks' run-time steps made off the GUI thread give what the
// pipeline gives, case for case: the same requests in the same order, the
// same failure text; the definition sent is a copy.
TEST_F(DeviceUploadTest, ThePrechecksReadOffTheGuiThreadAnswerAsThePipelineDoes) {
  for (const PrecheckCase &c : PrecheckCases()) {
    ThreadNotingRT rt;
    DeviceDef &room = Room();
    room.SetPassword("");
    c.arrange(rt, room);
    UploadPrecheckReads reads(rt, room, c.knownPassword, "newpw");
    // Joining at once keeps the test thread out of the way while Read works. It also orders the
    // worker's writes before the checks below, which is why plain bools do in the run time.
    std::thread([&] { reads.Read(); }).join();
    EXPECT_FALSE(rt.onGui) << c.what;
    EXPECT_FALSE(rt.project) << c.what << ": a copy is sent";
    // This holds for the rows with an out-of-step status too: the status step deals with such an
    // answer itself and does not stop for the main window.
    EXPECT_FALSE(reads.OutOfStep()) << c.what;
    EXPECT_EQ(reads.Passed(), c.ok) << c.what;
    // Passed and Failed are exact opposites only because no row stops out of step; in that state
    // both are false.
    EXPECT_EQ(reads.Failed(), !c.ok) << c.what;
    EXPECT_EQ(reads.ErrorText(), c.error) << c.what;
    EXPECT_EQ(rt.Calls(), c.calls) << c.what;
    if (c.ok)
      EXPECT_EQ(reads.Record().firmwareVersion, 14) << c.what;
  }
}

// An out-of-step answer stops the reads at its step, for the main window
// to resynchronise on the GUI thread: the next read goes on with that step;
// a resynchronisation not made fails the step with the answer's text.
TEST_F(DeviceUploadTest, AnOutOfStepAnswerStopsThePrecheckReadsAtItsStep) {
  ScriptedUploadRT rt;
  // Fails on the first call and succeeds on the second, as if the main window had resynchronised
  // in between.
  rt.script["DevGetPreconfig"] = [](int call) { return call == 1 ? Fails(kRTCommNotInSync, "comm") : kResultOK; };
  rt.script["CommScanIdent"] = [](int) { return Fails(kRTNotInSync, "controller"); };
  UploadPrecheckReads reads(rt, Room(), "", "");
  reads.Read();
  EXPECT_TRUE(reads.OutOfStep());
  EXPECT_EQ(reads.Status().code, kRTCommNotInSync);
  // Out of step is a state of its own: the reads are neither done nor failed and wait for the
  // caller to choose between another Read and ResyncRefused.
  EXPECT_FALSE(reads.Passed() || reads.Failed());
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10"}));
  // Calling Read again stands for a successful resynchronisation. It repeats DevGetPreconfig but
  // not DevGetStatus, passes that step, and stops at the scan, which answers out of step.
  reads.Read();
  EXPECT_TRUE(reads.OutOfStep());
  EXPECT_EQ(reads.Status().code, kRTNotInSync);
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "DevGetPreconfig 10",
                                                   "CommScanIdent 10"}));
  // The refusal builds its text with the format kept from the step that stopped. That was the
  // scan, so "controller" becomes "Error controller"; the pre-configuration step's format would
  // have given the bare word.
  reads.ResyncRefused();
  EXPECT_FALSE(reads.OutOfStep());
  EXPECT_TRUE(reads.Failed());
  EXPECT_STREQ(reads.ErrorText(), "Error controller");
}

// After the reads, the upload form: their failure shown alone, or the
// image compiled with the new password, uploaded, and the parent brought up
// to date.
TEST_F(DeviceUploadTest, TheUploadAfterThePrecheckReadsShowsTheirFailureOrUploads) {
  RecordingMainService main;
  {
    ScriptedUploadRT rt;
    // With neither a known nor a defined password, the reads fail at the password step, before the
    // form exists.
    rt.devicePassword = "s3cret";
    UploadPrecheckReads reads(rt, Room(), "", "pw");
    reads.Read();
    // Queued first because FinishProgramUpload does not return while the failure is on show. The
    // answer has to press Close itself, or the call would keep waiting.
    harness.answer(kProgressDialogId, [&](Form &f) {
      ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
      EXPECT_EQ(harness.text(f, kProgressErrorText), "Device is password protected.");
      EXPECT_TRUE(harness.press(f, kProgressCloseButton));
    });
    EXPECT_FALSE(FinishProgramUpload(nullptr, 300, 300, reads));
    EXPECT_EQ(main.calls, std::vector<std::string>{});
  }
  // The reads keep a reference to the run time, so it is declared before them and destroyed after
  // them.
  ScriptedUploadRT rt;
  UploadPrecheckReads reads(rt, Room(), "", "pw");
  reads.Read();
  ASSERT_TRUE(reads.Passed());
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Uploading program to Room(10) ...");
    // Nothing is pressed here: after a finished upload the form closes on its own.
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(FinishProgramUpload(nullptr, 300, 300, reads));
  // Finishing adds DevInitUpload and repeats none of the requests that the reads have already
  // made.
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "CommScanIdent 10",
                                                   "DevInitUpload 10"}));
  EXPECT_TRUE(uploads::HasPasswordField(rt.uploaded.data(), static_cast<int32_t>(rt.uploaded.size()), "pw"));
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
}

TEST_F(DeviceUploadTest, ModelMappingLetsOnlyTheDefinitionSideCountAsItsTwin) {
  // The rows come in both directions to show that only the defined model is mapped. Defined 12
  // counts as 8 and accepts a device that reports 8, but defined 8 stays 8 and refuses a device
  // that reports 12. Defined 12 over 3 fails as well, since 8 is not 3.
  struct Case {
    int32_t defined, onWire;
    bool ok;
  } cases[] = {
      {12, 8, true},  {8, 12, false}, {11, 6, true},  {6, 11, false},
      {29, 28, true}, {3, 3, true},   {12, 3, false}, {3, 8, false},
  };
  // The added devices stay on the comm, so each case takes an address of its own, 40 to 47 for the
  // eight rows.
  int32_t address = 40;
  for (const Case &c : cases) {
    DeviceDef *device = projecttree::AddDevice(*radio, c.defined, "Dev", address++);
    ScriptedUploadRT rt;
    rt.identCode = IdentFromDeviceType(c.onWire);
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    // Left uninitialised on purpose of the contract: the pipeline terminates the text on success
    // and on failure, so it can be read below without looking at the result.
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
  // The scan has to agree with the device's model, or the pipeline would end at the model step and
  // never reach the compile step that this test is about.
  rt.identCode = IdentFromDeviceType(ahu.GetModelType());
  rt.version = 200;
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize];
  EXPECT_FALSE(RunUploadPrechecks(rt, ahu, "", "", image, record, error, sizeof error));
  // The address is written with two digits, 5 as 05, and the version is the byte the device
  // reported, not one from the definition.
  EXPECT_STREQ(error, "HW Device AHU1(05) version(200) not supported.");
  EXPECT_FALSE(image);
}

/// A compiled image whose resource usage is the one given.
class ImageOfUsage final : public qnHwProg {
public:
  // Takes ownership of inner, which must not be null, since the forwarding methods use it without
  // a test. The usage is copied, so the caller's record need not outlive the image.
  ImageOfUsage(qnHwProg *inner, const ResourceUsageRecord &usage) : inner_(inner), usage_(usage) {}
  const uint8_t *Data() const override { return inner_->Data(); }
  int32_t Size() const override { return inner_->Size(); }
  int32_t ModelType() const override { return inner_->ModelType(); }
  int32_t ImageVersion() const override { return inner_->ImageVersion(); }
  int32_t ProgramVersion() const override { return inner_->ProgramVersion(); }
  uint64_t ProgramId() const override { return inner_->ProgramId(); }
  const char *Password() const override { return inner_->Password(); }
  int32_t AnalogCount() const override { return inner_->AnalogCount(); }
  int32_t DigitalCount() const override { return inner_->DigitalCount(); }
  int32_t DataSize() const override { return inner_->DataSize(); }
  // The one answer that does not come from the inner image; the capacity step therefore sees
  // invented figures while the bytes are those of a real compile.
  void ResourceUsage(ResourceUsageRecord &usage) const override { usage = usage_; }
  // Goes to the inner image because Data returns the inner bytes; kept here, the password would
  // never show in them.
  void SetPassword(const char *text) override { inner_->SetPassword(text); }
  void PrintListing(FILE *file) const override { inner_->PrintListing(file); }
  void BlockInfo(uint16_t &dataIndex, uint16_t &dataBase, bool &digital, int32_t blockIndex) const override {
    inner_->BlockInfo(dataIndex, dataBase, digital, blockIndex);
  }

private:
  std::unique_ptr<qnHwProg> inner_;
  ResourceUsageRecord usage_;
};

TEST_F(DeviceUploadTest, AProgramAboveTheDevicesCapacityIsRefusedBeforeThePasswordGoesIn) {
  // Five shares of the device's capacities in percent, then the count.
  struct Case {
    // The limits are inclusive: shares of exactly 100 and a count of 5 pass, while 100.01 fails in
    // either of the first two shares. The count of 5.5 guards against a comparison in whole
    // numbers, which would cut it to 5 and let it pass.
    ResourceUsageRecord usage;
    bool ok;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0}, true},
      {{100, 100, 100, 100, 100, 5}, true},
      {{100.01f, 0, 0, 0, 0, 0}, false},
      {{0, 100.01f, 0, 0, 0, 0}, false},
      {{0, 0, 101, 0, 0, 0}, false},
      {{0, 0, 0, 100.5f, 0, 0}, false},
      {{0, 0, 0, 0, 250, 0}, false},
      {{0, 0, 0, 0, 0, 5.5f}, false},
      {{0, 0, 0, 0, 0, 6}, false},
  };
  for (const Case &c : cases) {
    const std::string what = std::to_string(c.usage.analogs) + " " + std::to_string(c.usage.digitals) + " " +
                             std::to_string(c.usage.program) + " " + std::to_string(c.usage.data) + " " +
                             std::to_string(c.usage.extra) + " " + std::to_string(c.usage.count);
    // The builder is set anew for each case because it takes that case's usage. The compiled image
    // goes straight into the wrapper, which deletes it.
    SetUploadImageBuilder([&](const char *projectName, DeviceDef &device, int32_t version, const char *cloudName) {
      return new ImageOfUsage(CompileDeviceProgram(projectName, &device, version, nullptr, cloudName, false),
                              c.usage);
    });
    ScriptedUploadRT rt;
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    char error[kUploadErrorTextSize] = "stale";
    EXPECT_EQ(RunUploadPrechecks(rt, Room(), "", "newpw", image, record, error, sizeof error), c.ok) << what;
    EXPECT_STREQ(error, c.ok ? "" : "Program exceeds device capacity.") << what;
    // A refused program is still handed back, unlike an unsupported version, which leaves image
    // empty. That lets the next check look into its bytes: without "newpw" in them, the refusal
    // came before the password was written.
    ASSERT_TRUE(image) << what;
    EXPECT_EQ(uploads::HasPasswordField(image->Data(), image->Size(), "newpw"), c.ok) << what;
  }
}

TEST_F(DeviceUploadTest, AnEsp32DeviceBuildsTheControllersCloudNameIntoItsImage) {
  SKIP_WITHOUT_PEER(HaveFakeEsp32Peer(), "python3-cryptography");
  ControllerDef &esp = *projecttree::AddModelController(*project);
  DeviceDef &own = *esp.GetComm(0)->FindDevice(20);
  // Collects the cloud name of each compile. An empty list afterwards means that the builder was
  // not called at all, which differs from a call with an empty name.
  std::vector<std::string> names;
  SetUploadImageBuilder([&](const char *projectName, DeviceDef &device, int32_t version, const char *cloudName) {
    names.push_back(cloudName);
    qnProgParentImpl parent(theProjectMgr);
    return CompileDeviceProgram(projectName, &device, version, &parent, cloudName, false);
  });
  // The stand-in identifies as the device's model and reports a
  // configuration version the image builder takes (little-endian u32).
  char version[9];
  // Two hex digits and six zeros fill eight characters, and the ninth is the terminator. A version
  // of 18, for instance, would give 12000000, which is 18 as a little-endian u32. The version has
  // to fit into one byte, or the text would be cut.
  std::snprintf(version, sizeof version, "%02x000000", static_cast<unsigned>(KelvarLayout::kNewestVersion));
  const std::string options = "--cloud-name plant-cloud --ident " +
                              std::to_string(IdentFromDeviceType(own.GetModelType())) + ",7 --script ";
  // A JSON member without its braces, so that a case can use it alone or add a second member after
  // a comma.
  const std::string configVersion =
      "\"" + std::to_string(kelvar::GET_KELVAR_CONFIG_VER) + "\": [{\"kind\": \"raw\", \"hex\": \"" + version + "\"}]";
  struct Case {
    const char *what;
    std::string script;
    bool ok;
    std::string error;
    std::vector<std::string> names;
  } cases[] = {
      {"the controller names its cloud", "{" + configVersion + "}", true, "", {"plant-cloud"}},
      {"the name cannot be read",
       "{" + configVersion + ", \"" + std::to_string(kelvar::GET_CLOUDNAME) +
           "\": [{\"kind\": \"error\", \"text\": \"no cloud here\"}]}",
       false, "no cloud here", {}},
  };
  for (const Case &c : cases) {
    names.clear();
    // The script is put in single quotes because the JSON is full of double quotes.
    FakeEsp32 fake(options + "'" + c.script + "'");
    ASSERT_NE(fake.Port(), 0) << c.what;
    ControllerRTESP rt("127.0.0.1", fake.Port(), "", false, true);
    RefHolder<qnHwProg> image;
    DevPreConfigInfo record;
    char error[kUploadErrorTextSize] = "stale";
    EXPECT_EQ(RunUploadPrechecks(rt, own, "", "", image, record, error, sizeof error), c.ok) << c.what << ": " << error;
    // Searches for the text instead of comparing it, so a prefix does not matter. For the passing
    // case the expected text is empty and is found in anything; there the result alone counts.
    EXPECT_NE(std::string(error).find(c.error), std::string::npos) << c.what << ": " << error;
    EXPECT_EQ(names, c.names) << c.what;
  }
  // Another family never asks the run time for a cloud name.
  names.clear();
  ScriptedUploadRT rt;
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize];
  EXPECT_TRUE(RunUploadPrechecks(rt, Room(), "", "", image, record, error, sizeof error)) << error;
  // One compile with an empty name: the builder ran, but no cloud name had been read for this
  // device.
  EXPECT_EQ(names, std::vector<std::string>{""});
}

TEST_F(DeviceUploadTest, TextsAreCutToTheBuffer) {
  // With "Error " before it the text has 261 characters. A buffer of 256 holds 255 and the
  // terminator, so the last six are dropped.
  const std::string longText(255, 'x');
  ScriptedUploadRT rt;
  rt.script["CommScanIdent"] = [&](int) { return Fails(kRTDeviceError, longText.c_str()); };
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  // Eight bytes more than the size passed to the pipeline. They are filled with '#', so a
  // terminator written one place too far would overwrite the first of them.
  char error[kUploadErrorTextSize + 8];
  std::memset(error, '#', sizeof error);
  EXPECT_FALSE(RunUploadPrechecks(rt, Room(), "", "", image, record, error, kUploadErrorTextSize));
  EXPECT_EQ(std::string(error), ("Error " + longText).substr(0, 255));
  EXPECT_EQ(error[kUploadErrorTextSize], '#') << "nothing written past the buffer";
}

TEST_F(DeviceUploadTest, OutOfStepAnswersAreRepeatedWhileTheMainWindowResynchronises) {
  std::vector<int32_t> asked;
  // True asks for the request to be made again. The hook is asked after good answers too, and
  // kRTOK lies outside the range, which ends the repetition. A hook that always returned true
  // would never let the step finish.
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
  // Both requests appear twice, but the status does not: a repeat goes back to the request that
  // answered, not to the start of the pipeline.
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "DevGetPreconfig 10",
                                                   "CommScanIdent 10", "CommScanIdent 10"}));
  // Two questions for each of the two repeated requests and none for DevGetStatus, whose answer
  // does not pass through the hook.
  EXPECT_EQ(asked, (std::vector<int32_t>{kRTDeviceOutOfSync, kRTOK, kRTCommNotInSync, kRTOK}));
}

// The out-of-step retry asked on another thread: the main window's
// resynchronisation, which opens dialogs, runs on the GUI thread while the
// caller waits for its answer, then the request is made again.
TEST_F(DeviceUploadTest, AResynchronisationAskedOffTheGuiThreadRunsOnIt) {
  ScriptedUploadRT rt;
  rt.onUpload = nullptr;
  DeviceDef &room = Room();
  RefHolder<qnHwProg> image;
  DevPreConfigInfo record;
  char error[kUploadErrorTextSize];
  // Runs before the hook is set and stops the test on failure, because the worker below
  // dereferences the image.
  ASSERT_TRUE(RunUploadPrechecks(rt, room, "", "", image, record, error, sizeof error)) << error;
  rt.script["DevInitUpload"] = [](int call) { return call == 1 ? Fails(kRTDeviceNotInSync, "device") : kResultOK; };
  std::vector<int32_t> asked;
  int offGui = 0;
  SetRetryAfterResyncHook([&](const Cord &, ControllerRT &, const StatusResult &status) {
    // Adds one for a call on any thread other than the application's, so a single stray call shows
    // in the total.
    offGui += QThread::currentThread() != QCoreApplication::instance()->thread();
    asked.push_back(status.code);
    return status.code == kRTDeviceNotInSync;
  });
  // Atomic because the GUI thread polls it while the worker runs. The result and the error text
  // are plain, as they are read only after the join.
  std::atomic<bool> done{false};
  bool started = false;
  std::thread worker([&] {
    started = StartProgramUpload(rt, room, *image, nullptr, error, sizeof error);
    done = true;
  });
  // The GUI thread has to go on handling events here, since the hook runs on it while the worker
  // waits for the answer. Joining straight away would leave both threads waiting for each other.
  EXPECT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return done.load(); }));
  worker.join();
  EXPECT_TRUE(started) << error;
  EXPECT_EQ(offGui, 0) << "the resynchronisation ran off the GUI thread";
  EXPECT_EQ(asked, (std::vector<int32_t>{kRTDeviceNotInSync, kRTOK}));
  EXPECT_EQ(rt.Calls(), (std::vector<std::string>{"DevGetStatus 10", "DevGetPreconfig 10", "CommScanIdent 10",
                                                   "DevInitUpload 10", "DevInitUpload 10"}));
}

TEST_F(DeviceUploadTest, TheFormIsCentredStartsAndAFinishedUploadSynchronisesTheParent) {
  RecordingMainService main;
  ScriptedUploadRT rt;
  rt.onUpload = nullptr; // the test reports
  harness.answer(kProgressDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Uploading program to Room(10) ...");
    EXPECT_EQ(harness.text(f, kProgressStatusText), "Starting upload...");
    // The point is the centre of the form, and half the width is rounded down: a form 301 wide
    // centred on 401 would start at 401 - 150 = 251.
    EXPECT_EQ(f.left(0), 401 - f.width(0) / 2);
    EXPECT_EQ(f.top(0), 301 - f.height(0) / 2);
    // The upload start has already handed the form's monitor to the run time by now, so the test
    // can play the upload job through it.
    ASSERT_NE(rt.monitor, nullptr);
    rt.monitor->Progress(3, 4);
    rt.monitor->Done();
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  EXPECT_TRUE(UploadProgramWithPrechecks(nullptr, 401, 301, rt, Room(), "", "pw"));
  EXPECT_EQ(main.calls, std::vector<std::string>{"SyncParentController 10"});
  EXPECT_TRUE(uploads::HasPasswordField(rt.uploaded.data(), static_cast<int32_t>(rt.uploaded.size()), "pw"));

  main.calls.clear();
  // The upload itself still finishes; only the parent controller's step fails. The result is false
  // all the same, and SyncParentController is called once.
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
    // The three rows fail at successive stages: before the start, at the start, and in the job
    // after a good start. The form treats them alike.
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
         // With page 0 of 0 the text is shown bare. The test after this one reports page 3 of 10
         // and gets the page numbers added to it.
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
    // SyncParentController is kept for a finished upload, so no failure may reach it, however late
    // it comes.
    EXPECT_EQ(main.calls, std::vector<std::string>{}) << c.what << ": no parent synchronisation";
  }
}

TEST_F(DeviceUploadTest, AnErrorAfterEscapeShowsTheFormAgainAndClosingItFreesTheWindow) {
  // How the user closes the form once the error shows, through the window system.
  struct Case {
    const char *what;
    std::function<void(Form &)> close;
  } cases[] = {
      {"Escape", [](Form &f) { QTest::keyClick(f.intl()->window()->windowHandle(), Qt::Key_Escape); }},
      {"the Close button",
       [&](Form &f) {
         QWidget *button = harness.widget(f, kProgressCloseButton);
         ASSERT_NE(button, nullptr);
         EXPECT_TRUE(harness.systemclick(f, kProgressCloseButton, button->rect().center()));
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Form owner{101, nullptr, nullptr};
    owner.showform();
    RecordingMainService main;
    ScriptedUploadRT rt;
    rt.onUpload = nullptr; // the test reports
    bool closedByUser = false;
    // Runs while UploadProgramWithPrechecks waits, so it has to lead the form from hidden to shown
    // to closed before that call can return.
    harness.answer(kProgressDialogId, [&](Form &f) {
      QWidget *window = f.intl()->window();
      // What the user can reach: a window on screen, made the active one.
      const auto activate = [&] {
        if (!window->isVisible())
          return false;
        window->activateWindow();
        return QTest::qWaitForWindowActive(window);
      };
      ASSERT_TRUE(activate());
      QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
      harness.settle();
      EXPECT_FALSE(window->isVisible()) << "Escape hides the form; the upload goes on";
      EXPECT_TRUE(f.isopen());
      // The owner stays disabled while the form is hidden. This is why the error must bring the
      // form back: otherwise the user would face a dead window with nothing to close.
      EXPECT_FALSE(owner.intl()->window()->isEnabled());
      ASSERT_NE(rt.monitor, nullptr);
      // The error comes from another thread, as from a real job. Joining at once works because
      // Error does not wait for the GUI thread; the form appears only when the events are handled
      // below.
      std::thread job([monitor = rt.monitor] { monitor->Error("Page lost", 3, 10); });
      job.join();
      // The error reaches the user: the form shows again, over the owner.
      ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return window->isVisible(); }));
      EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:Page lost, Uploading page 3 of 10.");
      ASSERT_TRUE(activate());
      c.close(f);
      harness.settle();
      // Noted inside the answer, so that a form closed later by other means does not count as
      // closed by the user's key or click.
      closedByUser = !f.isopen();
    });
    EXPECT_FALSE(UploadProgramWithPrechecks(&owner, 300, 300, rt, Room(), "", ""));
    EXPECT_TRUE(closedByUser);
    EXPECT_TRUE(owner.intl()->window()->isEnabled()) << "the window can be used again";
    EXPECT_EQ(main.calls, std::vector<std::string>{});
    owner.close();
  }
}

TEST_F(DeviceUploadTest, FormulasThatDoNotCompileOrNameNoBlockAreNamedAndTheUserDecides) {
  // Takes a new block with no owner yet; the RefHolder made for AddBlock takes it over.
  auto add = [&](FormulaFncBlkDef *block, const char *formula) {
    block->SetFormula(formula);
    Room().AddBlock(RefHolder<FncBlkDef>(block));
  };
  Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Level")));
  add(new FXFncBlkDef("Good"), "level > 50 + if(Level, 1, 0)");
  add(new FXFncBlkDef("Bad"), "Level + + )( NOSUCH");
  add(new FXDFncBlkDef("Worse"), "(a");
  // Compiles, but the device has no block of that name: it would read
  // nothing there.
  add(new FXFncBlkDef("Stray"), "Level_ > Level");
  // Worse was added before Stray but is named after it, so the list does not follow the order in
  // which the blocks were added.
  EXPECT_EQ(BlocksWithBadFormulas(Room()), (std::vector<std::string>{"Bad", "Stray", "Worse"}));
  // Names are compared without regard to case and given once, in the spelling met first: NoSuch
  // and nosuch make one entry, and Level finds its block.
  EXPECT_EQ(FormulaNamesWithoutBlock(Room(), "Level_ > Level + NoSuch * nosuch"),
            (std::vector<std::string>{"Level_", "NoSuch"}));
  for (bool send : {false, true}) {
    RecordingMainService main;
    ScriptedUploadRT rt;
    std::string shown;
    harness.answer(kCancelDefaultDialogId, [&](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage);
      harness.press(f, send ? kPromptAffirm : 5);
    });
    // Queued only when the program is sent. After a refusal no progress form opens, and the answer
    // left over would fail the test in the fixture's destructor.
    if (send)
      harness.answer(kProgressDialogId, [&](Form &f) {
        ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
      });
    EXPECT_EQ(UploadProgramWithPrechecks(nullptr, 300, 300, rt, Room(), "", ""), send);
    EXPECT_EQ(shown, "Syntax error / Syntax error in the formula of Bad: expected identifier, number, or (expression).\n"
                     "Syntax error in the formula of Stray: No block is named Level_.\n"
                     "Syntax error in the formula of Worse: Expected ')'.\n\n"
                     "The device would compute such a formula only up to the error. Send the program anyway?")
        << send;
    if (send)
      EXPECT_FALSE(rt.uploaded.empty()) << "sent as the user chose";
    else
      EXPECT_EQ(rt.Calls(), std::vector<std::string>{}) << "nothing asked of the device";
  }
  // Mended, the program goes without a question.
  dynamic_cast<FormulaFncBlkDef &>(*Room().FindBlock("Bad")).SetFormula("Level + 1");
  // Upper case on purpose: the name still finds the block Level.
  dynamic_cast<FormulaFncBlkDef &>(*Room().FindBlock("Worse")).SetFormula("(LEVEL)");
  // A formula may name another formula block, not just a plain value.
  dynamic_cast<FormulaFncBlkDef &>(*Room().FindBlock("Stray")).SetFormula("Good > Level");
  // No answer is queued, so this passes only if no question is asked.
  EXPECT_TRUE(ConfirmFormulasForUpload(nullptr, Room()));
  EXPECT_EQ(harness.pending(), 0u);
}

// FX2 reads AI10_, which names no block: the question says so, as the
// block editor does, and Enter, delivered to the box as the window system
// delivers it, answers Cancel: nothing is sent. Eleven such formulas name
// the first ten.
TEST_F(DeviceUploadTest, TheFormulaQuestionNamesEachCauseAndEnterSendsNothing) {
  Room().AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("AV3")));
  auto *fx = new FXFncBlkDef("FX2");
  fx->SetFormula("AI10_ > AV3");
  Room().AddBlock(RefHolder<FncBlkDef>(fx));
  ScriptedUploadRT rt;
  std::string shown;
  bool closed = false;
  // Used for both questions below, each of which needs it queued again. Should Enter leave the box
  // open, the escape action closes it, so the test fails on its check instead of hanging.
  auto enter = [&](Form &f) {
    shown = harness.text(f, kPromptMessage);
    ASSERT_TRUE(harness.systemkey(f, Qt::Key_Return));
    closed = !f.isopen();
    if (f.isopen())
      f.Action(kPromptEscape); // not sent either way
  };
  harness.answer(kCancelDefaultDialogId, enter);
  EXPECT_FALSE(UploadProgramWithPrechecks(nullptr, 300, 300, rt, Room(), "", ""));
  EXPECT_TRUE(closed) << "Enter answers the question";
  EXPECT_EQ(shown, "Syntax error in the formula of FX2: No block is named AI10_.\n\nThe device would compute such "
                   "a formula only up to the error. Send the program anyway?");
  EXPECT_EQ(rt.Calls(), std::vector<std::string>{}) << "nothing asked of the device";

  // Adds FX10 to FX19, which makes eleven bad formulas together with FX2, one more than the
  // question names.
  for (int i = 0; i < 10; ++i) {
    auto *more = new FXFncBlkDef(("FX" + std::to_string(10 + i)).c_str());
    more->SetFormula("AV3 + NoSuch");
    Room().AddBlock(RefHolder<FncBlkDef>(more));
  }
  harness.answer(kCancelDefaultDialogId, enter);
  EXPECT_FALSE(ConfirmFormulasForUpload(nullptr, Room()));
  // Ten named formulas give ten line ends, the "..." line gives one and the blank line before the
  // closing question gives one: twelve. FX2 and FX10 to FX18 fill the ten places, so FX18 stands
  // last before the dots and FX19 is left out.
  EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), 12) << shown;
  EXPECT_NE(shown.find("FX18: No block is named NoSuch.\n...\n\n"), std::string::npos) << shown;
}

} // namespace
