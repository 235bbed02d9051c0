// The record list picker on a project with an internal controller ("Esp":
// its own device at 20 and "Aux" at 21 on its internal comm) and a network
// controller ("Plant": "AHU1" at 5 and its copy at 6 on "bus", "Fan" on the
// internal comm, "Room" on "radio"), each device with analog and digital
// value blocks.
#include "pageeditor/RecListPicker.h"

#include "blocks/AVFncBlkDef.h"
#include "forms/FrmTreeType.h"
#include "forms/OwnerFormTest_test.h"
#include "pageeditor/DialogRows_test.h"
#include "project/CommDef.h"
#include "project/ControllerDef.h"
#include "project/DeviceDef.h"
#include "shell/ProjectTree_test.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <QDir>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace projecttree;
using namespace pageeditortest;

// One digital and two analog blocks, so a device's rows show both images.
void AddValues(DeviceDef &device) {
  device.AddBlock(RefHolder<FncBlkDef>(new DVFncBlkDef("Run")));
  device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Temp")));
  device.AddBlock(RefHolder<FncBlkDef>(new AVFncBlkDef("Setpoint")));
}

class RecListPickerTest : public OwnerFormTest {
protected:
  // Copies get no blocks of their own, because the picker lists the source's blocks for them.
  void SetUp() override {
    SetSelectFirstInsertedNode(false);
    plant = AddPlant(*project);
    esp = AddModelController(*project);
    for (ControllerDef *c : {plant, esp})
      for (int32_t i = 0; i < c->CommCount(); ++i)
        for (int32_t d = 0; d < c->GetComm(i)->DeviceCount(); ++d)
          if (!c->GetComm(i)->GetDevice(d)->IsCopy())
            AddValues(*c->GetComm(i)->GetDevice(d));
  }
  /// The Cord of a device's block by name.
  Cord Point(ControllerDef &c, const char *comm, int32_t address, const char *block) {
    // An unknown comm leaves the Cord as constructed, without a failure of its own.
    CommDef *line = c.FindComm(comm);
    DeviceDef *device = line ? line->GetDevice(line->FindDeviceIndex(address)) : nullptr;
    Cord cord;
    if (device)
      device->GetBlockCord(cord, device->FindBlockIndex(block));
    return cord;
  }
  /// The first device at the address, on any comm.
  static DeviceDef *Device(ControllerDef &c, int32_t address) {
    for (int32_t i = 0; i < c.CommCount(); ++i)
      for (int32_t d = 0; d < c.GetComm(i)->DeviceCount(); ++d)
        if (c.GetComm(i)->GetDevice(d)->GetAddress() == address)
          return c.GetComm(i)->GetDevice(d);
    return nullptr;
  }
  // The assertion returns only from this helper; the calling test goes on.
  static void SelectNode(Form &f, std::initializer_list<int32_t> indices) {
    auto *tree = dynamic_cast<FrmTreeType *>(f.intl()->item(kPickerTree));
    ASSERT_NE(tree, nullptr);
    tree->select(TP(indices));
  }
  // Gives texts such as "bus/5/Run". The controller's name is not in them, so a test that cares
  // about it checks it separately.
  static std::vector<std::string> Names(const CordList &list) {
    std::vector<std::string> names;
    for (const Cord &c : list)
      names.push_back(std::string(c.GetCommName()) + "/" + std::to_string(c.GetDevAddr()) + "/" + c.GetBlockName());
    return names;
  }
  void Review(Form &f, const char *name) {
    EXPECT_TRUE(FormHarness::render(f, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/" + name));
  }

  ScopedProject project;
  ControllerDef *plant = nullptr;
  ControllerDef *esp = nullptr;
};

TEST_F(RecListPickerTest, InternalControllerWaitsForADeviceOthersAnswerAtOnce) {
  CordList points;
  // The answer is set up before the call, since ShowRecListPicker returns only once the dialog has
  // closed.
  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    EXPECT_TRUE(ViewRows(f, kPickerOffered).empty());
    // No device is current yet on the internal controller, so there is no group and Ok must leave
    // the dialog open.
    harness.press(f, kPickerOk);
    ASSERT_TRUE(f.isopen()) << "Ok waits for a device";
    SelectNode(f, {0, 0}); // Aux(21)
    EXPECT_EQ(ViewRows(f, kPickerOffered), BlockRows(*Device(*esp, 21)));
    EXPECT_TRUE(harness.visible(f, kPickerCloudCaption));
    EXPECT_FALSE(harness.visible(f, kPickerTopicEdit));
    Review(f, "reclistpicker.png");
    harness.press(f, kPickerOk);
  });
  EXPECT_TRUE(ShowRecListPicker(&owner, *esp, points, false, ""));
  // Ok with nothing chosen is still an Ok: the call returns true and the list stays empty.
  EXPECT_TRUE(points.empty());

