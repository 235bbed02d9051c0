// The I/O device's identity page over the small project of the tree tests,
// its controllers answered by scripted run times and the main window by a
// recording service: binding, what the page shows, the edits, the link
// polling, the identity scan and the device commands.
#include "nodepages/NodePages.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "compiler/CompileDeviceProgram.h"
#include "compiler/qnProgParent.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/DialogFixtures_test.h"
#include "forms/Formintl.h"
#include "forms/FrmIconType.h"
#include "nodepages/NodePageFixtures_test.h"
#include "platform/ResourceSet.h"
#include "project/ControllerRTFactory.h"
#include "project/RTResultCodes.h"
#include "runtime/HexFileReader.h"
#include "runtime/NonVolatile.h"
#include "shell/ApplyMultiForm.h"
#include "shell/DeviceSettingDialogs.h"
#include "shell/MainWindowFixtures_test.h"
#include "shell/ProgressDialogs.h"
#include "shell/ProjectTree_test.h"
#include "shell/UploadFixtures_test.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include "base/ProgramFolders.h"
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace identpage {

using projecttree::CordOf;

// These ids are how the tests find the page's controls, so each has to agree with the id the
// page's own form uses. kUnlink has a second role: the page also sends it to its host as an
// action, which the unlink test checks.
enum : int32_t {
  kPicture = 1018,
  kLinkIcon = 1040,
  kName = 1041,
  kAddress = 1031,
  kApply = 1011,
  kPassword = 1052,
  kSetPassword = 1017,
  kDistribute = 1213,
  kLinkedLabel = 1054,
  kLinkedTo = 1055,
  kUnlink = 1019,
  kPreviousAddress = 1043,
  kApplyChange = 1165,
  kProgramBar = 1178,
  kDataBar = 1179,
  kAnalogBar = 11800,
  kDigitalBar = 1181,
  kProgramLabel = 1210,
  kDataLabel = 1209,
  kAnalogLabel = 12080,
  kDigitalLabel = 1207,
  kOnLineIcon = 1113,
  kInSyncIcon = 1170,
  kAuthorizedIcon = 1063,
  kOnLineLabel = 1033,
  kInSyncLabel = 1034,
  kStatusText = 1072,
  kScanStatus = 1163,
  kScanMode = 1008,
  kSendProgram = 1045,
  kResetDevice = 1044,
  kReadNV = 1046,
  kWriteNV = 1047,
  kClearNV = 1048,
  kUpdateFirmware = 1050,
  kSetClock = 1051,
  kSetBaudRate = 1053,
};

// Builds the refusals that the scripts return. The text has to come through unchanged, because the
// tests compare it with what the prompt shows, as in "Error. / refused".
StatusResult Fails(int32_t code, const char *text) { return StatusResult(code, text); }

/// The scripted run time of the uploads with what the page asks beyond them:
/// the link state, the whole identity, the address change, the reset, the
/// stamps of a scan-mode change and the flashed image.
class PageRT : public uploads::ScriptedUploadRT {
public:
  // With 1 the page asks DevGetStatus on its polls. With 0 it shows the false icon and makes no
  // call.
  int32_t linkState = 1;
  // Reported by DevGetStatus as its scanning result: true gives link icon 2063, false gives 2062.
  bool running = true;
  DevIdentInfo ident;
  // The four stamp arguments of the last SetScanMode, in call order: low and high half of the old
  // stamp, then low and high half of the new one.
  std::vector<int32_t> stampHalves;
  // Stays -1 until a change of address is asked for. It is set even when the scripted answer is a
  // refusal, so it shows what was asked and not what was accepted.
  int32_t changedTo = -1;
  std::vector<uint8_t> flashed;

  int32_t GetLinkState() override { return linkState; }
  // The flag is filled in before the scripted answer is looked up, so a scripted failure still
  // reports running as true. An icon 2062 after such a failure therefore comes from the status and
  // not from the flag.
  StatusResult DevGetStatus(const Cord &device, bool *scanning) override {
    *scanning = running;
    return Answer("DevGetStatus", device);
  }
  // The address arrives apart from the comm, so it is set on a copy of the Cord and the log then
  // reads "CommScanIdent 10". The identity is handed over only on success; after a failure the
  // caller's info keeps what it held.
  StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) override {
    Cord scanned = comm;
    scanned.SetDevAddr(address);
    StatusResult r = Answer("CommScanIdent", scanned);
    if (r.IsOK())
      *info = ident;
    return r;
  }
  // The log entry carries the address the request is sent to and changedTo the address asked for.
  // A test needs both: "DevChangeAddress 10" with changedTo 12 means the device at 10 is told to
  // become 12.
  StatusResult DevChangeAddress(const Cord &device, int32_t newAddress) override {
    changedTo = newAddress;
    return Answer("DevChangeAddress", device);
  }
  StatusResult CommSendReset(const Cord &comm, int32_t address) override {
    Cord reset = comm;
    reset.SetDevAddr(address);
    return Answer("CommSendReset", reset);
  }
  // The mode is part of the logged name, so a script can refuse a single mode: a script under
  // "SetScanMode 1" leaves mode 2 answered as usual. The full entry reads name, mode, address, for
  // example "SetScanMode 2 10".
  StatusResult SetScanMode(const Cord &device, int32_t mode, int32_t a, int32_t b, int32_t newA,
                           int32_t newB) override {
    stampHalves = {a, b, newA, newB};
    return Answer("SetScanMode " + std::to_string(mode), device);
  }
  // The flash is over within the call: on success the image is copied, since the pointer belongs
  // to the caller, and the monitor is told Done at once. After a refusal flashed keeps its old
  // content and the monitor hears nothing from here.
  StatusResult DevInitFlash(const Cord &device, AsyncProgressMonitor *progress, const uint8_t *image,
                            int32_t length) override {
    StatusResult r = Answer("DevInitFlash", device);
    if (r.IsOK()) {
      flashed.assign(image, image + length);
      progress->Done();
    }
    return r;
  }
};

/// The main window as the page sees it: resynchronises while told to, and
/// writes down the nodes refreshed and the non-volatile requests.
class PageMainService : public uploads::RecordingMainService {
public:
  /// How many out-of-step answers are resynchronised before it gives up.
  int resyncs = 0;
  // One switch for all three non-volatile requests. Each request is written to calls before the
  // switch is looked at, so refused ones are counted too.
  bool nvSucceeds = true;
  /// How many values Read Non-Volatiles stores.
  int nvValues = 2;

  // True tells the page to send its request again. Only codes from kRTNotInSync to
  // kRTDeviceOutOfSync qualify, and each one uses up a resync. With resyncs at 2 and a device that
  // recovers on its third answer, the page sends three times and two "Resync" entries are logged.
  bool RetryAfterResync(Cord cord, ControllerRT &, const StatusResult &status) override {
    if (status.code < kRTNotInSync || status.code > kRTDeviceOutOfSync || resyncs == 0)
      return false;
    --resyncs;
    calls.push_back("Resync " + std::string(cord.ToText()));
    return true;
  }
  void RefreshNode(Cord cord) override { calls.push_back("RefreshNode " + std::string(cord.ToText())); }
  // Stores a real snapshot under "NVInfo", because the page and the test both read it back through
  // a NonVolatileReader. With nvValues at 0 the loop adds nothing but the stamped blob is still
  // stored, which gives a set that has a description and no values.
  bool SaveNVInfo(ControllerRT &, DeviceDef &device, StatusResult &out) override {
    calls.push_back("SaveNVInfo");
    if (!nvSucceeds)
      return Refuse(out);
    std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
    for (int i = 0; i < nvValues; ++i)
      writer->Add(("B" + std::to_string(i)).c_str(), 1.5f);
    writer->StampNow();
    int32_t size = 0;
    std::unique_ptr<uint8_t[]> blob(writer->ToBlob(size));
    device.SetAuxValue("NVInfo", blob.get(), size, 0);
    return true;
  }
  // The short circuit leaves out untouched on success; only a refusal writes the status.
  bool RestoreNVInfo(ControllerRT &, DeviceDef &, StatusResult &out) override {
    calls.push_back("RestoreNVInfo");
    return nvSucceeds || Refuse(out);
  }
  bool ClearNV(ControllerRT &, DeviceDef &, StatusResult &out) override {
    calls.push_back("ClearNV");
    return nvSucceeds || Refuse(out);
  }

private:
  // Returns false without exception, so that a request can fill in the status and report failure
  // in one expression.
  static bool Refuse(StatusResult &out) {
    out = Fails(kRTDeviceError, "No answer");
    return false;
  }
};

