// The comm page: loading a comm, renaming it, its kind of link, the scans
// and bulk operations through the shell's real Scanning dialog over a
// scripted run time, and its port settings pages.
#include "nodepages/CommPortPages.h"
#include "nodepages/NodePages.h"

#include "forms/CommonDialogs.h"
#include "forms/Formintl.h"
#include "forms/FormValue.h"
#include "forms/OpenDialogList.h"
#include "forms/FrmIconType.h"
#include "forms/FrmListType.h"
#include "forms/testkit/FormHarness.h"
#include "nodepages/CommPageFixtures_test.h"
#include "nodepagescore/CommDevices.h"
#include "project/COMMPortDef.h"
#include "project/DeviceModels.h"
#include "runtime/qnNet.h"
#include "shell/ComFlashingForm.h"
#include "shell/DeviceSettingDialogs.h"
#include "shell/ProgressDialogs.h"
#include "shell/UploadMultiForm.h"
#include "shell/ScanDlg.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <QLineEdit>
#include <QTreeWidget>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using commpage::CommPageTest;
using commpage::Ident;
using projecttree::CordOf;

namespace {

// These are the radios of the six kinds of link, in no numeric order. Tests loop over the list to
// check all of them at once, so a new kind needs an entry here and a case in KindOfTest.
constexpr int32_t kRadios[] = {1109, 1110, 1111, 1114, 1112, 1113};

/// The port sub-page over the dialog shown now, null when none is.
QWidget *SubPage(FormHarness &, Form &page, int32_t dialog) {
  // The search covers all descendants of the page's window. The cast drops widgets that are no
  // form surface, and resourceId picks the dialog. isVisible is also false when a parent is
  // hidden, so the page itself must be showing before this can find anything.
  for (QWidget *widget : page.intl()->window()->findChildren<QWidget *>())
    if (auto *surface = dynamic_cast<FormSurface *>(widget);
        surface && surface->resourceId == dialog && surface->isVisible())
      return surface;
  return nullptr;
}

/// The form of a sub-page's surface.
Form *SerialForm(QWidget &surface) { return static_cast<FormSurface &>(surface).intl->form; }

/// Replaces an edit's text as the user would and presses Enter.
/// Replaces an edit's text as the user would, then leaves the edit for
/// another control, which reports the new text.
bool Retype(FormHarness &harness, Form &form, int32_t id, const std::string &text, int32_t next) {
  // End puts the caret behind the old text, so the backspaces typed next remove all of it. For
  // "rs485" and the new text "lan" the harness types five backspaces and then "lan".
  harness.focus(form, id);
  harness.key(form, Qt::Key_End);
  const bool typed = harness.type(form, id, std::string(harness.text(form, id).size(), '\b') + text);
  // Moving the focus makes the edit report its text, so next must be another control than id. The
  // result tells whether the typing worked, not whether the page accepted the text; callers check
  // that on the definition.
  harness.focus(form, next);
  return typed;
}

/// Selects exactly these rows of the device list, as clicks would.
void SelectRows(nodepages::NodePageTest &, Form &form, FormHarness &harness, const std::vector<int> &rows) {
  // The rows are positions in the list, not device addresses, and they must exist: topLevelItem
  // gives null past the end. The assertion leaves just this helper when the list is missing; the
  // calling test goes on.
  auto *tree = dynamic_cast<QTreeWidget *>(harness.widget(form, 1187));
  ASSERT_NE(tree, nullptr);
  // Selection adds up from call to call, so the old one is dropped first and the result is the
  // given rows and no more.
  tree->clearSelection();
  for (int row : rows)
    tree->topLevelItem(row)->setSelected(true);
}

/// The kind of link of a radio button.
int32_t KindOfTest(int32_t radio) {
  // The ids and the kinds do not run in parallel: 1113 is kind 3, 1114 is kind 4, and 1112 comes
  // out as 5 through the default. An id that is no radio of the page gives 5 too.
  switch (radio) {
  case 1109: return 0;
  case 1110: return 1;
  case 1111: return 2;
  case 1113: return 3;
  case 1114: return 4;
  default: return 5;
  }
}

/// Restores the OEM values a test changes.
struct OemOptions {
  // The initialisers copy the three globals when the object is made, so a test must declare it
  // before it sets any of them.
  bool meshel = MeshelCommOption, wendal = WendalWirelessCommOption, server = TCPIPServerGatewayCommOption;
  // The destructor also runs when a failed ASSERT leaves the test early, so changed options do not
  // reach the tests that follow.
  ~OemOptions() {
    MeshelCommOption = meshel;
    WendalWirelessCommOption = wendal;
    TCPIPServerGatewayCommOption = server;
  }
};

// Covers the first load of a comm in full: name, radios, the sub-page of its kind with its values,
// and then the same page reloaded with the OEM options off.
TEST_F(CommPageTest, LoadsASerialCommWithItsRadiosNameAndSettings) {
  // Declared before the page, so it is destroyed after it: the page lives its whole life under the
  // options the test set.
  OemOptions oem;
  MeshelCommOption = WendalWirelessCommOption = TCPIPServerGatewayCommOption = true;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  EXPECT_EQ(harness.text(form, 1339), "rs485");
  EXPECT_TRUE(harness.checked(form, 1109));
  for (int32_t id : kRadios) {
    EXPECT_TRUE(harness.visible(form, id)) << id;
    EXPECT_TRUE(harness.enabled(form, id)) << id;
    // One pass checks both that the serial radio is on and that the other five are off.
    EXPECT_EQ(harness.checked(form, id), id == 1109) << id;
  }
  EXPECT_EQ(harness.text(form, 1111), MeshelName);
  EXPECT_FALSE(harness.visible(form, 1312));
  // 154 is the dialog of the serial kind. The lookup doubles as the check that the sub-page is
  // really visible.
  QWidget *serial = SubPage(harness, form, 154);
  ASSERT_NE(serial, nullptr);
  // SerialForm casts without a check, which is why the surface is asserted first. The helper
  // serves other sub-pages too, not just the serial one.
  Form &serialForm = *SerialForm(*serial);
  EXPECT_EQ(harness.text(serialForm, 1136), "COM3");
  // The list offers COM1 to COM255, whatever ports the machine has.
  EXPECT_EQ(harness.entries(serialForm, 1136).size(), 255u);
  EXPECT_EQ(harness.text(serialForm, 1017), "19200");
  EXPECT_EQ(harness.text(serialForm, 1287), "Even");
  EXPECT_EQ(harness.text(serialForm, 1352), "700");
  EXPECT_EQ(SubPage(harness, form, 559), nullptr) << "only the kind's own page is shown";
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_page_serial")));

  // The list's icons are the 25 of the resources.
  auto *list = dynamic_cast<FrmListType *>(form.intl()->item(1187));
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->icons(), 25);

  // Without the options their radios go; "Simulated" takes the web gateway's place.
  MeshelCommOption = WendalWirelessCommOption = TCPIPServerGatewayCommOption = false;
  // The options take effect when a comm is loaded, so the page is handed a comm after the change.
  // "lan" is a gateway comm, which also moves the check from radio 1109 to 1110.
  page->setdefcord(CordOf("Works", "lan"));
  EXPECT_TRUE(harness.checked(form, 1110));
  for (int32_t id : {1111, 1113, 1114})
    EXPECT_FALSE(harness.visible(form, id)) << id;
  // Radio 1111 is hidden but keeps its place, so its corner can still be read and compared with
  // the one 1112 moved to.
  EXPECT_EQ(harness.geometry(form, 1112).topLeft(), harness.geometry(form, 1111).topLeft());
  EXPECT_NE(SubPage(harness, form, 559), nullptr);
}

