// The dialogs of the device commands: Add Comm, Add Device, Apply
// Multi-Device and About, driven as a user drives them, and rendered for
// review into the build folder (shell_review/).
#include "base/NameList.h"
#include "forms/CommonDialogs.h"
#include "forms/ControlWidgets.h"
#include "forms/FormHarness.h"
#include "forms/FrmIconType.h"
#include "forms/Formintl.h"
#include "platform/ResourceSet.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/AboutForm.h"
#include "shell/AddCommDlg.h"
#include "shell/AddDeviceDlg.h"
#include "shell/ApplyMultiForm.h"
#include "shellcore/OemConfig.h"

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
  Rows rows;
  if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
    for (int i = 0; i < list->count(); ++i)
      rows.push_back(list->item(i)->text().toStdString());
  return rows;
}

/// The selected rows of a list box.
std::vector<int> SelectedRows(FormHarness &harness, Form &f, int32_t id) {
  std::vector<int> rows;
  if (auto *list = dynamic_cast<QListWidget *>(harness.widget(f, id)))
    for (int i = 0; i < list->count(); ++i)
      if (list->item(i)->isSelected())
        rows.push_back(i);
  return rows;
}

/// Whether the picture control shows the bitmap resource.
bool ShowsPicture(FormHarness &harness, Form &f, int32_t id, int32_t bitmap) {
  auto *label = dynamic_cast<QLabel *>(harness.widget(f, id));
  const QPixmap expected = ResourcePixmap(bitmap, ImageResource::kBitmap, true);
  return label && !expected.isNull() && label->pixmap().toImage() == expected.toImage();
}

class DeviceDialogsTest : public ::testing::Test {
protected:
  DeviceDialogsTest() {
    RestoreOemDefaults();
    std::string detail;
    EXPECT_TRUE(ReadOemConfig(detail, ProgramResources())) << detail;
  }
  ~DeviceDialogsTest() override {
    owner.close();
    RestoreOemDefaults();
    EXPECT_TRUE(harness.failures().empty()) << harness.failures().front();
    EXPECT_EQ(harness.pending(), 0u);
  }

  /// Applies OEM lines over the defaults.
  void Oem(const std::string &text) {
    RestoreOemDefaults();
    ApplyOemConfigText(text.c_str(), text.size());
  }

  FormHarness harness;
  Form owner{kAboutDialogId, nullptr, nullptr};
};

TEST_F(DeviceDialogsTest, TheResourcesHoldTheDialogsAndEveryPicture) {
  for (int32_t dialog : {kAddCommDialogId, kAddDeviceDialogId, kApplyMultiDialogId, kAboutDialogId})
    EXPECT_NE(ProgramResources().FindDialog(dialog), nullptr) << dialog;
  std::vector<int32_t> pictures = {119, 114, 120, 1457, 1458, 121, kAboutPictureId};
  for (int32_t model = 0; model < kHwCoreCodes; ++model)
    pictures.push_back(DevicePictureOf(model));
  for (int32_t picture : pictures)
    EXPECT_FALSE(ResourcePixmap(picture, ImageResource::kBitmap).isNull()) << picture;
}

TEST_F(DeviceDialogsTest, AboutShowsNameVersionDeveloperAndPicture) {
  harness.answer(kAboutDialogId, [this](Form &f) {
    EXPECT_EQ(harness.text(f, kAboutNameVersion), "QuillonPro V636");
    EXPECT_EQ(harness.text(f, kAboutDeveloper), DeveloperText);
    EXPECT_TRUE(ShowsPicture(harness, f, kAboutPicture, kAboutPictureId));
    EXPECT_FALSE(harness.visible(f, kAboutIcon));
    EXPECT_FALSE(harness.visible(f, kAboutNote));
    EXPECT_TRUE(harness.press(f, kAboutClose));
  });
  RunAboutForm(&owner);
}

} // namespace
