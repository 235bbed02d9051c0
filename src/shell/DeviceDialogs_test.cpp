// The dialogs of the device commands: Add Comm, Add Device, Apply
// Multi-Device and About, driven as a user drives them, and rendered for
// review into the build folder (shell_review/).
#include "base/NameList.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/FrmIconType.h"
#include "forms/Formintl.h"
#include "forms/testkit/FormHarness.h"
#include "platform/ResourceSet.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/AboutForm.h"
#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/ApplyMultiForm.h"
#include "shellcore/OemConfig.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QListWidget>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Rows = std::vector<std::string>;

/// The rows of a list box as the user sees them.
Rows ListRows(FormHarness &harness, Form &f, int32_t id) {
  // A control that is missing or is not a QListWidget gives no rows instead of a crash, so a test
  // that expects rows fails on the comparison.
  Rows rows;
  if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
    for (int i = 0; i < list->count(); ++i)
      rows.push_back(list->item(i)->text().toStdString());
  return rows;
}

/// The selected rows of a list box.
std::vector<int> SelectedRows(FormHarness &harness, Form &f, int32_t id) {
  // Rows are collected by walking the list from the top, so the result is ascending whatever order
  // they were clicked in. A missing list also gives an empty result, so a test that expects no
  // selection should check the rows with ListRows as well.
  std::vector<int> rows;
  if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected())
        rows.push_back(i);
  return rows;
}

/// Whether the picture control shows the bitmap resource.
bool ShowsPicture(FormHarness &harness, Form &f, int32_t id, int32_t bitmap) {
  // The comparison is by image content, because the label's pixmap and the freshly loaded one need
  // not be the same object.
  auto *label = dynamic_cast<QLabel *>(harness.widget(f, id));
  const QPixmap expected = ResourcePixmap(bitmap, ImageResource::kBitmap, true);
  // The null test on the expected picture matters: two null images compare equal, so without it a
  // missing resource and an empty label would count as a match.
  return label && !expected.isNull() && label->pixmap().toImage() == expected.toImage();
}

// Shared set-up of the dialog tests. The OEM configuration is global state, so it is put back to
// its defaults both before and after a test. A test first queues a handler with harness.answer and
// then calls the Run function of the dialog; the handler checks the form and must also close it.
class DeviceDialogsTest : public ::testing::Test {
protected:
  // The defaults come first, then the configuration held in the program's resources is read over
  // them; tests that never call Oem() run with that result. EXPECT is used because the ASSERT
  // macros return from the function, which a constructor does not allow.
  DeviceDialogsTest() {
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
  }
  // The final checks catch what a test body cannot see for itself: failures the harness recorded,
  // and anything still pending in it. Calling front() is harmless when there are no failures,
  // since gtest evaluates the streamed message only when the check fails.
  ~DeviceDialogsTest() override {
    owner.close();
    RestoreOemDefaults();
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
    EXPECT_EQ(harness.pending(), 0u);
  }

  /// The ways a user cancels a dialog: its Cancel button, Escape (the
  /// hidden Cancel) and the close box.
  std::vector<std::function<void(Form &)>> CancelWays(int32_t cancelButton) {
    // The lambdas hold the button id by value, so they stay usable after this method returns, but
    // they point to the fixture and must not outlive it.
    return {[this, cancelButton](Form &f) { harness.press(f, cancelButton); },
            [this](Form &f) { harness.key(f, Qt::Key_Escape); }, [this](Form &f) { harness.closebox(f); }};
  }
  /// Applies OEM lines over the built-in defaults (a key given twice counts
  /// with its first value).
  void Oem(const std::string &text) {
    // Restoring first keeps the keys of an earlier case, or of the configuration read by the
    // constructor, from leaking into this one. Keys that the text does not name therefore have
    // their built-in values.
    RestoreOemDefaults();
    ApplyOemConfigText(text.c_str(), text.size());
  }

  // The order of these two members matters: the harness is built before the owner form and
  // destroyed after it.
  FormHarness harness;
  // Serves only as the parent handed to the dialogs under test; it borrows the About dialog's id
  // because a form needs some dialog resource.
  Form owner{kAboutDialogId, nullptr, nullptr};
};