// Goes through the six kinds by pressing the radios, then checks what a definition event does to
// Apply and what simulation does to the radios.
TEST_F(CommPageTest, EachKindShowsItsPageAndASimulatingControllerOnlySimulated) {
  OemOptions oem;
  MeshelCommOption = WendalWirelessCommOption = TCPIPServerGatewayCommOption = true;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  // The comm starts as serial, and serial stands last in the table, so each press really changes
  // the kind.
  const struct {
    int32_t radio, dialog;
    const char *name;
  } kinds[] = {{1110, 559, "gateway"}, {1111, 560, "web_gateway"}, {1113, 562, "radio"},
               {1114, 563, "server_gateway"}, {1112, 561, "simulated"}, {1109, 154, "serial"}};
  for (const auto &k : kinds) {
    // The recorded calls are compared as a whole list, so leftovers of the previous kind must go
    // first. One press has to give exactly one Refresh.
    main.calls.clear();
    ASSERT_TRUE(harness.press(form, k.radio)) << k.name;
    EXPECT_EQ(comm->GetPortSettings()->GetKind(), KindOfTest(k.radio)) << k.name;
    EXPECT_NE(SubPage(harness, form, k.dialog), nullptr) << k.name;
    EXPECT_EQ(main.calls, std::vector<std::string>{"Refresh(Works.rs485)"}) << k.name;
    // A change of kind is an unsent change of the definition, so it enables Apply.
    EXPECT_TRUE(harness.enabled(form, 1011)) << k.name;
    EXPECT_TRUE(FormHarness::render(form, ReviewPath(std::string("comm_page_") + k.name))) << k.name;
  }

  // A definition event for this comm disables "Apply"; another comm's does not.
  page->defevent(CordOf("Works", "lan"));
  // Apply is still enabled from the last press in the loop, which is what makes the two events
  // distinguishable.
  EXPECT_TRUE(harness.enabled(form, 1011));
  page->defevent(CordOf("Works", "rs485"));
  EXPECT_FALSE(harness.enabled(form, 1011));

  controller->SetSimulating(true);
  // The page picks up the simulating state on a load. The comm's own kind is serial again after
  // the loop, and still 1112 is the one radio left enabled.
  page->setdefcord(CordOf("Works", "rs485"));
  for (int32_t id : kRadios)
    EXPECT_EQ(harness.enabled(form, id), id == 1112) << id;
}

// The tree hands the page one comm after another: after any sequence, the
// page shows the settings page of the comm's own kind and no other (a
// Meshel comm's page no longer stays under a Server Gateway comm's).
TEST_F(CommPageTest, EachCommSelectedShowsOnlyTheSettingsPageOfItsKind) {
  OemOptions oem;
  MeshelCommOption = WendalWirelessCommOption = TCPIPServerGatewayCommOption = true;
  // Pairs each kind with its dialog, its radio and the name of a comm of that kind in "Works".
  const struct {
    int32_t kind, dialog, radio;
    const char *name;
  } kinds[] = {{kPortSerial, 154, 1109, "rs485"},      {kPortMBGateway, 559, 1110, "lan"},
               {kPortMeshelnet, 560, 1111, "web"},     {kPortWendal, 562, 1113, "radio"},
               {kPortServerGateway, 563, 1114, "sgw"}, {kPortSimulated, 561, 1112, "sim"}};
  // "rs485" and "lan" are in the project already, so comms are added from kPortMeshelnet on. This
  // relies on the serial and gateway constants being smaller than that one.
  for (const auto &k : kinds)
    if (k.kind >= kPortMeshelnet)
      controller->InsertComm(CreateCommDef(k.kind, false, k.name), -1);
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  // Collects all visible settings pages in table order. Comparing the result with a list of one
  // entry proves that the right page is shown and that none of the other five is.
  auto shown = [&] {
    std::vector<int32_t> dialogs;
    for (const auto &k : kinds)
      if (SubPage(harness, form, k.dialog))
        dialogs.push_back(k.dialog);
    return dialogs;
  };
  // The two loops give all 36 ordered pairs, including a comm followed by itself, because a page
  // left behind may show up in one direction and not in the other.
  for (const auto &from : kinds)
    for (const auto &to : kinds) {
      // Names the pair in any failure below, which would otherwise not tell which of the 36 steps
      // it came from.
      SCOPED_TRACE(std::string(from.name) + " then " + to.name);
      page->setdefcord(CordOf("Works", from.name));
      // The first load is asserted, since a wrong starting page would make the check of the second
      // load meaningless.
      ASSERT_EQ(shown(), std::vector<int32_t>{from.dialog});
      page->setdefcord(CordOf("Works", to.name));
      EXPECT_EQ(shown(), std::vector<int32_t>{to.dialog});
      EXPECT_TRUE(harness.checked(form, to.radio));
    }
}

// An Esp controller's comm has no kind to choose: radios, name and Apply are hidden and no
// settings page is open, while a text takes their place and the device list stays.
TEST_F(CommPageTest, AnEspControllersCommShowsOnlyItsPortTextAndTheList) {
  projecttree::AddModelController(*theProjectMgr, "Esp");
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  ControllerDef *esp = theProjectMgr->GetControllerByCord(CordOf("Esp"));
  ASSERT_NE(esp, nullptr);
  // The comm's name is read from the definition, so the test does not depend on what a new Esp
  // controller calls its first comm.
  page->setdefcord(CordOf("Esp", esp->GetComm(0)->GetName()));
  EXPECT_TRUE(harness.visible(form, 1312));
  EXPECT_EQ(harness.text(form, 1312), "Get Com Settings Error: device not connected");
  for (int32_t id : kRadios)
    EXPECT_FALSE(harness.visible(form, id)) << id;
  for (int32_t id : {1011, 1339, 1311})
    EXPECT_FALSE(harness.visible(form, id)) << id;
  EXPECT_TRUE(harness.visible(form, 1187));
  for (int32_t dialog : {154, 559, 560, 561, 562, 563})
    EXPECT_EQ(SubPage(harness, form, dialog), nullptr) << dialog;
}

// A taken name must leave edit, definition, main window and run time untouched; an accepted one
// must reach all of them in the same shortened form.
TEST_F(CommPageTest, RenameIsRefusedForAnyCommNameAndCutOnceWhenAccepted) {
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  projecttree::AddDevice(*comm, kModelRerov5A, "Boiler", 4);
  page->setdefcord(CordOf("Works", "rs485"));
  // Its own name is refused as well (an edit reports it when told so).
  for (const char *name : {"rs485", "lan"}) {
    // The script is set before the edit reports, because the question comes up while that report
    // is being handled.
    harness.answer(kOkCancelDialogId, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Node name must be Unique");
      EXPECT_EQ(harness.text(f, kPromptMessage), "Node name must be Unique");
      harness.press(f, kPromptAffirm);
    });
    // The comm's own name goes straight to newvalue, so the test covers the page's refusal and not
    // whether an edit reports a text that has not changed.
    if (std::string(name) == "rs485") {
      TextValue same(name);
      form.newvalue(1339, &same, -1);
    } else {
      ASSERT_TRUE(Retype(harness, form, 1339, name, 1194)) << name;
    }
    // After the refusal the edit shows the old name again, so what is on screen agrees with the
    // definition.
    EXPECT_EQ(harness.text(form, 1339), "rs485") << name;
    EXPECT_STREQ(comm->GetName(), "rs485") << name;
  }
  EXPECT_TRUE(main.calls.empty());

  // Sixty characters are more than a name holds; 47 of them are kept. The checks below compare the
  // definition, the lookup by cord, the Refresh and the CommSync with the same 47 characters, so a
  // second, different cut anywhere would fail one of them.
  const std::string longName(60, 'x');
  ASSERT_TRUE(Retype(harness, form, 1339, longName, 1194));
  const std::string cut(47, 'x');
  EXPECT_EQ(comm->GetName(), cut);
  EXPECT_NE(theProjectMgr->GetCommByCord(CordOf("Works", cut.c_str())), nullptr)
      << "the definition answers for the name it holds";
  EXPECT_EQ(main.calls, std::vector<std::string>{"Refresh(Works." + cut + ")"});
  EXPECT_TRUE(harness.enabled(form, 1011));
  // The controller this program runs takes the new name at once, the comm
  // addressed under its old one; the refused names reached it not.
  EXPECT_EQ(rt->Calls("CommSync"), std::vector<std::string>{"CommSync(rs485 as " + cut + ")"});
}

