// The project page, inert, and the copy-devices prompt.
#include "nodepages/NodePages.h"

#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "base/sTokens.h"
#include "forms/testkit/FormHarness.h"
#include "nodepages/NodePageFixtures_test.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"
#include "shell/ProjectTree_test.h"

#include <gtest/gtest.h>

#include <QAbstractButton>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The tests cover two things. The project page is prodded by pointer, keyboard and direct handler
// calls, and the project's serialized bytes are compared before and after. The copy-devices
// prompt, dialog 603, is driven by scripted answers registered before the call that opens it, and
// the collected address list is compared with the expected one.
constexpr int32_t kControls[] = {1008, 1331, 1332, 1339, 1013, 1401, 1402, 1403};

using ProjectPageTest = nodepages::NodePageTest;

// Serializes the current project, so a ScopedProject must be alive. The bytes show a change even
// where the changed flag is not raised. The string is built with its length because the data may
// hold zero bytes, and the buffer is the caller's to delete.
std::string ProjectImage() {
  uint8_t *data = nullptr;
  int32_t length = 0;
  theProjectMgr->SaveToMemory(&data, &length);
  std::string bytes(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
  delete[] data;
  return bytes;
}

TEST_F(ProjectPageTest, ShowsItsControlsDisabledAndNothingOnItReachesTheProject) {
  projecttree::ScopedProject project;
  projecttree::AddPlant(*project);
  // Taken after the plant is added, since building it may already raise the flag; the end of the
  // test compares with this value rather than with false.
  const bool changed = project->IsChanged();
  const std::string image = ProjectImage();

  std::unique_ptr<QNDevPage> page(NewProjectDlg(*host));
  Form &form = dynamic_cast<Form &>(*page);
  page->place(0, 0, 700, 560);
  EXPECT_TRUE(harness.visible(form, 1196));
  EXPECT_EQ(harness.text(form, 1013), "Apply");
  EXPECT_FALSE(harness.visible(form, 2)) << "the hidden Cancel that Escape reaches";
  // The picture buttons are locked rather than greyed: a click leaves them up.
  for (int32_t id : kControls)
    if (id != 1331 && id != 1332)
      EXPECT_FALSE(harness.enabled(form, id)) << id;
  EXPECT_FALSE(harness.type(form, 1339, "Renamed\n"));
  EXPECT_FALSE(harness.press(form, 1013));
  for (int32_t id : {1331, 1332}) {
    // The result of the press is not checked; what counts is that the button stays up.
    harness.press(form, id);
    EXPECT_FALSE(harness.checked(form, id)) << id;
  }

  // What the controls would report, were they enabled, changes nothing.
  for (int32_t id : kControls)
    EXPECT_FALSE(form.Action(id)) << id;
  EXPECT_TRUE(form.newselect(1008, 1, 1));
  harness.key(form, Qt::Key_Escape);
  EXPECT_TRUE(form.isopen()) << "Escape does not close a page";

  // Any Cord, empty or not, leaves what the page shows as it was.
  const std::string png = ReviewPath("project_page");
  ASSERT_TRUE(FormHarness::render(form, png));
  // A controller, a device and no node at all: the fields stay empty for each.
  for (const Cord &cord : {projecttree::CordOf("Plant"), projecttree::CordOf("Plant", "radio", 10), Cord()}) {
    page->setdefcord(cord);
    EXPECT_EQ(harness.text(form, 1339), "");
    EXPECT_EQ(harness.text(form, 1367), "");
    EXPECT_FALSE(harness.checked(form, 1331));
  }
  EXPECT_EQ(project->IsChanged(), changed);
  EXPECT_EQ(ProjectImage(), image);
}

using CopyDevicesTest = nodepages::NodePageTest;

// Accepting and finding addresses are separate: an empty text and the oversized range both return
// true and add nothing. "3,10, 101:110" adds 3, 10 and the ten numbers 101 to 110, in the order
// typed.
TEST_F(CopyDevicesTest, CollectsTheAddressesOrNothingWhenCancelled) {
  RefHolder<DeviceDef> reference = CreateDeviceDef(kModelRerov5A, "Boiler", 3, 0);
  struct Case {
    const char *what;
    std::string typed;
    // Closes the dialog in the case's own way; the result tells whether the harness could do so.
    std::function<bool(FormHarness &, Form &)> finish;
    bool result;
    // The whole list after the call, including the 7 it held before.
    std::vector<int> list;
  } cases[] = {
      {"a list of numbers and a range", "3,10, 101:110",
       [](FormHarness &h, Form &f) { return h.press(f, 1004); }, true,
       {7, 3, 10, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}},
      {"a hyphen range", "20-22", [](FormHarness &h, Form &f) { return h.press(f, 1004); }, true, {7, 20, 21, 22}},
      {"an empty text", "", [](FormHarness &h, Form &f) { return h.press(f, 1004); }, true, {7}},
      {"a range too long to be meant", "1-2000000000", [](FormHarness &h, Form &f) { return h.press(f, 1004); },
       true, {7}},
      {"Cancel", "3,10", [](FormHarness &h, Form &f) { return h.press(f, 5); }, false, {7}},
      {"Escape", "3,10", [](FormHarness &h, Form &f) { return h.key(f, Qt::Key_Escape); }, false, {7}},
      {"the close box", "3,10", [](FormHarness &h, Form &f) { return h.closebox(f); }, false, {7}},
  };
  for (const Case &c : cases) {
    // The 7 shows that accepted addresses are appended, and that a cancelled prompt leaves the
    // list untouched.
    std::vector<int> list = {7};
    // Registered first, because the prompt returns only once this answer has closed it.
    harness.answer(603, [&](Form &f) {
      EXPECT_EQ(f.intl()->window()->windowTitle(), "Add Device");
      // The reference's name with its address 3 written in two digits.
      EXPECT_EQ(harness.text(f, 1005), "Boiler(03)") << c.what;
      if (!c.typed.empty())
        EXPECT_TRUE(harness.type(f, 1003, c.typed)) << c.what;
      EXPECT_TRUE(c.finish(harness, f)) << c.what;
    });
    EXPECT_EQ(RunAddCopyCatDeviceDlg(host.get(), *reference, list), c.result) << c.what;
    EXPECT_EQ(list, c.list) << c.what;
  }
}

TEST_F(CopyDevicesTest, TheAddressTextKeepsTwoHundredSixtyFourCharacters) {
  RefHolder<DeviceDef> reference = CreateDeviceDef(kModelRerov5A, "Boiler", 3, 0);
  std::string text;
  // Stops at exactly 300 characters, after "102,": 18 for 1 to 9, 270 for 10 to 99 and 12 for 100
  // to 102.
  for (int n = 1; text.size() < 300; ++n)
    text += std::to_string(n) + ",";
  std::vector<int> list;
  harness.answer(603, [&](Form &f) {
    ASSERT_TRUE(harness.type(f, 1003, text));
    EXPECT_TRUE(FormHarness::render(f, ReviewPath("copy_devices")));
    harness.press(f, 1004);
  });
  EXPECT_TRUE(RunAddCopyCatDeviceDlg(host.get(), *reference, list));
  std::vector<int> expected;
  // The expected list comes from the parser itself, so the test is about where the text is cut.
  // The first 264 characters end just after "91,": 18 for 1 to 9 and 246 for 10 to 91.
  ParseNumberList(expected, text.substr(0, 264).c_str());
  EXPECT_EQ(list, expected);
  EXPECT_LT(list.size(), 110u);
}

} // namespace