// Checks the resources without opening a dialog, so a missing bitmap is reported by its number
// here and not only as a wrong picture in a later test. The loop asks DevicePictureOf for the
// codes 0 to kHwCoreCodes - 1, all of which must lead to a loadable bitmap.
TEST_F(DeviceDialogsTest, TheResourcesHoldTheDialogsAndEveryPicture) {
  for (int32_t dialog : {kAddCommDialogId, kAddDeviceDialogId, kApplyMultiDialogId, kAboutDialogId})
    EXPECT_NE(ProgramResources().FindDialog(dialog), nullptr) << dialog;
  std::vector<int32_t> pictures = {119, 114, 120, 1457, 1458, 121, kAboutPictureId};
  for (int32_t model = 0; model < kHwCoreCodes; ++model)
    pictures.push_back(DevicePictureOf(model));
  for (int32_t picture : pictures)
    EXPECT_FALSE(ResourcePixmap(picture, ImageResource::kBitmap).isNull()) << picture;
}


// ---- Add Comm ----

TEST_F(DeviceDialogsTest, AddCommListsTheKindsTheConfigurationAllows) {
  // Has no SupportedDevices line, so that a case can add its own. The last case puts
  // WendalWirelessCommOption=true in front of this text and relies on the first value winning over
  // the false that follows.
  const std::string noOptions = "MeshelCommOption=false\nWendalWirelessCommOption=false\n"
                                "TCPIPServerGatewayCommOption=false\nNetworkControllerNodes=false\n";
  const std::string all = "MeshelCommOption=true\nWendalWirelessCommOption=true\nTCPIPServerGatewayCommOption=true\n"
                          "NetworkControllerNodes=true\nMeshelName=Mesh-X\n"
                          "SupportedDevices=31, 19, 26, 28, 26, 27\nNSupportedDevices=6\n";
  // The fixed kinds come first, then Vexo if network controllers are on, then the controller
  // models. With 31, 19, 26, 28, 26, 27 the third case gets MARLOE, SaberE, HarrowE, SaberE, VexoE
  // (kinds 10, 7, 9, 7, 8): 19 adds no row, and 26 adds one for each time it occurs. In the last
  // case the count of 1 keeps 28 and drops 31, and Vexo is absent because its option is false.
  struct Case {
    const char *what;
    std::string oem;
    bool controllers;
    Rows rows;
    std::vector<int32_t> kinds;
  } cases[] = {
      {"no option, controllers allowed", noOptions + "SupportedDevices=19, 21\nNSupportedDevices=2\n", true,
       {"RS485", "TCP/IP Modbus Gateway"}, {2, 3}},
      {"every option, no controllers", all, false,
       {"RS485", "TCP/IP Modbus Gateway", "Mesh-X", "Wendal Wireless", "TCP/IP Server Gateway"}, {2, 3, 4, 5, 6}},
      {"every option and controllers: models in their order, one row per occurrence", all, true,
       {"RS485", "TCP/IP Modbus Gateway", "Mesh-X", "Wendal Wireless", "TCP/IP Server Gateway", "Vexo", "MARLOE",
        "SaberE", "HarrowE", "SaberE", "VexoE"},
       {2, 3, 4, 5, 6, 1, 10, 7, 9, 7, 8}},
      {"only the wireless option; controllers without network controllers; a model past the count",
       "WendalWirelessCommOption=true\n" + noOptions + "SupportedDevices=28, 31\nNSupportedDevices=1\n", true,
       {"RS485", "TCP/IP Modbus Gateway", "Wendal Wireless", "HarrowE"}, {2, 3, 5, 9}},
  };
  for (const Case &c : cases) {
    Oem(c.oem);
    // HwCoreNames of the built-in defaults name the models.
    std::vector<int32_t> kinds;
    // The kinds are compared through AddCommRows because the list box shows only texts; the
    // handler below then checks that the dialog lists the same rows by name.
    for (const AddCommRow &row : AddCommRows(c.controllers))
      kinds.push_back(row.kind);
    EXPECT_EQ(kinds, c.kinds) << c.what;
    // Queued before the dialog is run, since RunAddCommDlg returns only after the dialog has
    // closed. Capturing the case by reference is fine because the handler runs inside that call,
    // within the same loop pass.
    harness.answer(kAddCommDialogId, [&](Form &f) {
      EXPECT_EQ(ListRows(harness, f, kAddCommList), c.rows) << c.what;
      harness.press(f, kAddCommCancel);
    });
    // No row has the kind -1, so a cancelled dialog that still wrote its selection would be
    // noticed.
    int32_t kind = -1;
    EXPECT_FALSE(RunAddCommDlg(&owner, kind, c.controllers)) << c.what;
    EXPECT_EQ(kind, -1) << c.what;
  }
}