/// A host that writes down the commands it is sent.
class RecordingHost : public Form {
public:
  using Form::Form;
  bool Action(int32_t id) override {
    actions.push_back(id);
    return false;
  }
  // In order of arrival. The unlink test compares the whole list, so a second or a different
  // action would show up as well.
  std::vector<int32_t> actions;
};

// Builds a fresh host, project and page for each test on top of the node page fixture. Factories,
// OEM settings and the flash settle time are global, so whatever the constructor changes TearDown
// has to put back for the next test.
class IdentPageTest : public nodepages::NodePageTest {
protected:
  IdentPageTest() {
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
    // Both kinds of controller get a PageRT through Made, so RT() can cast what the project
    // manager returns. The factories are set before AddPlant, so that the Plant's run time comes
    // from here whenever it is made.
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [this](const char *, int32_t, const char *) { return Made(); };
    factories.ControllerRTESPFactory = [this](const char *, int32_t, const char *, bool) { return Made(); };
    SetControllerRTFactories(factories);
    // Keeps the flash tests from waiting out the settle time; TearDown sets it back to 100 ms.
    SetFlashSettleTime(std::chrono::milliseconds(0));
    // The base fixture's host is destroyed first. Assigning the new host directly would build it
    // while the old one still existed.
    host.reset();
    host = std::make_unique<RecordingHost>(nodepages::HostDialog(), nullptr, nullptr);
    host->showform();
    project = std::make_unique<projecttree::ScopedProject>();
    projecttree::AddPlant(**project);
    page.reset(CreateIODEVIdent(*host));
    // A second view of the page for the harness, which works on a Form. It owns nothing and is
    // dangling once TearDown has reset page.
    form = dynamic_cast<Form *>(page.get());
  }
  // The page goes first, while the project it is bound to still exists, and settle lets
  // outstanding events run before the project follows. The factories are emptied because their
  // lambdas hold this fixture's address.
  void TearDown() override {
    page.reset();
    harness.settle();
    project.reset();
    SetControllerRTFactories(ControllerRTFactories());
    SetFlashSettleTime(std::chrono::milliseconds(100));
    RestoreOemDefaults();
    NodePageTest::TearDown();
  }

  ControllerRT *Made() {
    auto *made = new PageRT;
    // The devices answer as the project's Rerov5A devices, as the upload checks.
    made->ident.modelType = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
    runTimes.push_back(made);
    return made;
  }
  /// The run time of the Plant.
  PageRT &RT(const char *controller = "Plant") {
    // The cast is dereferenced without a check, so the controller must have a run time that came
    // from the scripted factories. A controller such as "Bare", added with empty factories, must
    // not be asked for here.
    return *dynamic_cast<PageRT *>(theProjectMgr->GetControllerRT(CordOf(controller)));
  }
  // Looks the device up anew at each call. Use the address it has now: after 12 is typed for Room
  // it is found at 12. After Unlink the definition is another object, so a reference taken earlier
  // must not be kept.
  DeviceDef &Device(const char *comm, int32_t address, const char *controller = "Plant") {
    return *theProjectMgr->GetDeviceByCord(CordOf(controller, comm, address));
  }
  /// Binds the page to the device and shows it.
  void Show(const char *comm, int32_t address, const char *controller = "Plant") {
    // Binding comes before placing, so the status request that showing the page makes already goes
    // to this device.
    page->setdefcord(CordOf(controller, comm, address));
    page->place(0, 0, 720, 600);
  }
  // The Plant's log only, and Count builds on it. For another controller go through RT, as in
  // RT("Esp").Calls().
  std::vector<std::string> Calls() { return RT().Calls(); }
  /// The Cord of the device at the address on the controller's first comm.
  Cord OwnCommDevice(const char *controller, int32_t address) {
    // Finds a device by address alone, for controllers whose comm name the caller does not want to
    // rely on. The index that FindDeviceIndex returns is used unchecked, so the address must exist
    // on the first comm.
    CommDef *comm = theProjectMgr->GetControllerByCord(CordOf(controller))->GetComm(0);
    Cord cord;
    comm->GetDevice(comm->FindDeviceIndex(address))->GetDeviceCord(cord);
    return cord;
  }
  // Compares whole entries, so "DevGetStatus 1" does not count the calls for address 10.
  int Count(const std::string &call) {
    int n = 0;
    for (const std::string &c : Calls())
      n += c == call;
    return n;
  }
  // Gives -2 when the id is not an icon item, a value that none of the expected icons 2062, 2063
  // and 2080 can match.
  int32_t Icon(int32_t id) {
    auto *icon = dynamic_cast<FrmIconType *>(form->intl()->item(id));
    return icon ? icon->shown : -2;
  }
  /// Types into an edit and leaves it, so the page hears of it.
  void Enter(int32_t id, const std::string &text) {
    harness.type(*form, id, std::string(64, '\b') + text);
    harness.focus(*form, kScanMode);
  }
  /// Answers the next error prompt and keeps its caption and text.
  void ExpectError(std::string &shown) {
    // Has to be called before the action that raises the prompt, since the prompt is answered
    // while that action is still running. The result is written through the reference, so shown
    // must live until then. Its form is "caption / text".
    harness.answer(kErrorDialogId, [this, &shown](Form &f) {
      shown = f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage);
      harness.press(f, kPromptAffirm);
    });
  }
  RecordingHost &Host() { return *dynamic_cast<RecordingHost *>(host.get()); }

  // Members are destroyed in reverse order, so should TearDown not get to run, the page still goes
  // before the project and the project before this service.
  PageMainService main;
  std::vector<PageRT *> runTimes;
  std::unique_ptr<projecttree::ScopedProject> project;
  std::unique_ptr<QNDevPagePlus> page;
  Form *form = nullptr;
};

// ---- binding and what the page shows ----

TEST_F(IdentPageTest, ThePageActsOnlyWhileDeviceCommAndRunTimeAreBound) {
  // No such device: the page stays cleared and ignores the user.
  Show("radio", 99);
  // This is the text of a cleared page, and the last check of this test uses it again as the sign
  // that nothing is bound.
  EXPECT_EQ(harness.text(*form, kApplyChange), "Set to ( 1 )");
  EXPECT_EQ(harness.text(*form, kWriteNV), "Write Non-Volatiles");
  for (int32_t id : {kName, kAddress, kPassword, kLinkedTo})
    EXPECT_EQ(harness.text(*form, id), "") << id;
  for (int32_t id : {kPreviousAddress, kProgramLabel, kDataLabel, kAnalogLabel, kDigitalLabel})
    EXPECT_EQ(harness.text(*form, id), "0") << id;
  for (int32_t id : {kWriteNV, kUpdateFirmware, kSetClock, kSetBaudRate})
    EXPECT_FALSE(harness.enabled(*form, id)) << id;
  for (int32_t id : {kOnLineIcon, kOnLineLabel, kInSyncIcon, kInSyncLabel})
    EXPECT_FALSE(harness.visible(*form, id)) << id;
  harness.press(*form, kResetDevice);
  harness.press(*form, kScanStatus);
  // Fifty ticks are more than two polling intervals of 21, so an empty log shows that an unbound
  // page does not poll.
  harness.tick(50);
  EXPECT_EQ(Calls(), std::vector<std::string>{});

  // Bound, it shows the device.
  Show("radio", 10);
  EXPECT_EQ(harness.text(*form, kName), "Room");
  EXPECT_EQ(harness.text(*form, kAddress), "10");
  EXPECT_EQ(harness.text(*form, kApplyChange), "Set to ( 10 )");
  EXPECT_EQ(harness.text(*form, kPreviousAddress), "10");
  EXPECT_EQ(harness.entries(*form, kScanMode), (std::vector<std::string>{"AUTO", "ON", "OFF"}));
  EXPECT_EQ(harness.text(*form, kScanMode), "AUTO");
  EXPECT_TRUE(harness.enabled(*form, kUpdateFirmware));

  // The empty Cord drops the device: the controls keep what they show but
  // nothing reaches the project or the run time any more.
  PageRT &rt = RT();
  // The bound page has already made calls, so the check is that the count stands still and not
  // that the log is empty.
  const size_t before = rt.Calls().size();
  page->setdefcord(Cord());
  harness.press(*form, kResetDevice);
  Enter(kName, "Dropped");
  harness.tick(50);
  EXPECT_EQ(rt.Calls().size(), before);
  EXPECT_STREQ(Device("radio", 10).GetName(), "Room");

  // A controller without a run time leaves the page unbound.
  SetControllerRTFactories(ControllerRTFactories());
  projecttree::AddModelController(**project, "Bare");
  page->setdefcord(OwnCommDevice("Bare", 21));
  page->show();
  EXPECT_EQ(harness.text(*form, kApplyChange), "Set to ( 1 )");
}