// Sends the definition twice, first refused and then accepted, and checks that Apply follows the
// outcome and not the press.
TEST_F(CommPageTest, ApplySendsTheDefinitionAndStaysEnabledOnlyWhenItFailed) {
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  // The change of kind gives Apply something to send; it is disabled right after a definition
  // event for this comm.
  ASSERT_TRUE(harness.press(form, 1110));
  ASSERT_TRUE(harness.enabled(form, 1011));

  rt->setDef = StatusResult(101004, "Controller refused");
  // The script waits for the error text by letting events run. The bound of 100000 rounds turns a
  // text that never comes into a failed expectation instead of a test that hangs.
  harness.answer(kProgressDialogId, [&](Form &f) {
    for (int i = 0; i < 100000 && !harness.visible(f, kProgressErrorText); ++i)
      harness.settle();
    EXPECT_EQ(harness.text(f, kProgressErrorText), "Error:Controller refused");
    // After a failure the progress dialog stays until it is closed, so the script has to press the
    // button.
    harness.press(f, kProgressCloseButton);
  });
  ASSERT_TRUE(harness.press(form, 1011));
  EXPECT_EQ(rt->setDefs.load(), 1);
  EXPECT_TRUE(harness.enabled(form, 1011)) << "a failed send leaves Apply enabled";

  rt->setDef = kResultOK;
  // After a success the dialog must close by itself. The script presses nothing and just drives
  // events and ticks until the form is no longer open.
  harness.answer(kProgressDialogId, [&](Form &f) {
    for (int i = 0; i < 100000 && f.isopen(); ++i) {
      harness.settle();
      harness.tick();
    }
    EXPECT_FALSE(f.isopen());
  });
  ASSERT_TRUE(harness.press(form, 1011));
  // The count is the total of both presses, so 2 means one send for each and no hidden repeat
  // after the failure.
  EXPECT_EQ(rt->setDefs.load(), 2);
  EXPECT_FALSE(harness.enabled(form, 1011)) << "the definition reached the run time";
}

// Follows a scan from the typed range over the requests to the run time to the rows shown, then
// the ways a row is scanned again, and last when the list is kept or emptied.
TEST_F(CommPageTest, ScanRangeScansTheAddressesInOrderAndShowsTheirRows) {
  DeviceDef *boiler = projecttree::AddDevice(*comm, kModelRerov5A, "Boiler", 2);
  projecttree::AddDevice(*comm, kModelMBDev, "Meter", 3);
  DeviceDef *ahu = projecttree::AddDevice(*comm, kModelMarlo6, "AHU", 7);
  // The stamp the run time will report for the AHU is taken from its definition, so the two match.
  // The Boiler reports 1 instead, which does not match.
  const uint64_t ahuStamp = static_cast<uint64_t>(ahu->GetStamps().Second());
  // Address 1 answers, but the project has no device there. Its row must show the names the device
  // itself reports.
  rt->devices[1].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "Other", "Found");
  rt->devices[2].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "Works", "Boiler", 1);
  // The entry lets address 3 answer the probe, while an identity request would fail. The On-Line
  // row below therefore shows that the request was never made.
  rt->devices[3].ident = StatusResult(101004, "must not be asked");
  rt->devices[7].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelMarlo6)), "Works", "AHU", ahuStamp);
  rt->devices[7].scanning = true;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  // The range mixes a span, a single address and two that are dropped: 300 and 0. What is left is
  // 1, 2, 3 and 7, and the newline enters the text.
  ASSERT_TRUE(harness.type(form, 1194, "1-3,7,300,0\n"));
  const std::vector<std::string> lines = RunScan(form, 1023, 0, "Scanning devices ...");
  EXPECT_EQ(lines, (std::vector<std::string>{"Found Address (1)", "Found Address (2)", "Found Address (3)",
                                             "Found Address (7)"}));
  // The probe is a Modbus read: function 3, start 0 * 256 + 100 = 100, count 0 * 256 + 1 = 1. So
  // each address is asked for one holding register, number 100.
  EXPECT_EQ(rt->Calls("MB"), (std::vector<std::string>{"MB(1 rs485 level 3: 3 0 100 0 1)",
                                                        "MB(2 rs485 level 3: 3 0 100 0 1)",
                                                        "MB(3 rs485 level 3: 3 0 100 0 1)",
                                                        "MB(7 rs485 level 3: 3 0 100 0 1)"}));
  EXPECT_EQ(rt->Calls("Ident"), (std::vector<std::string>{"Ident(1)", "Ident(2)", "Ident(7)"}))
      << "the Modbus device is on line after the probe alone";
  EXPECT_EQ(rt->Calls("Status"), std::vector<std::string>{"Status(7)"}) << "only a matching stamp asks";
  const std::vector<std::string> rows = Rows(form, 1187);
  // Asserted because the next lines index the rows.
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0], std::string(" (001)\t") + DeviceModelName(kModelRerov5A) + " \tOther \tFound \tOn-Line \t2.05 \t");
  EXPECT_EQ(rows[1], std::string(" (002)\t") + DeviceModelName(kModelRerov5A) + " \tWorks \tBoiler \tOn-Line \t2.05 \t");
  // The Modbus device was not asked for its identity, so names stay blank and the version reads
  // 0.00. The model comes from the project.
  EXPECT_EQ(rows[2], std::string(" (003)\t") + DeviceModelName(kModelMBDev) + " \t \t \tOn-Line \t0.00 \t");
  // The AHU's stamp matched, so its status was asked, and that answer turns On-Line into On-Scan.
  EXPECT_EQ(rows[3], std::string(" (007)\t") + DeviceModelName(kModelMarlo6) + " \tWorks \tAHU \tOn-Scan \t2.05 \t");
  auto *list = dynamic_cast<FrmListType *>(form.intl()->item(1187));
  // The icon tells whether the project has the device: address 1 is unknown to it and gets 'A',
  // while 2 and 7 are in it and get 'B'.
  EXPECT_EQ(list->rowimages(0).image, CommModelIcon(kModelRerov5A, 'A'));
  EXPECT_EQ(list->rowimages(1).image, CommModelIcon(kModelRerov5A, 'B'));
  EXPECT_EQ(list->rowimages(3).image, CommModelIcon(kModelMarlo6, 'B'));
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_page_scanned")));

  // "Re-Scan" on the dialog's own ticks: the selected rows only.
  rt->calls.clear();
  // Rows 0 and 3 are the addresses 1 and 7, so the probes below must skip 2 and 3.
  SelectRows(*this, form, harness, {0, 3});
  const std::vector<std::string> ticked = TickScan(form, 1162);
  ASSERT_FALSE(ticked.empty());
  EXPECT_EQ(ticked.front(), "Found Address (1)");
  EXPECT_EQ(rt->Calls("MB"), (std::vector<std::string>{"MB(1 rs485 level 3: 3 0 100 0 1)",
                                                        "MB(7 rs485 level 3: 3 0 100 0 1)"}));

  // A finished upload scans the device's row again.
  rt->devices[2].probe = false;
  // The page is also the parent of the upload dialog, and the finished upload reaches it through
  // that interface. With the probe now failing, the new scan can be told from the old row.
  dynamic_cast<UploadsDlgParent &>(form).UploadDone(*boiler);
  // A device that stops answering loses model and version but keeps project and name from the
  // earlier scan.
  EXPECT_EQ(Rows(form, 1187)[1], " (002)\t \tWorks \tBoiler \tN/C \t   \t");
  EXPECT_EQ(Rows(form, 1187)[0].find("N/C"), std::string::npos) << "only that device's row";

  // Another comm empties the list; the same comm again keeps it.
  page->setdefcord(CordOf("Works", "rs485"));
  EXPECT_EQ(Rows(form, 1187).size(), 4u);
  page->setdefcord(CordOf("Works", "lan"));
  EXPECT_TRUE(Rows(form, 1187).empty());
}