TEST_F(DeviceDialogsTest, AddCommStartsOnRS485AndAnswersTheChosenKind) {
  // Row 0 is selected with its picture; a choice sets kind and picture;
  // "Add Device" answers it.
  harness.answer(kAddCommDialogId, [this](Form &f) {
    EXPECT_EQ(SelectedRows(harness, f, kAddCommList), std::vector<int>{0});
    EXPECT_TRUE(ShowsPicture(harness, f, kAddCommPicture, 119));
    // Row 4 exists only while the configuration offers all five fixed kinds, so this step depends
    // on the configuration the fixture read. Going on to row 1 afterwards shows that the last
    // choice counts, not the first.
    ASSERT_TRUE(harness.choose(f, kAddCommList, 4)); // TCP/IP Server Gateway
    EXPECT_TRUE(ShowsPicture(harness, f, kAddCommPicture, 1458));
    ASSERT_TRUE(harness.choose(f, kAddCommList, 1));
    EXPECT_TRUE(ShowsPicture(harness, f, kAddCommPicture, 114));
    harness.press(f, kAddCommAdd);
  });
  int32_t kind = -1;
  EXPECT_TRUE(RunAddCommDlg(&owner, kind, false));
  EXPECT_EQ(kind, kAddCommModbusGateway);

  // Untouched, the dialog answers RS485.
  harness.answer(kAddCommDialogId, [this](Form &f) { harness.press(f, kAddCommAdd); });
  // Here kind still holds the gateway from the run before. The answer RS485 shows that the dialog
  // starts on row 0 and does not take its selection from the value passed in.
  EXPECT_TRUE(RunAddCommDlg(&owner, kind, true));
  EXPECT_EQ(kind, kAddCommRS485);

  // Each picture row by row, with the controllers of the shipped models.
  harness.answer(kAddCommDialogId, [this](Form &f) {
    const std::vector<AddCommRow> rows = AddCommRows(true);
    // An ASSERT, because the loop uses the index of a row in AddCommRows as the row of the list
    // box; with different lengths the pairs would be meaningless.
    ASSERT_EQ(ListRows(harness, f, kAddCommList).size(), rows.size());
    for (size_t r = 0; r < rows.size(); ++r) {
      ASSERT_TRUE(harness.choose(f, kAddCommList, static_cast<int>(r)));
      EXPECT_TRUE(ShowsPicture(harness, f, kAddCommPicture, rows[r].picture)) << rows[r].text;
    }
    harness.press(f, kAddCommAdd);
  });
  EXPECT_TRUE(RunAddCommDlg(&owner, kind, true));
  // The loop ends on the last row, so that row's kind is the answer.
  EXPECT_EQ(kind, AddCommRows(true).back().kind);

  // Cancel, the hidden Cancel (Escape) and the close box answer false and leave the kind.
  const std::vector<std::function<void(Form &)>> cancels = CancelWays(kAddCommCancel);
  for (size_t i = 0; i < cancels.size(); ++i) {
    // The index is copied while the rest is captured by reference. Row 2 is chosen before
    // cancelling, so a dialog that writes its output on selection instead of on "Add Device" would
    // change the 77.
    harness.answer(kAddCommDialogId, [&, i](Form &f) {
      harness.choose(f, kAddCommList, 2);
      cancels[i](f);
    });
    kind = 77;
    EXPECT_FALSE(RunAddCommDlg(&owner, kind, false)) << i;
    EXPECT_EQ(kind, 77) << i;
  }
}