TEST_F(IdentPageTest, PictureClockAndBaudRateFollowTheModelTable) {
  // The picture of each model type, 0 to 31.
  const int32_t pictures[32] = {107, 107, 107, 107, 107,  107,  107,  107, 108,  112,  111,  107,  107,  113, 114, 116,
                                110, 117, 116, 118, 1460, 1462, 1464, 215, 1465, 1466, 281,  1478, 1479, 1479, 1480, 1481};
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  for (int32_t model = 0; model < 32; ++model) {
    // Addresses 100 to 131 keep the added devices apart from one another and from Room at 10, and
    // stay below the reserved 247.
    const int32_t address = 100 + model;
    projecttree::AddDevice(radio, model, "M", address);
    Show("radio", address);
    // Clock and baud rate are separate rules. Model 16 has neither, 14 and 15 have the clock
    // alone, and so do 17, 18 and 21. Models 19 and 20 and everything from 22 up have both.
    const bool clock = model == 14 || model == 15 || model >= 17;
    const bool baud = model == 19 || model == 20 || model >= 22;
    EXPECT_EQ(harness.enabled(*form, kSetClock), clock) << model;
    EXPECT_EQ(harness.enabled(*form, kSetBaudRate), baud) << model;
    auto *picture = dynamic_cast<QLabel *>(harness.widget(*form, kPicture));
    ASSERT_NE(picture, nullptr);
    const QImage expected = ResourcePixmap(pictures[model], ImageResource::kBitmap, true).toImage();
    // Without this check a missing resource could pass unnoticed, because two null images compare
    // equal.
    EXPECT_FALSE(expected.isNull()) << model;
    EXPECT_TRUE(picture->pixmap().toImage() == expected) << model;
  }
}

TEST_F(IdentPageTest, ALinkedCopyShowsItsSourceAndLocksThePassword) {
  // The device at 6 is a copy of the one at 5. Its password belongs to the source, so the password
  // controls are locked and the link controls appear with the source's address.
  Show("bus", 6);
  EXPECT_FALSE(harness.enabled(*form, kPassword));
  EXPECT_FALSE(harness.enabled(*form, kSetPassword));
  for (int32_t id : {kLinkedLabel, kLinkedTo, kUnlink})
    EXPECT_TRUE(harness.visible(*form, id)) << id;
  EXPECT_EQ(harness.text(*form, kLinkedTo), "5");
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("iodevident_linked")));

  // The same page is bound again, to the source this time, so the lock and the link controls of
  // the copy must be undone and not merely left unset.
  Show("bus", 5);
  EXPECT_TRUE(harness.enabled(*form, kPassword));
  EXPECT_TRUE(harness.enabled(*form, kSetPassword));
  for (int32_t id : {kLinkedLabel, kLinkedTo, kUnlink})
    EXPECT_FALSE(harness.visible(*form, id)) << id;

  auto *edit = dynamic_cast<QLineEdit *>(harness.widget(*form, kPassword));
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
}

TEST_F(IdentPageTest, ThePageRendersBoundAndCleared) {
  Show("radio", 10);
  Device("radio", 10).SetPassword("pw");
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("iodevident_bound")));
  // The command buttons stand in their rows, "Write Non-Volatiles" on one
  // line like its neighbours while no set of values is kept.
  EXPECT_EQ(harness.text(*form, kWriteNV), "Write Non-Volatiles");
  EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{});
  // No device has address 99, so this binding clears the page. The empty Cord would not do here,
  // since it leaves the old contents on show.
  page->setdefcord(CordOf("Plant", "radio", 99));
  page->show();
  EXPECT_TRUE(FormHarness::render(*form, ReviewPath("iodevident_cleared")));
  EXPECT_EQ(FormHarness::crowded(*form), std::vector<std::string>{});
}

// ---- link polling ----

TEST_F(IdentPageTest, TheLinkIsPolledEveryTwentyOneTicksWhileShown) {
  Show("radio", 10);
  EXPECT_EQ(Count("DevGetStatus 10"), 1) << "shown, the page asks once";
  EXPECT_EQ(Icon(kLinkIcon), 2063);
  // Showing the page made the first call. Twenty ticks add none, the twenty-first makes the
  // second, and the 42 after that make two more, which gives the four expected below.
  harness.tick(20);
  EXPECT_EQ(Count("DevGetStatus 10"), 1);
  harness.tick(1);
  EXPECT_EQ(Count("DevGetStatus 10"), 2);
  harness.tick(42);
  EXPECT_EQ(Count("DevGetStatus 10"), 4);

  // The next poll is the fifth call, and it succeeds. Only the flag it reports turns the icon to
  // 2062.
  RT().running = false;
  harness.tick(21);
  EXPECT_EQ(Icon(kLinkIcon), 2062);

  page->hide();
  harness.tick(100);
  EXPECT_EQ(Count("DevGetStatus 10"), 5) << "hidden, never";

  // Another link state shows the false icon without a call.
  RT().running = true;
  // Set before the page is shown, because showing it asks the link as well. Neither that nor the
  // two intervals that follow may add to the five calls.
  RT().linkState = 0;
  page->show();
  harness.tick(42);
  EXPECT_EQ(Count("DevGetStatus 10"), 5);
  EXPECT_EQ(Icon(kLinkIcon), 2062);
}

TEST_F(IdentPageTest, ARemoteOrAddressFailureStopsPollingUntilShownAgain) {
  for (int32_t code : {kRTRemoteFailed, kRTAddressError}) {
    Show("radio", 10);
    RT().script["DevGetStatus"] = [code](int) { return Fails(code, "gone"); };
    // Taken after Show, so the request that showing makes is already in it and only the polls that
    // follow are counted.
    const int before = Count("DevGetStatus 10");
    harness.tick(21);
    EXPECT_EQ(Count("DevGetStatus 10"), before + 1) << code;
    // Four further intervals pass. If polling had not stopped, the count would rise by four.
    harness.tick(84);
    EXPECT_EQ(Count("DevGetStatus 10"), before + 1) << code;
    // The script goes before the page is shown again; otherwise that request would fail too and
    // stop polling at once. The three calls over before are the failed poll, the one from showing
    // and the next tick's.
    RT().script.erase("DevGetStatus");
    page->show();
    harness.tick(21);
    EXPECT_EQ(Count("DevGetStatus 10"), before + 3) << code << ": show, then the tick";
  }
  // Another failure keeps polling.
  RT().script["DevGetStatus"] = [](int) { return Fails(kRTDeviceError, "no reply"); };
  const int before = Count("DevGetStatus 10");
  harness.tick(42);
  EXPECT_EQ(Count("DevGetStatus 10"), before + 2);
  EXPECT_EQ(Icon(kLinkIcon), 2062);
}

// ---- edits ----

TEST_F(IdentPageTest, TheScanModeListIsRebuiltAndAChoiceGoesToDefinitionAndRunTime) {
  Show("radio", 10);
  // Puts a stray entry into the list. Showing the page must bring back exactly the three modes,
  // not add to what is there.
  form->settext(kScanMode, "stale", -2);
  page->show();
  EXPECT_EQ(harness.entries(*form, kScanMode), (std::vector<std::string>{"AUTO", "ON", "OFF"}));
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  // The stamp must be read before the choice, because the choice moves it. The run time has to
  // receive both values, the one before the change and the one after.
  const int64_t before = radio.GetStamps().Second();
  ASSERT_TRUE(harness.choose(*form, kScanMode, 2));
  EXPECT_EQ(Device("radio", 10).GetScanMode(), 2);
  EXPECT_EQ(Count("SetScanMode 2 10"), 1);
  const int64_t after = radio.GetStamps().Second();
  // Shifts the stamp as an unsigned value, so the sign plays no part. A stamp of
  // 0x0000000500000007 gives 7 for shift 0 and 5 for shift 32.
  const auto half = [](int64_t v, int shift) { return static_cast<int32_t>(static_cast<uint64_t>(v) >> shift); };
  EXPECT_EQ(RT().stampHalves, (std::vector<int32_t>{half(before, 0), half(before, 32), half(after, 0), half(after, 32)}));

  // A refusal is shown.
  RT().script["SetScanMode 1"] = [](int) { return Fails(kRTDeviceError, "refused"); };
  std::string shown;
  ExpectError(shown);
  ASSERT_TRUE(harness.choose(*form, kScanMode, 1));
  EXPECT_EQ(shown, "Error. / refused");
}