// Sets a failure that belongs to one device against one that concerns the whole comm, and hands
// the page a comm while a scan step is still running.
TEST_F(CommPageTest, ACommTheRunTimeDoesNotKnowEndsTheScanOtherFailuresMarkTheRow) {
  projecttree::AddDevice(*comm, kModelRerov5A, "A", 1);
  projecttree::AddDevice(*comm, kModelRerov5A, "B", 2);
  projecttree::AddDevice(*comm, kModelRerov5A, "C", 3);
  projecttree::AddDevice(*comm, kModelRerov5A, "D", 4);
  // Status 101004 is an ordinary failure: the row becomes N/C and the scan goes on. Status 101014
  // on address 3 ends it. Address 2 gets no entry at all and so fails at the probe, before any
  // identity request.
  rt->devices[1].ident = StatusResult(101004, "CRC error");
  rt->devices[3].ident = StatusResult(101014, "Comm not found");
  // The bare index makes an entry for address 4, so that device would answer. Its absence from the
  // calls and rows then shows that the scan stopped before it.
  rt->devices[4];
  // One retry is allowed, which is why address 3 is asked twice below and not more.
  main.retries = 1;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  // The resynchronisation hands the page its comm again in the middle of
  // the step (the sanitizers watch the row the step holds).
  main.onResync = [&] { page->setdefcord(CordOf("Works", "rs485", 3)); };
  // No range is typed here: button 1191 goes through the project's devices, 1 to 4. The cord
  // handed over in the middle names device 3 but the same comm, so the list is kept. The empty
  // third line is the end at address 3, which brings no text.
  const std::vector<std::string> lines = RunScan(form, 1191, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"Address (1) not responding.", "Address (2) not responding.", ""}));
  EXPECT_EQ(rt->Calls("Ident"), (std::vector<std::string>{"Ident(1)", "Ident(3)", "Ident(3)"}))
      << "the out-of-step answer goes through the retry rule once";
  const std::vector<std::string> rows = Rows(form, 1187);
  ASSERT_EQ(rows.size(), 2u) << "the rows after the stop are not shown";
  EXPECT_EQ(rows[0], " (001)\t \t \t \tN/C \t   \t");
  EXPECT_EQ(rows[1], " (002)\t \t \t \tN/C \t   \t");

  // Another comm handed over during a step ends the operation and empties
  // the list, which belongs to that comm from then on.
  main.retries = 1;
  main.onResync = [&] { page->setdefcord(CordOf("Works", "lan")); };
  // The same three steps run as before, but this time the comm changes in the third, where the
  // retry happens. The two rows already filled must go as well.
  EXPECT_EQ(RunScan(form, 1191, 0).size(), 3u);
  EXPECT_TRUE(Rows(form, 1187).empty());
  EXPECT_EQ(harness.text(form, 1339), "lan");
}

// Runs read, write, clear, reset and scan mode over selected rows, with devices that fail, are
// busy or are missing from the project.
TEST_F(CommPageTest, BulkOperationsStepThroughTheSelectedRows) {
  for (int32_t address : {1, 2, 3})
    projecttree::AddDevice(*comm, kModelRerov5A, ("D" + std::to_string(address)).c_str(), address);
  // Address 9 answers the scan but is not in the project, which gives a row without a project
  // device.
  for (int32_t address : {1, 2, 3, 9})
    rt->devices[address].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "W", "X");
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  // The rows follow the typed order, not the addresses: row 0 is address 1, row 1 is 9, row 2 is 2
  // and row 3 is 3. All selections below count on this.
  ASSERT_TRUE(harness.type(form, 1194, "1,9,2,3\n"));
  RunScan(form, 1023, 0);

  // Each case holds the button, the operation number the dialog must show, a script that sets the
  // results, and the expected lines and calls. An address missing from nvResults succeeds. With
  // 101004 on address 2 the read still goes on to 3; with 101008 on address 1 it ends there with
  // an empty line.
  struct Case {
    const char *what;
    int32_t button, operation;
    std::function<void()> script;
    std::vector<std::string> lines;
    std::vector<std::string> calls;
  } cases[] = {
      {"read", 1190, 2, [&] { main.nvResults = {{2, StatusResult(101004, "Timeout")}}; },
       {"Dev(1) Non-Volatiles read.", "Dev(2) Error:Timeout", "Dev(3) Non-Volatiles read."},
       {"Read(1)", "Read(2)", "Read(3)"}},
      {"read, busy ends without text", 1190, 2, [&] { main.nvResults = {{1, StatusResult(101008, "Busy")}}; }, {""},
       {"Read(1)"}},
      {"write", 1189, 3, [&] { main.nvResults.clear(); },
       {"Dev(1) Non-Volatiles written.", "Dev(2) Non-Volatiles written.", "Dev(3) Non-Volatiles written."},
       {"Write(1)", "Write(2)", "Write(3)"}},
      {"clear", 1196, 7, [&] { main.nvResults = {{3, StatusResult(101005, "Lost")}}; },
       {"Dev(1) Non-Volatiles Cleared.", "Dev(2) Non-Volatiles Cleared.", "Dev(3) Error:Lost"},
       {"Clear(1)", "Clear(2)", "Clear(3)"}},
  };
  for (const Case &c : cases) {
    // The results stay from one case to the next, so every script sets them anew; the write case
    // clears the busy answer that would stop it at address 1.
    c.script();
    main.calls.clear();
    SelectRows(*this, form, harness, {0, 2, 3});
    EXPECT_EQ(RunScan(form, c.button, c.operation), c.lines) << c.what;
    EXPECT_EQ(main.calls, c.calls) << c.what;
  }

  // A selected row without a project device stops read, write, clear and reset there.
  for (auto [button, operation] : {std::pair{1190, 2}, {1189, 3}, {1196, 7}, {1157, 4}}) {
    main.calls.clear();
    rt->calls.clear();
    // The rows are the addresses 1, 9 and 2. Address 1 is done, 9 ends the operation, and 2 is
    // never reached: two lines, but one call.
    SelectRows(*this, form, harness, {0, 1, 2});
    EXPECT_EQ(RunScan(form, button, operation).size(), 2u) << button;
    // Read, write and clear are recorded by the main window, reset by the run time. The sum lets
    // one check serve all four buttons.
    EXPECT_EQ(main.calls.size() + rt->Calls("Reset").size(), 1u) << button;
  }

  // Reset marks failing rows N/C and redraws them.
  rt->devices[2].reset = StatusResult(101004, "No reply");
  // Rows 2 and 3 are the addresses 2 and 3. The first fails and the second must still be reset.
  SelectRows(*this, form, harness, {2, 3});
  EXPECT_EQ(RunScan(form, 1157, 4, "Resetting devices ..."),
            (std::vector<std::string>{"Dev(2) Error:No reply", "Dev(3) reset."}));
  EXPECT_EQ(Rows(form, 1187)[2].find("N/C") != std::string::npos, true);

  // Scan mode: a row without a device only reports; a failing one goes on.
  rt->calls.clear();
  rt->devices[2].scanMode = StatusResult(101004, "Refused");
  SelectRows(*this, form, harness, {0, 1, 2});
  // The mode is asked once, before the operation starts, and then used for all selected rows.
  // Entry 2 of the list is OFF.
  harness.answer(kSetScanModeDialogId, [&](Form &f) {
    harness.choose(f, kScanModeList, 2);
    harness.press(f, kScanModeApply);
  });
  const std::vector<std::string> lines = RunScan(form, 1014, 6, "Setting devices scan mode...");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "Dev(1) scan mode set.");
  EXPECT_EQ(lines[1], "Dev(9) Error:DeviceDef not found");
  // The last line still carries the progress text in front of the error. Its "3 of 4" is the third
  // of the four rows in the list, although three are selected.
  EXPECT_EQ(lines[2], "Setting Scan Mode to OFF for Device Address(2)   3 of 4 ...\r\nDev(2) Error:Refused");
  EXPECT_EQ(rt->Calls("ScanMode"), (std::vector<std::string>{"ScanMode(1 2 1)", "ScanMode(2 2 1)"}))
      << "the mode is set in the definition between the two stamp readings";
  // For address 1 the mode is also in the project's definition, not just in the device.
  EXPECT_EQ(comm->GetDevice(comm->FindDeviceIndex(1))->GetScanMode(), 2);

  // Cancelling the Set Scan Mode dialog does nothing.
  rt->calls.clear();
  // Escape leaves the dialog without a mode, so no operation may start and the run time must see
  // no call at all.
  harness.answer(kSetScanModeDialogId, [&](Form &f) { harness.key(f, Qt::Key_Escape); });
  harness.press(form, 1014);
  EXPECT_TRUE(rt->calls.empty());
}