  // Plant is not internal, so its single group is current from the start and the first Ok closes
  // the dialog.
  harness.answer(kRecListPickerDialogId, [&](Form &f) { harness.press(f, kPickerOk); });
  EXPECT_TRUE(ShowRecListPicker(&owner, *plant, points, false, ""));
  EXPECT_TRUE(points.empty());
}

TEST_F(RecListPickerTest, ChosenPointsShowRightAndMoveBackInBlockOrder) {
  CordList points = {Point(*plant, "bus", 5, "Temp")};
  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    // No node is selected by the test: the handed-in point alone makes the picker go to its device
    // and list it.
    EXPECT_EQ(ViewRows(f, kPickerChosen), (std::vector<std::string>{"Temp 0"}));
    DeviceDef &ahu = *Device(*plant, 5);
    EXPECT_EQ(ViewRows(f, kPickerOffered), BlockRows(ahu, {"Temp"}));
    // Run moves right, then Temp goes back left, in its place again.
    const std::vector<std::string> left = BlockRows(ahu, {"Temp"});
    // The row is looked up by its text, as its place depends on which other blocks the device has.
    const int run = static_cast<int>(std::find(left.begin(), left.end(), "Run 1") - left.begin());
    EXPECT_TRUE(ClickRow(harness, f, kPickerOffered, run));
    EXPECT_TRUE(harness.press(f, kPickerAdd));
    // Run is added behind Temp, in the order of choosing, and with image 0 although it is digital:
    // the chosen list gives all its rows that image, while the offered list showed "Run 1".
    EXPECT_EQ(ViewRows(f, kPickerChosen), (std::vector<std::string>{"Temp 0", "Run 0"}));
    EXPECT_EQ(ViewRows(f, kPickerOffered), BlockRows(ahu, {"Temp", "Run"}));
    ClickRow(harness, f, kPickerChosen, 0);
    harness.press(f, kPickerRemove);
    EXPECT_EQ(ViewRows(f, kPickerChosen), (std::vector<std::string>{"Run 0"}));
    // Temp is back among the offered rows where the device's block order puts it, not at the end.
    EXPECT_EQ(ViewRows(f, kPickerOffered), BlockRows(ahu, {"Run"}));
    harness.press(f, kPickerOk);
  });
  EXPECT_TRUE(ShowRecListPicker(&owner, *plant, points, false, ""));
  EXPECT_EQ(Names(points), (std::vector<std::string>{"bus/5/Run"}));
  // Names leaves the controller out, so the name the picker wrote into the new Cord is checked
  // here.
  EXPECT_STREQ(points[0].GetControllerName(), "Plant");
}