TEST_F(IdentPageTest, UnderAnEsp32ControllerTheScanModeIsStoredWithoutAChangeReport) {
  projecttree::AddModelController(**project, "Esp");
  const Cord aux = OwnCommDevice("Esp", 21);
  page->setdefcord(aux);
  page->place(0, 0, 720, 600);
  ASSERT_EQ(harness.text(*form, kName), "Aux");
  CommDef &comm = *theProjectMgr->GetCommByCord(aux);
  const int64_t before = comm.GetStamps().Second();
  ASSERT_TRUE(harness.choose(*form, kScanMode, 1));
  EXPECT_EQ(theProjectMgr->GetDeviceByCord(aux)->GetScanMode(), 1);
  // Under the other controllers the choice moves this stamp. Here it has to stay as it was,
  // although the definition and the run time both receive the new mode.
  EXPECT_EQ(comm.GetStamps().Second(), before);
  EXPECT_EQ(RT("Esp").Calls().back(), "SetScanMode 1 21");
}

TEST_F(IdentPageTest, TheNameIsComparedWithoutCaseAndNeverCutUnasked) {
  Show("radio", 10);
  // Differs from "Room" in case alone, so the definition keeps its spelling and no node is
  // refreshed. Apply is enabled all the same.
  Enter(kName, "ROOM");
  EXPECT_STREQ(Device("radio", 10).GetName(), "Room");
  EXPECT_EQ(main.calls, std::vector<std::string>{});
  EXPECT_TRUE(harness.enabled(*form, kApply));

  Enter(kName, "Lobby");
  EXPECT_STREQ(Device("radio", 10).GetName(), "Lobby");
  EXPECT_EQ(main.calls, std::vector<std::string>{"RefreshNode Plant.radio.DevAddr(10)"});

  // A name longer than nineteen characters survives an Apply of the address.
  const std::string longName = "Second floor east wing supply";
  // Goes straight into the definition, past the edit. The name has 29 characters, so if the page
  // wrote back what its name edit can hold on Apply, it would come out shorter.
  Device("radio", 10).SetName(longName.c_str());
  page->show();
  Enter(kAddress, "12");
  harness.press(*form, kApply);
  EXPECT_EQ(Device("radio", 12).GetName(), longName);
}

// Checks that a refused address leaves the definition, the edit and the "Set to" button at 10, and
// that an accepted one moves all of them together with the copies that refer to the device.
TEST_F(IdentPageTest, AddressesAreCheckedAgainstOneTable) {
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  projecttree::AddDevice(radio, kModelRerov5A, "Meter", 11);
  struct Case {
    const char *typed;
    const char *shown; ///< empty: accepted or nothing to do
  } cases[] = {
      {"10", ""},
      {"247", "Invalid Device Address / Device Address 247 is reserved for master devices."},
      {"5", "Device address already exists / A device with address (5) already exists."},
      {"11", "Device address already exists / A device with address (11) already exists."},
      {"0", "Invalid Device Address / Device Address 0 is outside the device addresses 1 to 254."},
      {"255", "Invalid Device Address / Device Address 255 is outside the device addresses 1 to 254."},
      {"-3", "Invalid Device Address / Device Address -3 is outside the device addresses 1 to 254."},
      {"abc", "Invalid Device Address / \"abc\" is no device address: enter a number from 1 to 254."},
  };
  Show("radio", 10);
  for (const Case &c : cases) {
    std::string shown;
    // Only a refused entry raises a prompt. An answer registered for an accepted one would be left
    // over and wait for a later prompt.
    if (*c.shown)
      ExpectError(shown);
    Enter(kAddress, c.typed);
    EXPECT_EQ(shown, c.shown) << c.typed;
    EXPECT_EQ(Device("radio", 10).GetAddress(), 10) << c.typed;
    EXPECT_EQ(harness.text(*form, kAddress), "10") << c.typed;
    EXPECT_EQ(harness.text(*form, kApplyChange), "Set to ( 10 )") << c.typed;
  }
  EXPECT_EQ(main.calls, std::vector<std::string>{}) << "nothing refreshed";

  // A free address moves the device and what refers to it.
  RefHolder<DeviceDef> mirror = CreateDeviceDefCopy(20, Device("radio", 10));
  radio.InsertDevice(mirror, -1);
  // The leading blank and the plus sign are accepted and the edit is rewritten as plain "12". The
  // previous address stays at 10, since that is where Apply Change will have to send its request.
  Enter(kAddress, " +12");
  EXPECT_EQ(Device("radio", 12).GetName(), std::string("Room"));
  EXPECT_EQ(mirror->GetSourceAddress(), 12);
  EXPECT_EQ(harness.text(*form, kAddress), "12");
  EXPECT_EQ(harness.text(*form, kApplyChange), "Set to ( 12 )");
  EXPECT_EQ(harness.text(*form, kPreviousAddress), "10");
  EXPECT_EQ(main.calls, std::vector<std::string>{"RefreshNode Plant.radio.DevAddr(12)"});
}

TEST_F(IdentPageTest, ApplySendsTheDefinitionAndStaysEnabledAfterAFailure) {
  Show("radio", 10);
  // The script is told how often it has been called, counting from 1, so the first Apply is
  // refused and the second goes through.
  RT().script["DevSyncDef"] = [](int call) { return call == 1 ? Fails(kRTDeviceError, "Sync refused") : kResultOK; };
  std::string shown;
  ExpectError(shown);
  harness.press(*form, kApply);
  EXPECT_EQ(shown, "Error. / Sync refused");
  EXPECT_TRUE(harness.enabled(*form, kApply));
  harness.press(*form, kApply);
  EXPECT_FALSE(harness.enabled(*form, kApply));
  EXPECT_EQ(Count("DevSyncDef 10"), 2);

  Enter(kName, "Hall");
  EXPECT_TRUE(harness.enabled(*form, kApply));
  // Events arrive for every device, so the page has to compare the Cord. One for address 3 leaves
  // Apply enabled; the one for Room's own Cord disables it without a press of the button.
  page->defevent(CordOf("Plant", "radio", 3));
  EXPECT_TRUE(harness.enabled(*form, kApply)) << "another device";
  page->defevent(CordOf("Plant", "radio", 10));
  EXPECT_FALSE(harness.enabled(*form, kApply));
}

TEST_F(IdentPageTest, OutOfStepAnswersAreRepeatedWhileTheMainWindowResynchronises) {
  Show("radio", 10);
  main.resyncs = 2;
  RT().script["DevSyncDef"] = [](int call) {
    // Call 1 answers kRTDeviceNotInSync and call 2 the code after it, so two different out-of-step
    // codes are tried. Both lie in the range RetryAfterResync accepts, and the third call
    // succeeds.
    return call <= 2 ? Fails(kRTDeviceNotInSync + call - 1, "out of step") : kResultOK;
  };
  harness.press(*form, kApply);
  EXPECT_EQ(Count("DevSyncDef 10"), 3);
  EXPECT_EQ(main.calls, (std::vector<std::string>{"Resync Plant.radio.DevAddr(10)", "Resync Plant.radio.DevAddr(10)"}));
  EXPECT_FALSE(harness.enabled(*form, kApply));

  // When the window gives up, the page shows its last answer.
  main.calls.clear();
  // Three resyncs allow three repeats on top of the first request, hence four resets. The answer
  // to the fourth is the one the user sees.
  main.resyncs = 3;
  RT().script["CommSendReset"] = [](int) { return Fails(kRTDeviceNotInSync, "still out of step"); };
  std::string shown;
  ExpectError(shown);
  harness.press(*form, kResetDevice);
  EXPECT_EQ(Count("CommSendReset 10"), 4);
  EXPECT_EQ(shown, "Error. / still out of step");
}

// ---- identity scan ----