// ---- Add Device ----

TEST_F(DeviceDialogsTest, AddDeviceOffersTheModelsWithoutTheControllerModels) {
  // Controller models such as 26 and 27 are left out, so a row number is not a position in
  // SupportedDevices. With 26, 27, 21, 19, 31 the rows are 21, 19, 31: Marlo6 (19) is the fourth
  // entry but row 1, and that row must be selected. MARLOE (31) stays in this list although Add
  // Comm offers it too.
  struct Case {
    const char *what;
    std::string oem;
    Rows rows;
    int selected;
    int32_t model; ///< answered when accepted untouched
  } cases[] = {
      {"the shipped list: Marlo6 first", "SupportedDevices=19, 20, 22, 24, 21, 26, 31\nNSupportedDevices=7\n",
       {"Marlo6", "Ravel6", "Ravel6D", "Corla6", "Generic Modbus Device", "MARLOE"}, 0, 19},
      {"SaberE and VexoE before Marlo6: the row that shows it",
       "SupportedDevices=26, 27, 21, 19, 31\nNSupportedDevices=5\n", {"Generic Modbus Device", "Marlo6", "MARLOE"}, 1,
       19},
      {"no Marlo6: row 0 and its model", "SupportedDevices=26, 21, 20\nNSupportedDevices=3\n",
       {"Generic Modbus Device", "Ravel6"}, 0, 21},
      {"the count cuts the list", "SupportedDevices=17, 19, 21\nNSupportedDevices=1\n", {"Revod Zozuv6"}, 0, 17},
  };
  for (const Case &c : cases) {
    Oem(c.oem);
    harness.answer(kAddDeviceDialogId, [&](Form &f) {
      EXPECT_EQ(ListRows(harness, f, kAddDeviceList), c.rows) << c.what;
      EXPECT_EQ(SelectedRows(harness, f, kAddDeviceList), std::vector<int>{c.selected}) << c.what;
      EXPECT_TRUE(ShowsPicture(harness, f, kAddDevicePicture, DevicePictureOf(c.model))) << c.what;
      harness.press(f, kAddDeviceAdd);
    });
    // Model and addresses are fresh for each case: -1 shows that the dialog really wrote the
    // model, and the list must stay empty because nothing was typed.
    int32_t model = -1;
    std::vector<int32_t> addresses;
    EXPECT_TRUE(RunAddDeviceDlg(&owner, model, addresses)) << c.what;
    EXPECT_EQ(model, c.model) << c.what;
    EXPECT_TRUE(addresses.empty()) << c.what;
  }
}

TEST_F(DeviceDialogsTest, AddDevicePicturesFollowTheTableOfModels) {
  // Written out as literals so that a change in the table of DevicePictureOf shows up here.
  // Several models share a picture, for example 28 and 29 with 1479. The last two entries lie just
  // outside the codes 0 to 31 and must give 0, meaning no picture.
  const std::pair<int32_t, int32_t> pictures[] = {
      {0, 107},  {7, 107},   {8, 108},   {9, 112},   {10, 111},  {11, 107},  {12, 107},  {13, 113},
      {14, 114}, {15, 116},  {16, 110},  {17, 117},  {18, 116},  {19, 118},  {20, 1460}, {21, 1462},
      {22, 1464}, {23, 215}, {24, 1465}, {25, 1466}, {26, 281},  {27, 1478}, {28, 1479}, {29, 1479},
      {30, 1480}, {31, 1481}, {-1, 0},   {32, 0},
  };
  for (const auto &[model, picture] : pictures)
    EXPECT_EQ(DevicePictureOf(model), picture) << model;
  // Choosing a row shows its model's picture and answers its model.
  Oem("SupportedDevices=19, 13, 8, 21\nNSupportedDevices=4\n");
  harness.answer(kAddDeviceDialogId, [this](Form &f) {
    // Must repeat the order of the SupportedDevices line above. Row and index agree only because
    // none of these four models is left out of the list.
    const int32_t models[] = {19, 13, 8, 21};
    // Jumps back and forth and comes to row 2 twice, so a picture left over from the previous
    // choice would be noticed. Ending on row 2 makes model 8 the expected answer, not the Marlo6
    // of the starting row.
    for (int row : {2, 1, 3, 0, 2}) {
      ASSERT_TRUE(harness.choose(f, kAddDeviceList, row));
      EXPECT_TRUE(ShowsPicture(harness, f, kAddDevicePicture, DevicePictureOf(models[row]))) << row;
    }
    harness.press(f, kAddDeviceAdd);
  });
  int32_t model = -1;
  std::vector<int32_t> addresses;
  EXPECT_TRUE(RunAddDeviceDlg(&owner, model, addresses));
  EXPECT_EQ(model, 8);
}