// Adds scanned devices to the project and checks that a row whose device has been added does not
// add it a second time.
TEST_F(CommPageTest, AddToProjectMakesTheDeviceOnce) {
  rt->devices[5].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "Old", "Lobby");
  // The name of this device is three blanks, which does not count as a name; the device added for
  // it is called "IO" below.
  rt->devices[6].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "Old", "   ");
  // Type 250 with empty names stands for a device whose model is not known.
  rt->devices[8].info = Ident(250, "", "");
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  ASSERT_TRUE(harness.type(form, 1194, "5,6,8\n"));
  RunScan(form, 1023, 0);
  rt->calls.clear();
  SelectRows(*this, form, harness, {0, 1, 2});
  // The unknown device at address 8 ends the operation with an empty line, and the two devices
  // added before it stay.
  EXPECT_EQ(RunScan(form, 1004, 5, "Adding devices ..."),
            (std::vector<std::string>{"Dev(5) added.", "Dev(6) added.", ""}));
  ASSERT_EQ(comm->DeviceCount(), 2) << "model 0 stops the operation";
  EXPECT_STREQ(comm->GetDevice(0)->GetName(), "Lobby");
  EXPECT_STREQ(comm->GetDevice(1)->GetName(), "IO");
  // Each new device is synchronised from the run time, and the tree gets a node for it, addressed
  // by device address and not by name.
  EXPECT_EQ(rt->Calls("Sync"), (std::vector<std::string>{"Sync(5)", "Sync(6)"}));
  EXPECT_EQ(main.calls, (std::vector<std::string>{"AddNode(Works.rs485.DevAddr(5))", "AddNode(Works.rs485.DevAddr(6))"}));
  auto *list = dynamic_cast<FrmListType *>(form.intl()->item(1187));
  // The icon changes together with the row, without another scan.
  EXPECT_EQ(list->rowimages(0).image, 1);

  // The row now holds the new device: a second Add stops at once.
  main.calls.clear();
  SelectRows(*this, form, harness, {0});
  // The single empty line means that the operation ended on its first row. Count and calls confirm
  // that nothing was added.
  EXPECT_EQ(RunScan(form, 1004, 5), std::vector<std::string>{""});
  EXPECT_EQ(comm->DeviceCount(), 2);
  EXPECT_TRUE(main.calls.empty());
}

// Covers the buttons that open a question or dialog of their own; which one appears depends on the
// selection and on the flashing state the run time reports.
TEST_F(CommPageTest, FirmwareAndClockAskTheRightQuestions) {
  projecttree::AddDevice(*comm, kModelRerov5A, "Fan", 3);
  projecttree::AddDevice(*comm, kModelZozuv6, "Room", 4);
  rt->devices[3].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelRerov5A)), "W", "Fan");
  rt->devices[4].info = Ident(static_cast<uint8_t>(IdentFromDeviceType(kModelZozuv6)), "W", "Room");
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  ASSERT_TRUE(harness.type(form, 1194, "3,4\n"));
  RunScan(form, 1023, 0);

  // Nothing selected: the clock does nothing.
  harness.press(form, 1414);

  // Only a Rerov5 selected: the question names the models with a clock.
  SelectRows(*this, form, harness, {0});
  // No clock may be set here: the selected device has none, so the page must explain instead of
  // sending anything.
  harness.answer(kOkCancelDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Error can not set RTC");
    EXPECT_EQ(harness.text(f, kPromptMessage), std::string("You must select a device with a Real-Time-Clock, ") +
                                                   DeviceModelName(17) + " or " + DeviceModelName(15) + ".");
    harness.press(f, kPromptAffirm);
  });
  harness.press(form, 1414);

  // "Set Password..." offers the password of the first selected device.
  comm->GetDevice(comm->FindDeviceIndex(4))->SetPassword("room4");
  // Row 1 is the device at address 4, whose password was set in the definition just before.
  SelectRows(*this, form, harness, {1});
  harness.answer(kSetPasswordDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kPasswordPrevious), "room4");
    harness.key(f, Qt::Key_Escape);
  });
  harness.press(form, 1406);

  // The run time hosted in the program keeps no flashing state and answers
  // "Not Implemented Yet": no job runs, so the flashing dialog opens with one
  // group per selected model, in list order.
  SelectRows(*this, form, harness, {0, 1});
  // Used for both openings of the flashing dialog below. It checks the two groups and the hidden
  // third row, then closes the dialog, which lets the press that opened it return.
  const auto showsGroups = [&](Form &f) {
    EXPECT_TRUE(harness.visible(f, kFlashRowIds[0].label));
    EXPECT_EQ(harness.text(f, kFlashRowIds[0].label),
              std::string(HexFileSearchWord(kModelRerov5A)) + " HEX file:");
    EXPECT_TRUE(harness.visible(f, kFlashRowIds[1].label));
    EXPECT_EQ(harness.text(f, kFlashRowIds[1].label),
              std::string(HexFileSearchWord(kModelZozuv6)) + " HEX file:");
    EXPECT_FALSE(harness.visible(f, kFlashRowIds[2].label)) << "two models, two rows";
    harness.press(f, kFlashClose);
  };
  rt->flash = StatusResult(101007, "Not Implemented Yet");
  // The word that marks a running job is set on purpose. The failed status must win over it, or
  // the page would ask about a job that does not exist.
  rt->flashWords[4] = 1;
  harness.answer(kComFlashingDialogId, showsGroups);
  harness.press(form, 1413);
  // An answer that is still waiting would mean that the dialog never came, and the checks inside
  // the script would have been skipped in silence.
  EXPECT_EQ(harness.pending(), 0u) << "the flashing dialog opened";

  // Any other failed flashing-state query shows "Error." and stops there.
  rt->flash = StatusResult(101005, "Device not connected");
  // Unlike 101007, status 101005 must not lead on to the flashing dialog.
  harness.answer(kErrorDialogId, [&](Form &f) {
    EXPECT_EQ(harness.text(f, kPromptMessage), "Device not connected");
    harness.key(f, Qt::Key_Escape);
  });
  harness.press(form, 1413);

  // A flashing in progress asks whether to view it; Cancel leaves it.
  rt->flash = kResultOK;
  // Now the query succeeds, so the same word is believed and means that a job is running.
  rt->flashWords[4] = 1;
  harness.answer(kOkCancelDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "View Flashing in progress");
    EXPECT_EQ(harness.text(f, kPromptMessage),
              "There already is a flashing in progress on rs485, would you like to view flashing");
    harness.press(f, kPromptCancel);
  });
  harness.press(form, 1413);

  // Otherwise the flashing dialog takes the groups.
  rt->flashWords[4] = 0;
  // The query still succeeds; the cleared word alone makes the difference between the question and
  // the dialog.
  harness.answer(kComFlashingDialogId, showsGroups);
  harness.press(form, 1413);
}