TEST_F(IdentPageTest, AScanShowsTheIdentityAndWhetherTheDeviceIsInStep) {
  Show("radio", 10);
  PageRT &rt = RT();
  DevIdentInfo &id = rt.ident;
  // Above 2147483647, the largest signed 32-bit value, so the number appears correctly only if it
  // is treated as unsigned all the way to the text.
  id.serialNumber = 4000000001u;
  id.modelType = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
  id.hardwareRevision = 4;
  id.firmwareMajor = 2;
  id.firmwareMinor = 7;
  // The device counts as in step when its program id equals the second stamp of the definition.
  id.programId = static_cast<uint64_t>(Device("radio", 10).GetStamps().Second());
  // Texts that fill their fields have no terminator.
  std::memcpy(id.projectName, "ProjectNameSixte", 16);
  std::memcpy(id.deviceName, "Room", 4);
  std::memcpy(id.softwareVersion, "V1.2.3.4", 8);
  id.flag = true;
  harness.press(*form, kScanStatus);
  EXPECT_EQ(Count("CommScanIdent 10"), 1);
  // The page shows at most 19 characters of the model name, so the expected text is cut in the
  // same way. The firmware's minor number is padded to two digits: 2 and 7 give "2.07".
  const std::string model = std::string(ShortHwCoreNames[kModelRerov5A]).substr(0, 19);
  EXPECT_EQ(harness.text(*form, kStatusText), "Serial number: 4000000001\r\nHW Model: " + model +
                                                  " Rev:4\r\nQN Firmware: 2.07\r\nQN Software: V1.2.3.4\r\nProject: "
                                                  "ProjectNameSixte\r\nDevice : Room");
  EXPECT_EQ(Icon(kOnLineIcon), 2063);
  EXPECT_EQ(harness.text(*form, kOnLineLabel), "On-Line:");
  EXPECT_EQ(Icon(kInSyncIcon), 2063);
  EXPECT_EQ(Icon(kAuthorizedIcon), 2063);
  for (int32_t id2 : {kOnLineIcon, kOnLineLabel, kInSyncIcon, kInSyncLabel, kAuthorizedIcon})
    EXPECT_TRUE(harness.visible(*form, id2)) << id2;

  // The program matches, but the run time has the device out of step.
  rt.script["DevGetStatus"] = [](int) { return Fails(kRTDeviceNotInSync, "out of step"); };
  id.flag = false;
  harness.press(*form, kScanStatus);
  EXPECT_EQ(Icon(kInSyncIcon), 2062);
  EXPECT_EQ(Icon(kAuthorizedIcon), 2062);
  // The status answers well again before the id is changed, so the mismatch by one is the only
  // reason left for the icon to read 2062.
  rt.script.erase("DevGetStatus");
  id.programId += 1;
  harness.press(*form, kScanStatus);
  EXPECT_EQ(Icon(kInSyncIcon), 2062);

  // A failed scan shows the error in the page too.
  rt.script["CommScanIdent"] = [](int) { return Fails(kRTDeviceError, "COMM Receive timeout"); };
  std::string shown;
  ExpectError(shown);
  harness.press(*form, kScanStatus);
  EXPECT_EQ(shown, "Error. / COMM Receive timeout");
  EXPECT_EQ(Icon(kOnLineIcon), 2080);
  EXPECT_EQ(harness.text(*form, kOnLineLabel), "Error:");
  EXPECT_FALSE(harness.visible(*form, kInSyncIcon));
  EXPECT_FALSE(harness.visible(*form, kAuthorizedIcon));
  EXPECT_EQ(harness.text(*form, kStatusText), "COMM Receive timeout");
}

TEST_F(IdentPageTest, TheBarsShowTheCompiledProgramsShares) {
  Show("radio", 10);
  qnProgParentImpl parent(theProjectMgr);
  // Compiles the same definition as the page does, so the expected shares follow the compiler and
  // need no fixed numbers here.
  std::unique_ptr<qnHwProg> program(CompileDeviceProgram("", &Device("radio", 10), 0, &parent, "", false));
  ASSERT_TRUE(program);
  ResourceUsageRecord usage;
  program->ResourceUsage(usage);
  const struct {
    int32_t label;
    float value;
  } shares[] = {{kProgramLabel, usage.program},
                {kDataLabel, usage.data},
                {kAnalogLabel, usage.analogs},
                {kDigitalLabel, usage.digitals}};
  // A share is rounded up to a whole number, so 0.2 shows as 1 and 12.3 as 13. A program that uses
  // little never looks as if it used nothing.
  for (const auto &share : shares)
    EXPECT_EQ(harness.text(*form, share.label), std::to_string(static_cast<int>(std::ceil(share.value))))
        << share.label;
  // A cleared page shows "0" as well, so this makes sure that the comparison above was made with a
  // real share.
  EXPECT_NE(harness.text(*form, kProgramLabel), "0");
}

// ---- commands ----

TEST_F(IdentPageTest, ApplyChangeTellsTheDeviceAtThePreviousAddressToTakeTheNewOne) {
  Show("radio", 10);
  // This moves the definition to 12 only. The device itself still answers at 10, so Apply Change
  // must send to 10 and name 12 as the new address.
  Enter(kAddress, "12");
  harness.press(*form, kApplyChange);
  EXPECT_EQ(Calls().back(), "DevChangeAddress 10");
  EXPECT_EQ(RT().changedTo, 12);

  // The previous address as the user typed it.
  Enter(kPreviousAddress, "7");
  harness.press(*form, kApplyChange);
  EXPECT_EQ(Calls().back(), "DevChangeAddress 7");
  EXPECT_EQ(RT().changedTo, 12);

  RT().script["DevChangeAddress"] = [](int) { return Fails(kRTDeviceError, "No reply"); };
  std::string shown;
  ExpectError(shown);
  harness.press(*form, kApplyChange);
  EXPECT_EQ(shown, "Error. / No reply");
}

TEST_F(IdentPageTest, APreviousAddressThatIsNoDevicesIsRefused) {
  Show("radio", 10);
  Enter(kAddress, "12");
  // Gives the page a last good value that differs from both 10 and 12, so that falling back to it
  // can be told apart from falling back to an address of the definition.
  Enter(kPreviousAddress, "7");
  struct Case {
    const char *typed;
    const char *shown;
  } refused[] = {
      {"0", "Invalid Device Address / Device Address 0 is outside the device addresses 1 to 254."},
      {"-5", "Invalid Device Address / Device Address -5 is outside the device addresses 1 to 254."},
      {"300", "Invalid Device Address / Device Address 300 is outside the device addresses 1 to 254."},
      {"abc", "Invalid Device Address / \"abc\" is no device address: enter a number from 1 to 254."},
      {"", "Invalid Device Address / \"\" is no device address: enter a number from 1 to 254."},
  };
  for (const Case &c : refused) {
    std::string shown;
    ExpectError(shown);
    Enter(kPreviousAddress, c.typed);
    EXPECT_EQ(shown, c.shown) << c.typed;
    EXPECT_EQ(harness.text(*form, kPreviousAddress), "7") << c.typed;
    // "Apply Change" still reaches only the device at the last good address.
    harness.press(*form, kApplyChange);
    EXPECT_EQ(Calls().back(), "DevChangeAddress 7") << c.typed;
  }

  // The device may answer where another device or the masters sit: both are
  // addresses a device can hold, so they are taken.
  for (const char *typed : {"5", "247", "254", "1"}) {
    Enter(kPreviousAddress, typed);
    harness.press(*form, kApplyChange);
    EXPECT_EQ(Calls().back(), std::string("DevChangeAddress ") + typed);
    EXPECT_EQ(RT().changedTo, 12);
  }
  EXPECT_EQ(harness.pending(), 0u) << "no error shown for the good ones";
}

TEST_F(IdentPageTest, ResetGoesToTheDevicesAddressOnItsComm) {
  Show("radio", 10);
  harness.press(*form, kResetDevice);
  EXPECT_EQ(Calls().back(), "CommSendReset 10");
}

TEST_F(IdentPageTest, SendProgramUploadsAndScansOnSuccessOnly) {
  Show("radio", 10);
  Device("radio", 10).SetPassword("pw");
  // Pressing the button runs the progress form to its end, so its answer is registered beforehand.
  // The form is not pressed here: it has to close by itself when the upload is done.
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  harness.press(*form, kSendProgram);
  EXPECT_EQ(Count("DevInitUpload 10"), 1);
  EXPECT_EQ(Calls().back(), "CommScanIdent 10") << "scanned after the upload";
  EXPECT_TRUE(uploads::HasPasswordField(RT().uploaded.data(), static_cast<int32_t>(RT().uploaded.size()), "pw"));
  const int polls = Count("DevGetStatus 10");
  harness.tick(21);
  EXPECT_GT(Count("DevGetStatus 10"), polls) << "polling goes on";

  // A failed upload leaves polling off.
  RT().script["DevInitUpload"] = [](int) { return Fails(kRTJobRunning, "An upload runs already"); };
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    harness.press(f, kProgressCloseButton);
  });
  const int scans = Count("CommScanIdent 10");
  harness.press(*form, kSendProgram);
  EXPECT_EQ(Count("CommScanIdent 10"), scans + 1) << "only the precheck's";
  const int after = Count("DevGetStatus 10");
  // Two intervals pass, so polling that had been resumed would show as two more calls.
  harness.tick(42);
  EXPECT_EQ(Count("DevGetStatus 10"), after);
}