TEST_F(DeviceDialogsTest, AddressListsAreReadAndCheckedAgainstTheValidAddresses) {
  // Holds 3, 10 and 101 to 110, twelve addresses in all, as the first case reads them.
  std::vector<int32_t> tenToHundredTen = {3, 10};
  for (int32_t a = 101; a <= 110; ++a)
    tenToHundredTen.push_back(a);
  // Both ":" and "-" make a range, a repeated number counts once, and 0 or text without numbers
  // gives an empty but accepted list. The limits are checked before the reserved address:
  // 200:60000 contains 247, yet the message names 255, the first number above 254. That range has
  // 59,801 numbers and so is still expanded, unlike 1:2000000000. A refused list hands back
  // nothing, not even the valid 5 of "5, 247".
  struct Case {
    const char *text;
    bool accepted;
    std::vector<int32_t> addresses;
    const char *message;
  } cases[] = {
      {"3,10, 101:110", true, tenToHundredTen, ""},
      {"12-14, 12", true, {12, 13, 14}, ""},
      {"", true, {}, ""},
      {"none", true, {}, ""},
      {"1:2000000000", true, {}, ""}, // a range of more than 65,536 numbers counts for nothing
      {"0", true, {}, ""},
      {"1, 254", true, {1, 254}, ""},
      {"5, 247", false, {}, "Device Address 247 is reserved for master devices."},
      {"240:250", false, {}, "Device Address 247 is reserved for master devices."},
      {"255", false, {}, "Device Address 255 is outside the valid range 1 to 254."},
      {"200:60000", false, {}, "Device Address 255 is outside the valid range 1 to 254."},
      {"7, 300:301", false, {}, "Device Address 300 is outside the valid range 1 to 254."},
  };
  for (const Case &c : cases) {
    std::vector<int32_t> addresses;
    // Starts empty because accepted texts are expected to leave no message.
    char message[256] = "";
    EXPECT_EQ(ParseDeviceAddresses(c.text, addresses, message, sizeof message), c.accepted) << c.text;
    EXPECT_EQ(addresses, c.addresses) << c.text;
    EXPECT_STREQ(message, c.message) << c.text;
  }
}

