// Journey: the values of a simulated device's blocks follow the blocks
// through the edits of one upload. A new project's Marlo6 on a simulated
// comm with four AVs, set to 10, 20, 30 and 40 from their monitors in Run
// Mode and saved; then, in Edit Mode, the first AV renamed, the second
// deleted, the fourth dragged elsewhere, the third renamed and a new AV
// placed (the editor names it as the first was named). Run Mode, OK to the
// upload: each surviving block shows its own value, and the new one none.
#include "ProgramKit_test.h"

#include "resources/quillon/blockeditors_ids.h"
#include "resources/quillon/commpage_ids.h"

#include <chrono>
#include <string>
#include <vector>

namespace {

class SimBlockValuesJourney : public journey::ProgramJourney {
protected:
  /// The block renamed in its editor.
  void Rename(const std::string &from, const std::string &to) {
    Form *editor = Edit(from, blockeditor::kAvDialog);
    ASSERT_NE(editor, nullptr) << from;
    ASSERT_TRUE(Retype(*editor, blockeditor::kName, to, blockeditor::kDescription));
    harness_.closebox(*editor);
    harness_.settle();
    ASSERT_TRUE(Names().count(to)) << "the canvas shows " << to;
  }
  /// Waits until the canvas shows each block's value.
  void ExpectLive(const std::vector<std::pair<std::string, float>> &values) {
    auto shown = [&] {
      for (const auto &[block, value] : values)
        if (Live(block) != value)
          return false;
      return true;
    };
    EXPECT_TRUE(Until(shown, std::chrono::seconds(10))) << [&] {
      std::string text;
      for (const auto &[block, value] : values)
        text += block + " " + std::to_string(Live(block)) + " (" + std::to_string(value) + ") ";
      return text;
    }();
  }
};

TEST_F(SimBlockValuesJourney, RenamesADeleteAMoveAndANewBlockBeforeOneUploadLeaveEachBlockItsOwnValue) {
  using namespace journey;
  Step("start the program without a project; Project > New; a simulated comm with a Marlo6 at address 1");
  ASSERT_NE(Start(), nullptr);
  ASSERT_TRUE(Menu(kCmdNewProject));
  ASSERT_TRUE(AddRs485Comm(true));
  ASSERT_TRUE(Shown(window_->commPage)) << TreeText();
  auto *commPage = dynamic_cast<Form *>(window_->commPage);
  ASSERT_NE(commPage, nullptr);
  ASSERT_TRUE(harness_.press(*commPage, commpage::kRadioSimulated));
  harness_.settle();
  const std::vector<std::string> device = AddDevices("1");
  ASSERT_FALSE(device.empty());

  Step("its program tab: four AVs placed; Project > Save As, Project > Open of it");
  InEditMode(device);
  if (HasFatalFailure())
    return;
  std::vector<std::string> avs;
  for (const QPoint at : {QPoint(160, 60), QPoint(160, 200), QPoint(420, 60), QPoint(420, 200)})
    avs.push_back(Place(kAddAVButton, at));
  ASSERT_EQ(avs, (std::vector<std::string>{"AV1", "AV2", "AV3", "AV4"}));
  const std::string path = DataFolder() + "Values.prj";
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdSaveProjectAs));
  ChooseFile(path);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  InEditMode(device);
  if (HasFatalFailure())
    return;

  Step("Run Mode (the device runs the program opened); 10, 20, 30, 40 typed into the AVs' monitors; Project > Save");
  ASSERT_TRUE(ToolButton(1)) << "Run Mode";
  ASSERT_TRUE(Until([&] { return Page()->RunMode(); }));
  EXPECT_EQ(harness_.pending(), 0u) << "no question";
  for (const std::string &av : avs) {
    PlaceMonitorOn(av);
    if (HasFatalFailure())
      return;
  }
  ASSERT_EQ(Canvas()->MonitorCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    TypeInto(i, std::to_string(10 * (i + 1)));
    if (HasFatalFailure())
      return;
  }
  ExpectLive({{"AV1", 10.0f}, {"AV2", 20.0f}, {"AV3", 30.0f}, {"AV4", 40.0f}});
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy() && Page()->PendingWrites() == 0; }));
  ASSERT_TRUE(Menu(kCmdSaveProject));

  Step("Edit Mode: AV1 renamed SP1, AV2 deleted, AV4 dragged elsewhere, AV3 renamed T3, a new AV placed");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  Rename("AV1", "SP1");
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(ClickCanvas(At("AV2")));
  ASSERT_TRUE(harness_.key(*Page(), Qt::Key_Delete));
  harness_.settle();
  ASSERT_EQ(IndexOf("AV2"), -1) << "AV2 deleted";
  const QPoint grip = At("AV4");
  const ProgramView before = Read();
  ASSERT_TRUE(harness_.sweep(*Page(), kProgramCanvasId, grip, grip + QPoint(-120, 160)));
  harness_.settle();
  ASSERT_NE(Read().blocks.at("AV4"), before.blocks.at("AV4")) << "AV4 moved";
  Rename("AV3", "T3");
  if (HasFatalFailure())
    return;
  EXPECT_EQ(Place(kAddAVButton, QPoint(600, 320)), "AV1") << "the editor reuses the freed name";

  Step("Run Mode, OK to the upload: SP1 10, T3 30, AV4 40, and the new AV1 no value of another block");
  RunModeWithUpload();
  if (HasFatalFailure())
    return;
  PlaceMonitorOn("AV1");
  if (HasFatalFailure())
    return;
  ExpectLive({{"SP1", 10.0f}, {"T3", 30.0f}, {"AV4", 40.0f}, {"AV1", 0.0f}});

  Step("Edit Mode, Exit without saving");
  ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  ExitWithoutSaving();
}

} // namespace