TEST_F(IdentPageTest, SetPasswordUploadsWithBothPasswordsAndKeepsTheOldOneUnlessItSucceeded) {
  Show("radio", 10);
  Device("radio", 10).SetPassword("old");
  // The scripted device has to hold the same password as the definition, as a real one would after
  // its last upload.
  RT().devicePassword = "old";
  // Cancelled: nothing sent.
  harness.answer(kSetPasswordDialogId, [&](Form &f) {
    EXPECT_EQ(dynamic_cast<QLineEdit *>(harness.widget(f, kPasswordPrevious))->text(), "old");
    harness.type(f, kPasswordNew, "new");
    harness.press(f, 2);
  });
  harness.press(*form, kSetPassword);
  EXPECT_EQ(Count("DevInitUpload 10"), 0);
  EXPECT_STREQ(Device("radio", 10).GetPassword(), "old");

  // Confirmed, the upload fails.
  RT().script["DevInitUpload"] = [](int call) {
    return call == 1 ? Fails(kRTJobRunning, "An upload runs already") : kResultOK;
  };
  harness.answer(kSetPasswordDialogId, [&](Form &f) {
    harness.type(f, kPasswordNew, "new");
    harness.press(f, kPasswordSet);
  });
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    harness.press(f, kProgressCloseButton);
  });
  harness.press(*form, kSetPassword);
  // The new password may enter the project only after the device has taken it. If it were kept
  // after a failed upload, the project and the device would hold different passwords.
  EXPECT_STREQ(Device("radio", 10).GetPassword(), "old");
  EXPECT_EQ(harness.text(*form, kPassword), "old");

  // Confirmed and uploaded: the image and the definition hold the new one.
  harness.answer(kSetPasswordDialogId, [&](Form &f) {
    harness.type(f, kPasswordNew, "new");
    harness.press(f, kPasswordSet);
  });
  harness.answer(kProgressDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  harness.press(*form, kSetPassword);
  EXPECT_TRUE(uploads::HasPasswordField(RT().uploaded.data(), static_cast<int32_t>(RT().uploaded.size()), "new"));
  EXPECT_STREQ(Device("radio", 10).GetPassword(), "new");
  EXPECT_EQ(harness.text(*form, kPassword), "new");
}

TEST_F(IdentPageTest, DistCopiesThePasswordIntoThePickedDefinitionsOnly) {
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  projecttree::AddDevice(radio, kModelMarlo6, "Other", 11);
  projecttree::AddDevice(radio, kModelRerov5A, "Third", 12);
  Show("radio", 10);
  Device("radio", 10).SetPassword("shared");
  // Applied with no row picked, so nothing may be copied.
  harness.answer(kApplyMultiDialogId, [&](Form &f) { harness.press(f, kApplyMultiApply); });
  harness.press(*form, kDistribute);
  EXPECT_STREQ(Device("radio", 11).GetPassword(), "");
  harness.answer(kApplyMultiDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kApplyMultiCaption), "Copy \"Password\" to ...");
    // Row 1 is the device at 12. The one at 11 is left unpicked and must keep its empty password.
    harness.choose(f, kApplyMultiList, 1);
    harness.press(f, kApplyMultiApply);
  });
  harness.press(*form, kDistribute);
  EXPECT_STREQ(Device("radio", 11).GetPassword(), "");
  EXPECT_STREQ(Device("radio", 12).GetPassword(), "shared");
  for (const std::string &call : Calls())
    EXPECT_EQ(call.find("DevInitUpload"), std::string::npos) << "nothing sent";
}

TEST_F(IdentPageTest, NonVolatileValuesAreReadWrittenAndCleared) {
  Show("radio", 10);
  EXPECT_FALSE(harness.enabled(*form, kWriteNV)) << "no snapshot yet";
  // Reads the stored snapshot again on each call, because every Read Non-Volatiles replaces it and
  // the description may change with it.
  const auto description = [this] {
    int32_t length = 0;
    const uint8_t *bytes = Device("radio", 10).GetAuxValue("NVInfo", length);
    std::unique_ptr<NonVolatileReader> reader(CreateNonVolatileReader(bytes, length));
    return std::string(reader->GetName());
  };
  harness.press(*form, kReadNV);
  ASSERT_NE(description(), "");
  EXPECT_EQ(harness.text(*form, kWriteNV), "Write Non-Volatiles\n" + description());
  EXPECT_TRUE(harness.enabled(*form, kWriteNV));
  // A snapshot without values still has a description, so the button names it but is disabled:
  // there would be nothing to write. One value, as set below, is enough to enable it again for the
  // writes that follow.
  main.nvValues = 0;
  harness.press(*form, kReadNV);
  EXPECT_EQ(harness.text(*form, kWriteNV), "Write Non-Volatiles\n" + description());
  EXPECT_FALSE(harness.enabled(*form, kWriteNV));
  main.nvValues = 1;
  harness.press(*form, kReadNV);

  const std::pair<int32_t, std::string> notices[] = {{kWriteNV, "Successfully Wrote Non-Volatiles"},
                                                     {kClearNV, "Successfully Cleared Non-Volatiles"}};
  for (const auto &notice : notices) {
    const int32_t button = notice.first;
    const std::string text = notice.second;
    bool closedByItself = false;
    harness.answer(kOkCancelDialogId, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Success");
      EXPECT_EQ(harness.text(f, kPromptMessage), text);
      // The notice stays for eleven ticks and closes on the twelfth. Nothing is pressed in it, so
      // a notice that did not close by itself leaves closedByItself false.
      harness.tick(11);
      EXPECT_TRUE(f.isopen());
      harness.tick(1);
      closedByItself = !f.isopen();
    });
    harness.press(*form, button);
    EXPECT_TRUE(closedByItself) << text;
  }

  main.nvSucceeds = false;
  for (int32_t button : {kReadNV, kWriteNV, kClearNV}) {
    std::string shown;
    ExpectError(shown);
    harness.press(*form, button);
    EXPECT_EQ(shown, "Error. / No answer") << button;
  }
  // Three reads with 2, 0 and 1 values, then the successful write and clear, then the three
  // refused requests. Those reached the service as well, so the list has eight entries.
  EXPECT_EQ(main.calls, (std::vector<std::string>{"SaveNVInfo", "SaveNVInfo", "SaveNVInfo", "RestoreNVInfo",
                                                  "ClearNV", "SaveNVInfo", "RestoreNVInfo", "ClearNV"}));
}

TEST_F(IdentPageTest, UnlinkReplacesTheCopyByAStandAloneDeviceAndTellsTheParent) {
  Show("bus", 6);
  harness.press(*form, kUnlink);
  // Fetched after the press, because Unlink puts another definition at address 6.
  DeviceDef &device = Device("bus", 6);
  EXPECT_FALSE(device.IsCopy());
  EXPECT_STREQ(device.GetName(), "AHU1");
  EXPECT_FALSE(harness.visible(*form, kUnlink));
  EXPECT_TRUE(harness.enabled(*form, kPassword));
  EXPECT_EQ(main.calls, std::vector<std::string>{"RefreshNode Plant.bus.DevAddr(6)"});
  EXPECT_EQ(Host().actions, std::vector<int32_t>{kUnlink});
  // The page works on the new definition.
  Enter(kName, "AHU2");
  EXPECT_STREQ(Device("bus", 6).GetName(), "AHU2");
}

TEST_F(IdentPageTest, ClockAndBaudRateOpenTheirDialogsForThisDevice) {
  Show("bus", 5);
  harness.answer(kDateTimeDialogId, [&](Form &f) { f.close(); });
  harness.press(*form, kSetClock);
  harness.answer(kSetBaudRateDialogId, [&](Form &f) { f.close(); });
  harness.press(*form, kSetBaudRate);
}

// ---- firmware ----

class FirmwareTest : public IdentPageTest {
protected:
  void SetUp() override { haveObjcopy_ = RunPeer("objcopy --version >/dev/null 2>&1").has_value(); }
  /// Writes name into the data folder as Intel hex made by objcopy from the bytes.
  std::string MakeHex(const std::string &name, const std::string &bytes) {
    const std::string folder = DataFolder();
    {
      FILE *file = std::fopen((folder + name + ".bin").c_str(), "wb");
      if (!file)
        return "";
      std::fwrite(bytes.data(), 1, bytes.size(), file);
      // Closing writes out the buffered bytes, so it has to happen before objcopy opens the file.
      std::fclose(file);
    }
    const bool made = RunPeer("objcopy -I binary -O ihex '" + folder + name + ".bin' '" + folder + name + "'").has_value();
    std::remove((folder + name + ".bin").c_str());
    return made ? folder + name : "";
  }
  // Must be called before the button is pressed. The path is captured by value because the file
  // dialog opens only after this function has returned.
  void Choose(const std::string &path) {
    harness.answerdialog([path](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {path})); });
  }
  // A repeatable pattern: seed 3 gives 3, 10, 17 and so on, wrapped to one byte. Bytes 128 places
  // apart differ, so a page cannot be mistaken for its neighbour.
  static std::string Bytes(int count, int seed) {
    std::string bytes;
    for (int i = 0; i < count; ++i)
      bytes += static_cast<char>((i * 7 + seed) & 0xFF);
    return bytes;
  }
  bool haveObjcopy_ = false;
};