TEST_F(RecListPickerTest, TopicOfTheSelection) {
  CordList points = {Point(*plant, "bus", 5, "Temp"), Point(*plant, "bus", 5, "Run")};
  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    EXPECT_TRUE(harness.visible(f, kPickerTopicEdit));
    EXPECT_FALSE(harness.visible(f, kPickerCloudCaption));
    // Each case is the set of rows to select and the topic expected for it: none and both give
    // "#", a single row its block's name.
    struct Case {
      std::vector<int> rows;
      const char *topic;
    } cases[] = {
        {{}, "T/AHU1(05)/#"},
        {{0}, "T/AHU1(05)/Temp"},
        {{0, 1}, "T/AHU1(05)/#"},
        {{1}, "T/AHU1(05)/Run"},
    };
    for (const Case &c : cases) {
      // Brings every case to the same start. The box is off at this point, either from the last
      // second press or because clicking a row cleared it, so the first press turns it on and the
      // second drops the whole selection.
      harness.press(f, kPickerChosenAll); // on: every row
      harness.press(f, kPickerChosenAll); // off: none
      for (int row : c.rows)
        ClickRow(harness, f, kPickerChosen, row, Qt::ControlModifier);
      EXPECT_EQ(harness.text(f, kPickerTopicEdit), c.topic);
    }
    harness.press(f, 2);
  });
  EXPECT_FALSE(ShowRecListPicker(&owner, *plant, points, true, "T"));
  // Both points are still there after Cancel.
  EXPECT_EQ(points.size(), 2u);

  // A long base keeps the whole topic: a cut one would name another.
  const std::string base(300, 'b');
  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    harness.press(f, kPickerChosenAll);
    harness.press(f, kPickerChosenAll);
    ClickRow(harness, f, kPickerChosen, 0, Qt::ControlModifier);
    EXPECT_EQ(harness.text(f, kPickerTopicEdit), base + "/AHU1(05)/Temp");
    harness.press(f, 2);
  });
  EXPECT_FALSE(ShowRecListPicker(&owner, *plant, points, true, base.c_str()));
}

TEST_F(RecListPickerTest, ACopyShowsItsSourceDisabled) {
  CordList points;
  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    // The path goes controller, comm, device, so the last 1 is the second device on the first
    // comm.
    SelectNode(f, {0, 0, 1}); // AHU1(06), the copy of AHU1(05)
    EXPECT_TRUE(plant->GetComm(0)->GetDevice(1)->IsCopy());
    // The rows expected are those of the device at 5, since the copy is shown through its source.
    EXPECT_EQ(ViewRows(f, kPickerOffered), BlockRows(*Device(*plant, 5)));
    for (int32_t id : {kPickerOffered, kPickerChosen, kPickerAdd, kPickerRemove, kPickerOfferedAll, kPickerChosenAll})
      EXPECT_FALSE(harness.enabled(f, id)) << id;
    SelectNode(f, {0, 0}); // the comm: no device, the lists hidden
    EXPECT_FALSE(harness.visible(f, kPickerOffered));
    EXPECT_FALSE(harness.visible(f, kPickerChosen));
    // Going back to the source must enable the lists again, so the disabled state does not stick
    // to the dialog.
    SelectNode(f, {0, 0, 0});
    EXPECT_TRUE(harness.enabled(f, kPickerOffered));
    harness.press(f, 2);
  });
  ShowRecListPicker(&owner, *plant, points, false, "");
}

TEST_F(RecListPickerTest, OkGroupsByDeviceCancelKeepsTheList) {
  // A point at address 40, where the controller has no device. It fits no group, so Ok drops it
  // while Cancel must keep it.
  Cord stranger = Point(*esp, "InternalComm", 21, "Temp");
  stranger.SetDevAddr(40);
  // Deliberately untidy: the device at 21 comes before the one at 20, the stranger stands between
  // them and the first point is repeated at the end.
  const CordList handedIn = {Point(*esp, "InternalComm", 21, "Temp"), stranger,
                             Point(*esp, "InternalComm", 20, "Run"), Point(*esp, "InternalComm", 21, "Temp")};
  CordList points = handedIn;
  harness.answer(kRecListPickerDialogId, [&](Form &f) { harness.key(f, Qt::Key_Escape); });
  EXPECT_FALSE(ShowRecListPicker(&owner, *esp, points, false, ""));
  // After Escape all four entries come back in their order, the stranger and the repeat included.
  EXPECT_EQ(Names(points), Names(handedIn));

  harness.answer(kRecListPickerDialogId, [&](Form &f) {
    SelectNode(f, {0}); // the controller stands for its own device
    // Only the point at 20 is listed; the one at 21 is kept in its own group and still reaches the
    // result.
    EXPECT_EQ(ViewRows(f, kPickerChosen), (std::vector<std::string>{"Run 0"}));
    harness.press(f, kPickerOk);
  });
  EXPECT_TRUE(ShowRecListPicker(&owner, *esp, points, false, ""));
  // Ok writes the groups in device order, so 20 now precedes 21, the repeat is gone and the
  // stranger is left out: four points became two.
  EXPECT_EQ(Names(points), (std::vector<std::string>{"InternalComm/20/Run", "InternalComm/21/Temp"}));
}

} // namespace