/// The open form whose window has the caption, null when none has.
Form *OpenFormCaptioned(const char *caption) {
  // Takes the first open window whose caption is exactly this text and passes over entries that
  // have no window.
  for (Formintl *w : theOpenDialogList.windows())
    if (w->window() && w->window()->windowTitle() == caption)
      return w->form;
  return nullptr;
}

// Close Project while the view of a comm's flash job is open: the main
// window lets its pages go, then replaces the project with its run times.
// The view goes with the comm, and nothing polls the run time that went
// with the project.
TEST_F(CommPageTest, TheFlashViewGoesWithItsCommWhenTheProjectCloses) {
  constexpr const char *kView = "Viewing flashing in progress on rs485";
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Works", "rs485"));
  rt->flash = kResultOK;
  // The last word is not zero, which is what makes the page see a running job and offer the view.
  const int32_t running[5] = {1, 0, 3, 20, 1};
  std::copy(std::begin(running), std::end(running), rt->flashWords);
  harness.answer(kOkCancelDialogId, [&](Form &f) { harness.press(f, kPromptAffirm); });
  ASSERT_TRUE(harness.press(form, 1413));
  ASSERT_NE(OpenFormCaptioned(kView), nullptr);
  // The view polls by ticks, and 22 of them are enough for exactly one poll. Together with the
  // page's own query that gives two calls.
  harness.tick(22);
  ASSERT_EQ(rt->Calls("FlashStatus").size(), 2u) << "the page's query and the view's first poll";

  page->setdefcord(Cord()); // as Close Project resets the pages
  harness.settle();
  EXPECT_EQ(OpenFormCaptioned(kView), nullptr);
  // This destroys the old project together with its run times, so the view must be gone before it.
  // The order is the one of Close Project.
  theProjectMgr.reset(CreateProjectMgr());
  // The run time was owned by the project, and the fixture's pointer to it must not be used any
  // more.
  rt = nullptr;
  // The wait is more than twice that of the first poll. A view left behind would reach for the
  // destroyed run time in this time.
  harness.tick(45);
  harness.settle();
}

// ---- The port pages ----

class PortOwner : public nodepages::COMMPortDefDlgParent {
public:
  // Stands in for the comm page, which enables Apply on this report. Tests compare the count with
  // the number of edits. A port page is given its owner by reference, so the owner must be
  // declared before the page.
  void PortSettingsChanged() override { ++changes; }
  int changes = 0;
};

// Opens the serial page on its own, without the comm page around it, and checks each control
// against the stored settings.
TEST_F(CommPageTest, TheSerialPageWritesEveryEditThrough) {
  PortOwner owner;
  std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgSerialPort(*host, owner));
  Form &form = dynamic_cast<Form &>(*page);
  SerialPortDef *serial = comm->GetPortSettings()->GetSerial();
  // Both values are ones the lists do not offer: 1200 is no entry, and "COM03" is not the same
  // text as "COM3". They are set before load, which is when the page reads them.
  serial->SetBaudRate(1200);
  serial->SetPortName("COM03");
  page->load(*comm);
  page->place(10, 10, 500, 200);
  EXPECT_EQ(harness.text(form, 1017), "") << "1200 is none of the entries";
  EXPECT_EQ(harness.text(form, 1136), "") << "a name outside COM1 ... COM255";
  // Loading shows an empty choice but writes nothing back, so looking at a comm does not change
  // it.
  EXPECT_STREQ(serial->GetPortName(), "COM03") << "the stored name keeps its form";

  ASSERT_TRUE(harness.choose(form, 1017, 6));
  EXPECT_EQ(serial->GetBaudRate(), 115200) << "\"115000\" stands for 115200";
  // Parity is chosen by position and stored as a letter: entry 2 gives 'O' and entry 0 gives 'N'.
  ASSERT_TRUE(harness.choose(form, 1287, 2));
  EXPECT_EQ(serial->GetParity(), 'O');
  ASSERT_TRUE(harness.choose(form, 1287, 0));
  EXPECT_EQ(serial->GetParity(), 'N');
  // Entries count from zero, so 254 is the last one, COM255.
  ASSERT_TRUE(harness.choose(form, 1136, 254));
  EXPECT_STREQ(serial->GetPortName(), "COM255");
  ASSERT_TRUE(Retype(harness, form, 1352, "1500", 1017));
  EXPECT_EQ(serial->GetTimeOut(), 1500);
  // Baud rate, parity twice, port and timeout make five. Neither load nor place has reported a
  // change.
  EXPECT_EQ(owner.changes, 5);
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_port_serial")));
}