TEST_F(DeviceDialogsTest, AddDeviceRefusesBadAddressesAndKeepsTheText) {
  // "5, 247" is refused with the prompt; the dialog stays with the text; a
  // range outside 1 ... 254 likewise; then a good list is taken.
  harness.answer(kAddDeviceDialogId, [this](Form &f) {
    ASSERT_TRUE(harness.type(f, kAddDeviceAddresses, "5, 247"));
    // The prompt opens while "Add Device" is being pressed, so its handler has to be queued before
    // that press, from inside the handler of the outer dialog.
    harness.answer(kErrorDialogId, [this](Form &e) {
      EXPECT_EQ(e.intl()->window()->windowTitle().toStdString(), "Invalid Device Address");
      EXPECT_EQ(harness.text(e, kPromptMessage), "Device Address 247 is reserved for master devices.");
      harness.press(e, kPromptAffirm);
    });
    harness.press(f, kAddDeviceAdd);
    EXPECT_TRUE(f.isopen());
    EXPECT_EQ(harness.text(f, kAddDeviceAddresses), "5, 247");
    // Six backspaces remove the six characters of "5, 247", which the refusal left in the box. The
    // nine further down do the same for "200:60000". A changed text needs a changed count.
    ASSERT_TRUE(harness.type(f, kAddDeviceAddresses, std::string(6, '\b') + "200:60000"));
    harness.answer(kErrorDialogId, [this](Form &e) {
      EXPECT_EQ(harness.text(e, kPromptMessage), "Device Address 255 is outside the valid range 1 to 254.");
      harness.press(e, kPromptAffirm);
    });
    harness.press(f, kAddDeviceAdd);
    EXPECT_TRUE(f.isopen());
    ASSERT_TRUE(harness.type(f, kAddDeviceAddresses, std::string(9, '\b') + "3,10, 101:103"));
    harness.press(f, kAddDeviceAdd);
  });
  int32_t model = -1;
  // The 99 stands for an address the caller already had; it must survive in front of the new ones.
  std::vector<int32_t> addresses = {99};
  EXPECT_TRUE(RunAddDeviceDlg(&owner, model, addresses));
  // No row was chosen, so this is the preselected Marlo6.
  EXPECT_EQ(model, 19);
  EXPECT_EQ(addresses, (std::vector<int32_t>{99, 3, 10, 101, 102, 103})) << "appended to the caller's list";

  // Cancel, Escape and the close box leave model and list.
  const std::vector<std::function<void(Form &)>> cancels = CancelWays(kAddDeviceCancel);
  for (size_t i = 0; i < cancels.size(); ++i) {
    harness.answer(kAddDeviceDialogId, [&, i](Form &f) {
      // A valid address and another row are entered first, so that a cancel which still handed
      // over its input would change the model or the list.
      harness.type(f, kAddDeviceAddresses, "4");
      harness.choose(f, kAddDeviceList, 1);
      cancels[i](f);
    });
    model = -1;
    addresses.clear();
    EXPECT_FALSE(RunAddDeviceDlg(&owner, model, addresses)) << i;
    EXPECT_EQ(model, -1) << i;
    EXPECT_TRUE(addresses.empty()) << i;
  }
}

// ---- Apply Multi-Device ----

class ApplyMultiTest : public DeviceDialogsTest {
protected:
  // Addresses of one, two and three digits are used on purpose: the rows show them with at least
  // two digits, as Boiler(03), Pump(12) and Fan(104).
  ApplyMultiTest() {
    for (const auto &[name, address] : std::vector<std::pair<const char *, int32_t>>{{"Boiler", 3}, {"Pump", 12}, {"Fan", 104}})
      devices.push_back(CreateDeviceDef(kModelRerov5A, name, address, 0));
  }
  DeviceDefList devices;
};

TEST_F(ApplyMultiTest, ShowsTheCaptionTheOptionAndOneRowPerDevice) {
  // The option box appears only for a text with something to read: empty, blank and null texts all
  // hide it.
  struct Case {
    const char *option;
    bool shown;
  } cases[] = {{"Copy Name Also", true}, {"", false}, {"   ", false}, {nullptr, false}};
  for (const Case &c : cases) {
    harness.answer(kApplyMultiDialogId, [&](Form &f) {
      EXPECT_EQ(harness.text(f, kApplyMultiCaption), "Copy Device \"Boiler(03)\" to ...");
      EXPECT_EQ(harness.visible(f, kApplyMultiOption), c.shown) << (c.option ? c.option : "null");
      if (c.shown)
        EXPECT_EQ(harness.text(f, kApplyMultiOption), c.option);
      EXPECT_EQ(harness.text(f, kApplyMultiAsLink), "Copy As Link");
      // Boiler keeps its row although the caption names it as the source. The caption is plain
      // text to the form, and leaving out the source device is up to the caller.
      EXPECT_EQ(ListRows(harness, f, kApplyMultiList), (Rows{"Boiler(03)", "Pump(12)", "Fan(104)"}));
      EXPECT_TRUE(SelectedRows(harness, f, kApplyMultiList).empty());
      harness.press(f, kApplyMultiCancel);
    });
    bool option = false, asLink = false;
    EXPECT_TRUE(RunApplyMultiForm(devices, "Copy Device \"Boiler(03)\" to ...", c.option, option, asLink, &owner).empty());
  }
}