TEST_F(FirmwareTest, AFileOfTheModelInAnyCaseIsFlashedAndTheDeviceScanned) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  // The Marlo6's search word, written in another case.
  std::string word = HexFileSearchWord(kModelMarlo6);
  for (char &c : word)
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::string bytes = Bytes(300, 3);
  const std::string path = MakeHex(word + "_4.hex", bytes);
  ASSERT_FALSE(path.empty());
  Show("bus", 5);
  Choose(path);
  harness.answer(kFlashDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  harness.press(*form, kUpdateFirmware);
  ASSERT_EQ(Count("DevInitFlash 5"), 1);
  EXPECT_EQ(Calls().back(), "CommScanIdent 5");
  // What is flashed is a serialised hex file and not bare bytes, so it is read back through the
  // stream reader before it is compared.
  pStreamReader record(RT().flashed.data(), static_cast<int32_t>(RT().flashed.size()));
  std::unique_ptr<HexFileReader> reader(CreateHexFileReaderFromStream(record));
  const char *error = "";
  ASSERT_TRUE(reader->IsValid(&error)) << error;
  // 300 bytes in pages of 128 make two full pages and a third with 44 bytes, which is why the last
  // comparison covers 44 bytes from offset 256.
  EXPECT_EQ(reader->PageCount(), 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader->PageData(0)), 128), bytes.substr(0, 128));
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(reader->PageData(2)), 44), bytes.substr(256, 44));
}

TEST_F(FirmwareTest, AnotherModelsFileIsFlashedOnlyWhenTheUserSaysYes) {
  SKIP_WITHOUT_PEER(haveObjcopy_, "objcopy");
  // A longer word that begins with the model's does not pass either.
  const std::string other = MakeHex(std::string(HexFileSearchWord(kModelMarlo6)) + "LCD_4.hex", Bytes(200, 1));
  ASSERT_FALSE(other.empty());
  Show("bus", 5);
  const int polls = Count("DevGetStatus 5");
  // Two ways of not agreeing, the answer 1051 and Cancel. Both must end the command before
  // anything is sent.
  for (int32_t answer : {int32_t{1051}, int32_t{kPromptCancel}}) {
    Choose(other);
    harness.answer(kYesNoCancelDialogId, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Device Hex miss-match");
      EXPECT_EQ(harness.text(f, kPromptMessage),
                std::string("The HEX file does not correspond to the device model(") + HwCoreNames[kModelMarlo6] +
                    ")\r\n Continue Dev(5) flashing with (" + other + ")?");
      harness.press(f, answer);
    });
    harness.press(*form, kUpdateFirmware);
  }
  // Cancelling the file dialog ends it too.
  harness.answerdialog([](QDialog &d) { d.reject(); });
  harness.press(*form, kUpdateFirmware);
  EXPECT_EQ(Count("DevInitFlash 5"), 0);
  harness.tick(21);
  // Exactly one poll for 21 ticks: the three abandoned commands made no status request of their
  // own and left the timer running.
  EXPECT_EQ(Count("DevGetStatus 5"), polls + 1) << "polling goes on";

  Choose(other);
  harness.answer(kYesNoCancelDialogId, [&](Form &f) { harness.press(f, 1052); });
  harness.answer(kFlashDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return !f.isopen(); }));
  });
  harness.press(*form, kUpdateFirmware);
  EXPECT_EQ(Count("DevInitFlash 5"), 1);
}

TEST_F(FirmwareTest, AnUnreadableFileAndAFailedFlashEndTheCommand) {
  Show("bus", 5);
  // Carries the model's word in its name, so it is the content that ends the command and the error
  // prompt is the one to expect.
  const std::string broken = DataFolder() + "MARLO6_bad.hex";
  {
    FILE *file = std::fopen(broken.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs("not hex\n", file);
    std::fclose(file);
  }
  Choose(broken);
  std::string shown;
  ExpectError(shown);
  harness.press(*form, kUpdateFirmware);
  // Tests for the beginning only, since the text after the caption is the reader's own message.
  EXPECT_EQ(shown.rfind(" Hex File Error / ", 0), 0u) << shown;
  EXPECT_EQ(Count("DevInitFlash 5"), 0);

  // The first half needs no peer and runs everywhere. Only the failing flash needs a real hex
  // file, so the test ends here and is not skipped as a whole.
  if (!haveObjcopy_)
    return;
  const std::string path = MakeHex(std::string(HexFileSearchWord(kModelMarlo6)) + "_5.hex", Bytes(64, 2));
  RT().script["DevInitFlash"] = [](int) { return Fails(kRTJobRunning, "Flash already running"); };
  Choose(path);
  harness.answer(kFlashDialogId, [&](Form &f) {
    ASSERT_TRUE(dialogfixtures::SettleUntil(harness, [&] { return harness.visible(f, kProgressErrorText); }));
    harness.press(f, kProgressCloseButton);
  });
  const int polls = Count("DevGetStatus 5");
  harness.press(*form, kUpdateFirmware);
  harness.tick(42);
  EXPECT_EQ(Count("DevGetStatus 5"), polls) << "polling stays off after a failed flash";
  EXPECT_EQ(Count("CommScanIdent 5"), 0);
}

// ---- in the main window ----

namespace identwindow {

/// The main window with its own synchronisation and this library's device
/// page, over the plant whose controller a scripted run time answers.
class IdentPageInWindowTest : public mainwindow::MainWindowFixture {
protected:
  IdentPageInWindowTest() {
    // Set before the window is built, so that the window makes its device page through this
    // function.
    TheMainWindowPages().ioDevicePage = [](Form &parent) -> QNDevPage * { return CreateIODEVIdent(parent); };
    ControllerRTFactories factories;
    factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
      return new PageRT;
    };
    SetControllerRTFactories(factories);
    window_ = std::make_unique<QNMainFormImpl>("");
    window_->showform();
    // The service CreateMainWindow would publish.
    theMainForm = window_.get();
    projecttree::AddPlant(*theProjectMgr);
    window_->RebuildTreeAndSelect(Cord());
    // Room, on the plant's comm "radio", as the tree reports a click on it.
    window_->treeselect(projecttree::TreeWindow::kTreeId, projecttree::TP({0, 2, 0}));
  }
  ~IdentPageInWindowTest() override {
    // Cleared before the window is destroyed, so that nothing finds a dead window through the
    // global while it goes down.
    theMainForm = nullptr;
    window_.reset();
    SetControllerRTFactories(ControllerRTFactories());
  }
  // The cast is to a reference, so a page that is no Form throws std::bad_cast here and is not
  // passed on as null.
  Form &Page() { return dynamic_cast<Form &>(*window_->ioDevicePage); }
  PageRT &RT() { return *dynamic_cast<PageRT *>(theProjectMgr->GetControllerRT(CordOf("Plant"))); }

  std::unique_ptr<QNMainFormImpl> window_;
};

TEST_F(IdentPageInWindowTest, SelectingTheDeviceShowsItsPage) {
  Form &page = Page();
  EXPECT_TRUE(page.intl()->window()->isVisible());
  EXPECT_EQ(harness.text(page, kName), "Room");
  EXPECT_EQ(harness.text(page, kAddress), "10");
}

TEST_F(IdentPageInWindowTest, ApplyChangeSendsFromTheAddressBeforeTheEditThoughTheWindowShowsTheNodeAgain) {
  Form &page = Page();
  // Two backspaces are enough for the "10" shown. Moving the focus afterwards makes the page take
  // the new address.
  harness.type(page, kAddress, "\b\b12");
  harness.focus(page, kName);
  EXPECT_EQ(harness.text(page, kAddress), "12");
  EXPECT_EQ(harness.text(page, kPreviousAddress), "10");
  // A scan finds the device out of step: the window resynchronises it and
  // hands the device to the page again.
  RT().script["CommScanIdent"] = [](int call) {
    return call == 1 ? Fails(kRTDeviceNotInSync, "Device out of step") : kResultOK;
  };
  harness.answer(kOkCancelDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); });
  harness.press(page, kScanStatus);
  // The window has bound the same device again, now at 12. Had the page started afresh, the
  // previous address would read 12 and Apply Change would miss the device, which still answers at
  // 10.
  EXPECT_EQ(harness.text(page, kPreviousAddress), "10");
  harness.press(page, kApplyChange);
  EXPECT_EQ(RT().Calls().back(), "DevChangeAddress 10");
  EXPECT_EQ(RT().changedTo, 12);
  // Another device shown, then this one again: its own address is the previous one.
  window_->treeselect(projecttree::TreeWindow::kTreeId, projecttree::TP({0, 0, 0}));
  window_->treeselect(projecttree::TreeWindow::kTreeId, projecttree::TP({0, 2, 0}));
  EXPECT_EQ(harness.text(page, kName), "Room");
  EXPECT_EQ(harness.text(page, kPreviousAddress), "12");
}