// Each block opens one page on the same comm. Nothing here changes the comm's kind, yet every page
// reads and writes the settings of its own kind.
TEST_F(CommPageTest, TheGatewayPagesStoreTheirFieldsAndMaskPasswords) {
  PortOwner owner;
  COMMPortDef *port = comm->GetPortSettings();
  {
    std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgMeshelnet(*host, owner));
    Form &form = dynamic_cast<Form &>(*page);
    page->load(*comm);
    page->place(0, 0, 500, 200);
    // Each edit is left for the next one to be filled, so one move of the focus both reports a
    // value and leads on; the last goes back to the first.
    ASSERT_TRUE(Retype(harness, form, 1002, "gw.example", 1196));
    ASSERT_TRUE(Retype(harness, form, 1196, "8080", 1030));
    ASSERT_TRUE(Retype(harness, form, 1030, "ops", 1401));
    ASSERT_TRUE(Retype(harness, form, 1401, "s3cret", 1035));
    ASSERT_TRUE(Retype(harness, form, 1035, "12", 1002));
    // The state is read before the press, so the check holds whichever way the box starts.
    const bool tcp = port->GetMeshelnet()->GetTcp();
    ASSERT_TRUE(harness.press(form, 1324));
    EXPECT_EQ(port->GetMeshelnet()->GetTcp(), !tcp);
    EXPECT_STREQ(port->GetMeshelnet()->GetHost(), "gw.example");
    EXPECT_EQ(port->GetMeshelnet()->GetPort(), 8080);
    EXPECT_STREQ(port->GetMeshelnet()->GetUserName(), "ops");
    EXPECT_STREQ(port->GetMeshelnet()->GetPassword(), "s3cret");
    EXPECT_EQ(port->GetMeshelnet()->GetDriverId(), 12);
    auto *password = dynamic_cast<QLineEdit *>(harness.widget(form, 1401));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // Five edits and one box make six. The owner is shared with the blocks below, so this count is
    // right just at this point.
    EXPECT_EQ(owner.changes, 6);
    EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_port_web_gateway")));
  }
  {
    std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgServerGateway(*host, owner));
    Form &form = dynamic_cast<Form &>(*page);
    page->load(*comm);
    page->place(0, 0, 500, 200);
    // The password box has the id 1401 on this page too, but it writes to the server gateway's
    // settings.
    ASSERT_TRUE(Retype(harness, form, 1036, "77", 1401));
    ASSERT_TRUE(Retype(harness, form, 1401, "pw", 1002));
    EXPECT_EQ(port->GetServerGateway()->GetNetworkId(), 77);
    EXPECT_STREQ(port->GetServerGateway()->GetPassword(), "pw");
    auto *password = dynamic_cast<QLineEdit *>(harness.widget(form, 1401));
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  }
  {
    std::unique_ptr<nodepages::COMMPortDefDlg> page(nodepages::NewCommDlgMBGateway(*host, owner));
    Form &form = dynamic_cast<Form &>(*page);
    page->load(*comm);
    page->place(0, 0, 500, 200);
    ASSERT_TRUE(Retype(harness, form, 1002, "10.0.0.9", 1196));
    ASSERT_TRUE(Retype(harness, form, 1196, "1502", 1002));
    EXPECT_STREQ(port->GetMBGateway()->GetHost(), "10.0.0.9");
    EXPECT_EQ(port->GetMBGateway()->GetPort(), 1502);
  }
}


// ---- The wireless radio's page ----

/// A run time whose comm line has a radio coordinator at unit 240.
class CoordinatorRT : public commpage::ScriptedCommRT {
public:
  // The coordinator's registers by number. One that was never written reads as 0, because the map
  // makes missing entries with that value.
  std::map<int, uint16_t> registers;
  bool fail = false;
  // Counts failed requests as well, since it goes up before fail is looked at.
  int requests = 0;
  // Answers for unit 240 as a Modbus device would and passes other addresses on to the scripted
  // devices.
  StatusResult CommMBTransaction(const Cord &cord, int32_t address, const uint8_t *request, int32_t length,
                                 MBResult **result, uint8_t expect, int32_t timeout) override {
    if (address != 240)
      return ScriptedCommRT::CommMBTransaction(cord, address, request, length, result, expect, timeout);
    ++requests;
    if (fail)
      return StatusResult(101004, "Comm air timed out");
    std::vector<uint8_t> reply;
    // Start and count are two bytes each, high byte first. A request that begins 3, 0, 99, 0, 2
    // reads two registers from 99 on.
    const int start = request[1] << 8 | request[2], count = request[3] << 8 | request[4];
    // Function 3 is a read; anything else is taken as a write of several registers.
    if (request[0] == 3) {
      // The reply holds the function, the number of data bytes and then each register with its
      // high byte first. Two registers give 2 * 2 = 4 data bytes, six bytes in all.
      reply = {3, static_cast<uint8_t>(2 * count)};
      for (int r = start; r < start + count; ++r)
        reply.insert(reply.end(), {static_cast<uint8_t>(registers[r] >> 8), static_cast<uint8_t>(registers[r])});
    } else {
      // Byte 5 of a write is the length of its data, so the values begin at byte 6: register start
      // is in bytes 6 and 7, register start + 1 in bytes 8 and 9.
      for (int k = 0; k < count; ++k)
        registers[start + k] = static_cast<uint16_t>(request[6 + 2 * k] << 8 | request[7 + 2 * k]);
      // A write is confirmed by its first five bytes: function, start and count.
      reply.assign(request, request + 5);
    }
    *result = CreateMBResultComplete(reply.data(), static_cast<int32_t>(reply.size()), 240, 0,
                                     static_cast<int32_t>(reply.size()));
    return kResultOK;
  }
};

class WendalPageTest : public CommPageTest {
protected:
  WendalPageTest() {
    // The pause holds for the whole program, not just this fixture, so the destructor has to put
    // it back.
    qnNet::SetTransactPause(0);
    SetControllerRTFactories(ControllerRTFactories());
    ControllerRTFactories factories;
    // The factory notes the run time it made last, so coordinator moves to the new one when the
    // project makes it again. The factories must be set before the site joins the project, or it
    // would not get this run time.
    factories.CreateControllerRTLocal = [this](ControllerDef &, int32_t) -> ControllerRT * {
      coordinator = new CoordinatorRT;
      return coordinator;
    };
    SetControllerRTFactories(factories);
    RefHolder<ControllerDef> site = CreateControllerDef(kControllerHosted, false, "Site");
    // Kind 3 is the radio link, the one behind button 1113.
    RefHolder<CommDef> air = CreateCommDef(3, false, "air");
    air->GetPortSettings()->GetWendal()->SetPortName("COM4");
    // This address is what the mapping has to hold next to each device of the comm.
    air->GetPortSettings()->GetWendal()->SetMacAddress(0xAB12);
    projecttree::AddDevice(*air, kModelRerov5A, "A", 5);
    projecttree::AddDevice(*air, kModelRerov5A, "B", 7);
    site->InsertComm(air, -1);
    theProjectMgr->AddController(site);
    // A plain pointer is enough: the comm belongs to the site, and the site to the project, after
    // this constructor has let go of its own holders.
    radio = air.get();
  }
  ~WendalPageTest() override { qnNet::SetTransactPause(qnNet::kTransactPauseMs); }

  CoordinatorRT *coordinator = nullptr;
  CommDef *radio = nullptr;
};