TEST_F(ApplyMultiTest, ApplyAnswersTheSelectedRowsInOrderAndBothBoxes) {
  // The boxes start unticked whatever the variables hold: in the second case option goes in as
  // true and Apply writes false. Apply writes both boxes even when no row is chosen, as in the
  // fourth case. Cancel writes neither, so the last case keeps true and false although both boxes
  // were ticked.
  struct Case {
    const char *what;
    std::vector<int> clicks; ///< rows clicked with Ctrl after the first plain click
    bool tickOption, tickLink, apply;
    std::vector<int32_t> rows;
    bool option, asLink; ///< what the outputs hold afterwards (they start true, false)
  } cases[] = {
      {"two rows chosen backwards", {2, 0}, true, false, true, {0, 2}, true, false},
      {"one row, link ticked", {1}, false, true, true, {1}, false, true},
      {"a row chosen and taken back", {1, 1}, false, false, true, {}, false, false},
      {"nothing chosen", {}, true, true, true, {}, true, true},
      {"cancelled with rows and boxes", {0, 1}, true, true, false, {}, true, false},
  };
  for (const Case &c : cases) {
    harness.answer(kApplyMultiDialogId, [&](Form &f) {
      // The first click is plain and the later ones hold Ctrl, which toggles a row without
      // clearing the others. So {2, 0} selects both rows, and {1, 1} selects row 1 and takes it
      // back.
      for (size_t i = 0; i < c.clicks.size(); ++i)
        ASSERT_TRUE(harness.choose(f, kApplyMultiList, c.clicks[i], i ? Qt::ControlModifier : 0)) << c.what;
      if (c.tickOption)
        harness.press(f, kApplyMultiOption);
      if (c.tickLink)
        harness.press(f, kApplyMultiAsLink);
      harness.press(f, c.apply ? kApplyMultiApply : kApplyMultiCancel);
    });
    // The two start values differ so that both kinds of unwanted write after Cancel are visible: a
    // cleared box would change option, a ticked one asLink.
    bool option = true, asLink = false;
    EXPECT_EQ(RunApplyMultiForm(devices, "Apply to ...", "Option", option, asLink, &owner), c.rows) << c.what;
    EXPECT_EQ(option, c.option) << c.what;
    EXPECT_EQ(asLink, c.asLink) << c.what;
  }
}

TEST_F(ApplyMultiTest, PickCopyTargetsAnswersTheChosenDevicesThemselves) {
  harness.answer(kApplyMultiDialogId, [this](Form &f) {
    EXPECT_EQ(harness.text(f, kApplyMultiCaption), "Copy \"Plant\" to ...");
    EXPECT_FALSE(harness.visible(f, kApplyMultiOption));
    // Chosen from the bottom up, to show that the result follows the order of the device list and
    // not that of the clicks.
    harness.choose(f, kApplyMultiList, 2);
    harness.choose(f, kApplyMultiList, 1, Qt::ControlModifier);
    harness.press(f, kApplyMultiAsLink);
    harness.press(f, kApplyMultiApply);
  });
  const DeviceDefList chosen = PickCopyTargets("Plant", devices, &owner);
  ASSERT_EQ(chosen.size(), 2u);
  // Compares the pointers, not names or addresses: the answer must refer to the caller's own
  // device objects, so that a change made through it reaches them.
  EXPECT_EQ(chosen[0].get(), devices[1].get());
  EXPECT_EQ(chosen[1].get(), devices[2].get());
  // Apply without a row, and Cancel with one, choose nothing.
  harness.answer(kApplyMultiDialogId, [this](Form &f) { harness.press(f, kApplyMultiApply); });
  EXPECT_TRUE(PickCopyTargets("Plant", devices, &owner).empty());
  harness.answer(kApplyMultiDialogId, [this](Form &f) {
    harness.choose(f, kApplyMultiList, 0);
    harness.key(f, Qt::Key_Escape);
  });
  EXPECT_TRUE(PickCopyTargets("Plant", devices, &owner).empty());
}