TEST_F(IdentPageInWindowTest, ARunTimeThatStaysOutOfStepEndsInTheWindowsSyncErrorAndThePagesLastAnswer) {
  // The page's requests find the device out of step; the window's own
  // synchronisations succeed.
  RT().script["DevSyncDef"] = [](int call) {
    // The page and the window take turns: the page asks and is refused on calls 1, 3, 5 and 7, and
    // the window synchronises successfully on 2, 4 and 6. That makes the seven counted below.
    return call % 2 == 1 ? Fails(kRTDeviceNotInSync, "Device out of step") : kResultOK;
  };
  // One sync prompt for each of the window's three synchronisations. After that the window gives
  // up with its own error, and only then does the page show its last answer, so two error prompts
  // follow.
  for (int i = 0; i < 3; ++i)
    harness.answer(kOkCancelDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); });
  std::vector<std::string> errors;
  for (int i = 0; i < 2; ++i)
    harness.answer(kErrorDialogId, [this, &errors](Form &f) {
      errors.push_back(f.intl()->window()->windowTitle().toStdString() + " / " + harness.text(f, kPromptMessage));
      harness.press(f, kPromptAffirm);
    });
  harness.press(Page(), kApply);
  EXPECT_EQ(errors, (std::vector<std::string>{"Sync Error. / Device out of step", "Error. / Device out of step"}));
  int syncs = 0;
  for (const std::string &call : RT().Calls())
    syncs += call == "DevSyncDef 10";
  EXPECT_EQ(syncs, 7) << "four from the page, three from the window";
}

// The window resynchronises another device of the comm while Room is shown
// (an upload running over the comm's devices finds it out of step): the page
// stays on Room, and what the user types goes to Room and its tree item.
TEST_F(IdentPageInWindowTest, AResyncOfAnotherDeviceLeavesThePageOnTheDeviceShown) {
  CommDef &radio = *theProjectMgr->GetCommByCord(CordOf("Plant", "radio"));
  DeviceDef &hall = *projecttree::AddDevice(radio, kModelRerov5A, "Hall", 11);
  // Hall was added behind the window's back, so the tree is rebuilt to give it an item. Room is
  // selected again afterwards because the rebuild was given the empty Cord.
  window_->RebuildTreeAndSelect(Cord());
  const auto roomPath = projecttree::TP({0, 2, 0});
  window_->treeselect(projecttree::TreeWindow::kTreeId, roomPath);
  Form &page = Page();
  ASSERT_EQ(harness.text(page, kName), "Room");

  Cord hallCord;
  hall.GetDeviceCord(hallCord);
  harness.answer(kOkCancelDialogId, [this](Form &f) { harness.press(f, kPromptAffirm); });
  // Called directly with Hall's Cord, in place of a running upload, while the page is bound to
  // Room.
  EXPECT_TRUE(theMainForm->RetryAfterResync(hallCord, RT(), Fails(kRTDeviceNotInSync, "Device out of step")));
  EXPECT_EQ(harness.pending(), 0u) << "Hall's sync prompt";
  EXPECT_EQ(harness.text(page, kName), "Room");
  EXPECT_EQ(harness.text(page, kAddress), "10");

  harness.type(page, kName, std::string(64, '\b') + "Lobby");
  harness.focus(page, kScanMode);
  EXPECT_STREQ(theProjectMgr->GetDeviceByCord(CordOf("Plant", "radio", 10))->GetName(), "Lobby");
  EXPECT_STREQ(hall.GetName(), "Hall");
  auto *tree = dynamic_cast<FrmTreeType *>(window_->tree);
  ASSERT_NE(tree, nullptr);
  // Checks both items, because a page that had moved to Hall would put the typed name on the wrong
  // one.
  EXPECT_EQ(tree->nodeof(roomPath)->text(0).toStdString(), "Lobby(10)");
  EXPECT_EQ(tree->nodeof(projecttree::TP({0, 2, 1}))->text(0).toStdString(), "Hall(11)");
}

/// An ESP32 node's run time whose node does not answer its own scan (address
/// 0), while the devices on its buses do.
class SilentNodeRT : public PageRT {
public:
  // The refusal is returned before the base class is reached, so a scan of address 0 neither
  // appears in Calls nor uses a script.
  StatusResult CommScanIdent(const Cord &comm, int32_t address, DevIdentInfo *info) override {
    if (address == 0)
      return Fails(kRTDeviceError, "The node does not answer");
    return PageRT::CommScanIdent(comm, address, info);
  }
};

// The device takes the image with the new password; the step after it, the
// parent controller's, fails. The project keeps what the device holds, so
// the next Send Program is not refused.
TEST_F(IdentPageInWindowTest, ANewPasswordTheDeviceTookIsKeptThoughTheParentControllersStepFails) {
  // A device on a bus of an ESP32 node: the parent step scans the node,
  // which does not answer.
  ControllerRTFactories factories;
  factories.ControllerRTRemoteDirectFactory = [](const char *, int32_t, const char *) -> ControllerRT * {
    return new PageRT;
  };
  factories.ControllerRTESPFactory = [](const char *, int32_t, const char *, bool) -> ControllerRT * {
    return new SilentNodeRT;
  };
  // Replaces the factories of the fixture before "Esp" is added, so its run time is the silent
  // one.
  SetControllerRTFactories(factories);
  projecttree::AddModelController(*theProjectMgr);
  CommDef &bus = *theProjectMgr->GetCommByCord(CordOf("Esp", "comm"));
  DeviceDef &pump = *projecttree::AddDevice(bus, kModelRerov5A, "Pump", 5);
  pump.SetPassword("old");
  Cord pumpCord;
  pump.GetDeviceCord(pumpCord);
  window_->RebuildTreeAndSelect(pumpCord);
  Form &page = Page();
  ASSERT_EQ(harness.text(page, kName), "Pump");
  auto &rt = *dynamic_cast<SilentNodeRT *>(theProjectMgr->GetControllerRT(CordOf("Esp")));
  // These run times do not come from IdentPageTest::Made, so the model they answer with has to be
  // set here to match the Pump.
  rt.ident.modelType = static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A));
  rt.devicePassword = "old";
  // The device answers with the password of the last image it took.
  rt.onUpload = [&rt](AsyncProgressMonitor *monitor) {
    for (const char *password : {"old", "new"})
      if (uploads::HasPasswordField(rt.uploaded.data(), static_cast<int32_t>(rt.uploaded.size()), password))
        rt.devicePassword = password;
    monitor->Done();
  };

  std::vector<std::string> shown;
  auto uploadForm = [&] {
    harness.answer(kProgressDialogId, [&](Form &f) {
      // Waits for either outcome, so an upload that is refused against expectation is noted in
      // shown and its form closed, and the comparison below reports it.
      ASSERT_TRUE(dialogfixtures::SettleUntil(
          harness, [&] { return !f.isopen() || harness.visible(f, kProgressErrorText); }));
      if (f.isopen()) {
        shown.push_back("upload: " + harness.text(f, kProgressErrorText));
        harness.press(f, kProgressCloseButton);
      }
    });
  };
  auto parentError = [&] {
    harness.answer(kErrorDialogId, [&](Form &f) {
      shown.push_back("parent: " + harness.text(f, kPromptMessage));
      harness.press(f, kPromptAffirm);
    });
  };

  harness.answer(kSetPasswordDialogId, [&](Form &f) {
    harness.type(f, kPasswordNew, "new");
    harness.press(f, kPasswordSet);
  });
  uploadForm();
  parentError();
  harness.press(page, kSetPassword);
  // A single entry from the parent step means that the upload itself went through. Only the scan
  // of the node afterwards failed.
  EXPECT_EQ(shown, std::vector<std::string>{"parent: The node does not answer"});
  ASSERT_EQ(rt.devicePassword, "new") << "the device took the image";
  EXPECT_STREQ(pump.GetPassword(), "new");
  EXPECT_EQ(harness.text(page, kPassword), "new");

  // The device now expects "new". This second upload passes only because the project kept that
  // password in spite of the parent's error; with "old" it would be refused and an "upload:" entry
  // would appear.
  shown.clear();
  uploadForm();
  parentError();
  harness.press(page, kSendProgram);
  EXPECT_EQ(shown, std::vector<std::string>{"parent: The node does not answer"}) << "the upload is not refused";
  int uploads = 0;
  for (const std::string &call : rt.Calls())
    uploads += call == "DevInitUpload 5";
  EXPECT_EQ(uploads, 2);
  EXPECT_EQ(harness.pending(), 0u);
}

} // namespace identwindow

} // namespace identpage