// Takes the radio's page through its address field, the monitoring by ticks, sending the mapping,
// clearing it and a failing request.
TEST_F(WendalPageTest, ShowsTheRadioMonitorsItsLinkAndWritesTheMappings) {
  OemOptions oem;
  WendalWirelessCommOption = true;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 930, 720);
  page->setdefcord(CordOf("Site", "air"));
  EXPECT_TRUE(harness.checked(form, 1113));
  QWidget *surface = SubPage(harness, form, 562);
  ASSERT_NE(surface, nullptr);
  Form &wendal = *SerialForm(*surface);
  EXPECT_EQ(harness.text(wendal, 1031), "AB12");
  EXPECT_EQ(harness.text(wendal, 1136), "COM4");
  EXPECT_FALSE(harness.visible(wendal, 1033));

  // The address: the last four characters as hexadecimal digits.
  WendalDef *settings = radio->GetPortSettings()->GetWendal();
  // A short text is filled up with zeros in front: "12" becomes 0x0012. Of "00ab12" the last four
  // characters count, and small letters are accepted, which gives 0xAB12.
  ASSERT_TRUE(Retype(harness, wendal, 1031, "12", 1136));
  EXPECT_EQ(settings->GetMacAddress(), 0x0012);
  ASSERT_TRUE(Retype(harness, wendal, 1031, "00ab12", 1136));
  EXPECT_EQ(settings->GetMacAddress(), 0xAB12);
  EXPECT_TRUE(harness.enabled(form, 1011)) << "an edit enables Apply";

  // Monitoring: a query on the next tick, then one every 21 ticks.
  coordinator->registers[99 + 2 * 3] = 5;
  // Slots count from 0 and take two registers each. Slot 3 has its device address in 99 + 6 = 105
  // and the radio's address in 100 + 6 = 106; its state is in 199 + 6 = 205.
  coordinator->registers[100 + 2 * 3] = 0xAB12;
  coordinator->registers[199 + 2 * 3] = 2;
  ASSERT_TRUE(harness.press(wendal, 1030));
  EXPECT_TRUE(harness.visible(wendal, 1033));
  auto *icon = dynamic_cast<FrmIconType *>(wendal.intl()->item(1033));
  ASSERT_NE(icon, nullptr);
  // Until the first answer has come the icon is the unlinked one, 2062.
  EXPECT_EQ(icon->shown, 2062);
  harness.tick();
  EXPECT_EQ(coordinator->requests, 3) << "table, status, the radio's register";
  EXPECT_EQ(icon->shown, 2063);
  coordinator->registers[199 + 2 * 3] = 1;
  // Twenty ticks are one short of the interval, so nothing may be asked yet even though the state
  // has already changed.
  harness.tick(20);
  EXPECT_EQ(coordinator->requests, 3);
  harness.tick();
  // A later round takes two requests where the first took three.
  EXPECT_EQ(coordinator->requests, 5);
  EXPECT_EQ(icon->shown, 2062) << "only state 4 is linked";
  EXPECT_TRUE(FormHarness::render(form, ReviewPath("comm_page_radio_monitoring")));

  // Loading stops it.
  page->setdefcord(CordOf("Site", "air"));
  // The sub-page is looked up again after the load, so nothing depends on the earlier surface
  // still being the one in use.
  surface = SubPage(harness, form, 562);
  ASSERT_NE(surface, nullptr);
  Form &again = *SerialForm(*surface);
  EXPECT_FALSE(harness.checked(again, 1030));
  EXPECT_FALSE(harness.visible(again, 1033));
  // Thirty ticks are longer than the interval of 21, so monitoring that went on would have shown
  // up as a request.
  harness.tick(30);
  EXPECT_EQ(coordinator->requests, 5);

  // Send the mapping of the comm's devices.
  ASSERT_TRUE(harness.press(again, 1032));
  EXPECT_EQ(coordinator->registers[105], 5) << "slot 3 holds device 5 for this radio already";
  // Slot 0 holds 0 as its device address and is therefore free. Device 7 goes there: its address
  // to register 99 and the radio's to register 100.
  EXPECT_EQ(coordinator->registers[99], 7) << "the first free slot";
  EXPECT_EQ(coordinator->registers[100], 0xAB12);

  // Clear: "No" writes nothing, "Yes" every slot.
  for (int answer : {1, 2, 0}) {
    // The count is taken afresh for each answer. "No" and Escape come before "Yes", so they run
    // while there are still mappings to lose.
    const int before = coordinator->requests;
    harness.answer(kYesNoCancelDialogId, [&, answer](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Clear Coordinator");
      EXPECT_EQ(harness.text(f, kPromptMessage), "Clear All Coordinator Device Mappings, \n\nAre you sure?");
      if (answer == 2)
        harness.key(f, Qt::Key_Escape);
      else
        harness.press(f, answer == 0 ? 1052 : 1051);
    });
    ASSERT_TRUE(harness.press(again, 1023));
    // "Yes" makes 40 requests, and both ways of declining make none.
    EXPECT_EQ(coordinator->requests - before, answer == 0 ? 40 : 0) << answer;
  }
  // Register 99 is the device address of slot 0 and 106 the radio's address of slot 3, so both
  // halves of a slot are checked.
  EXPECT_EQ(coordinator->registers[99], 0);
  EXPECT_EQ(coordinator->registers[106], 0);

  // A failing run time shows its text.
  coordinator->fail = true;
  // The message is the run time's text followed by what the page was doing. It names the reading,
  // as the table is read before any slot is written.
  harness.answer(kErrorDialogId, [&](Form &f) {
    EXPECT_EQ(f.intl()->window()->windowTitle().toStdString(), "Mapping Error");
    EXPECT_EQ(harness.text(f, kPromptMessage), "Comm air timed out Reading Wendal Wireless Coord Mappings");
    harness.key(f, Qt::Key_Escape);
  });
  ASSERT_TRUE(harness.press(again, 1032));
}

// Monitor Status ticked, then the controller chosen in the tree (the main
// window hides the comm page) and its connection changed, which makes its
// run time anew: the hidden page asks the radio nothing and the run time it
// was given stays until it lets it go; chosen again, the comm's page
// monitors through the new run time.
TEST_F(WendalPageTest, AHiddenPageStopsMonitoringWhileTheProjectMakesItsRunTimeAnew) {
  OemOptions oem;
  WendalWirelessCommOption = true;
  std::unique_ptr<QNDevPagePlus> page(NewCOMMEditor(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->setdefcord(CordOf("Site", "air"));
  page->place(0, 0, 930, 720);
  QWidget *surface = SubPage(harness, form, 562);
  ASSERT_NE(surface, nullptr);
  Form &wendal = *SerialForm(*surface);
  ASSERT_TRUE(harness.press(wendal, 1030));
  harness.tick();
  // The pointer is kept because the factory will overwrite coordinator when the project makes the
  // run time again.
  CoordinatorRT *first = coordinator;
  const int asked = first->requests;
  ASSERT_GT(asked, 0);

  page->hide();
  Cord site;
  site.SetController("Site");
  // The cord names just the controller. The factory runs once more, so coordinator must differ
  // from first afterwards.
  theProjectMgr->RecreateControllerRT(site);
  ASSERT_NE(coordinator, first);
  // Covers two intervals of 21 ticks, so one that had been partly used up cannot hide a query.
  harness.tick(45);
  // The old run time can still be read here because the page holds on to it. This has to come
  // before the page is handed its comm again.
  EXPECT_EQ(first->requests, asked) << "a hidden page asks nothing";
  // Hiding does more than pause: the box is cleared too, so monitoring does not start again
  // without being ticked.
  EXPECT_FALSE(harness.checked(wendal, 1030));
  EXPECT_FALSE(harness.visible(wendal, 1033));

  page->setdefcord(CordOf("Site", "air"));
  page->place(0, 0, 930, 720);
  surface = SubPage(harness, form, 562);
  ASSERT_NE(surface, nullptr);
  Form &again = *SerialForm(*surface);
  ASSERT_TRUE(harness.press(again, 1030));
  harness.tick();
  // The new run time began with no requests, so any count above zero shows that the page has left
  // the old one.
  EXPECT_GT(coordinator->requests, 0) << "the new run time answers";
}

} // namespace