// ---- About ----

TEST_F(DeviceDialogsTest, AboutShowsNameVersionDeveloperAndPicture) {
  // The icon and the note are controls of the same dialog that must stay hidden here, so their
  // visibility is checked and not their content.
  harness.answer(kAboutDialogId, [this](Form &f) {
    EXPECT_EQ(harness.text(f, kAboutNameVersion), "QuillonPro V636");
    EXPECT_EQ(harness.text(f, kAboutDeveloper), DeveloperText);
    EXPECT_TRUE(ShowsPicture(harness, f, kAboutPicture, kAboutPictureId));
    EXPECT_FALSE(harness.visible(f, kAboutIcon));
    EXPECT_FALSE(harness.visible(f, kAboutNote));
    EXPECT_TRUE(harness.press(f, kAboutClose));
  });
  RunAboutForm(&owner);
  // Escape and the close box close it too.
  harness.answer(kAboutDialogId, [this](Form &f) { harness.key(f, Qt::Key_Escape); });
  RunAboutForm(&owner);
  harness.answer(kAboutDialogId, [this](Form &f) { harness.closebox(f); });
  RunAboutForm(&owner);
}


// ---- review ----

TEST_F(DeviceDialogsTest, RenderTheDialogsForReview) {
  // Queues a handler that fills the dialog, saves it as a picture and closes it. It opens nothing
  // itself, so each call must be followed by the Run function of the same dialog.
  auto render = [this](int32_t dialog, const std::string &name, std::function<void(Form &)> fill,
                       std::function<void(Form &)> close) {
    // Captures by value because render has returned, and its parameters are gone, by the time the
    // dialog opens and the handler runs.
    harness.answer(dialog, [=, this](Form &f) {
      fill(f);
      // Lets the form finish reacting to the input before it is drawn, so that the picture shows
      // the filled state.
      harness.settle();
      const std::string png = testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name + ".png";
      EXPECT_TRUE(FormHarness::render(f, png)) << png;
      close(f);
    });
  };
  auto escape = [this](Form &f) { harness.key(f, Qt::Key_Escape); };
  // Row 7 lies beyond the five fixed kinds, so it needs the controller rows that the run below
  // asks for with true.
  render(kAddCommDialogId, "devcmds_523_addcomm", [this](Form &f) { harness.choose(f, kAddCommList, 7); }, escape);
  int32_t kind = 0;
  RunAddCommDlg(&owner, kind, true);
  render(kAddDeviceDialogId, "devcmds_105_adddevice",
         [this](Form &f) { harness.type(f, kAddDeviceAddresses, "3,10, 101:110"); }, escape);
  int32_t model = 0;
  std::vector<int32_t> addresses;
  RunAddDeviceDlg(&owner, model, addresses);
  // The four devices share one name and differ only by address, so the rows can be told apart by
  // the number in brackets alone. The rows chosen below, 1 and 3, are the addresses 5 and 12.
  DeviceDefList devices;
  for (int32_t a : {4, 5, 6, 12})
    devices.push_back(CreateDeviceDef(kModelMarlo6, "Office", a, 0));
  render(kApplyMultiDialogId, "devcmds_122_applymulti",
         [this](Form &f) {
           harness.choose(f, kApplyMultiList, 1);
           harness.choose(f, kApplyMultiList, 3, Qt::ControlModifier);
         },
         [this](Form &f) { harness.press(f, kApplyMultiCancel); });
  bool option = false, asLink = false;
  RunApplyMultiForm(devices, "Copy Device \"AHU1(05)\" to ...", "Copy Name Also", option, asLink, &owner);
  render(kAboutDialogId, "devcmds_177_about", [](Form &) {}, escape);
  RunAboutForm(&owner);
}

} // namespace
