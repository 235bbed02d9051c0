// Journey: a block renamed in its editor is followed by what reads it. The
// site's "Main Hall" shows a Numeric bound to the boiler's Setpoint, and the
// boiler's FX "Doubled" computes "Setpoint * 2". The user renames Setpoint
// "Target" in its editor on the program tab: the formula reads "Target * 2",
// and the page's preview asks for Target and is served its value; after
// Save and Open the same.
#include "ProgramKit_test.h"

#include "forms/FrmToolBarType.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "pages/vPageItemDef.h"
#include "resources/quillon/blockeditors_ids.h"
#include "resources/quillon/pageeditor_ids.h"

#include <QAction>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace {

constexpr int32_t kPreviewButton = 1;

class BlockRenamedJourney : public journey::ProgramJourney {
protected:
  void TearDown() override {
    SetDesktopOpener(nullptr);
    ProgramJourney::TearDown();
  }
  /// The site, with the Main Hall's Numeric bound to the boiler's Setpoint.
  void SaveSiteWithNumeric(const std::string &site) {
    SaveSiteProject(site);
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    const char *error = nullptr;
    ASSERT_TRUE(project->OpenProject(site.c_str(), 0, &error)) << (error ? error : "");
    PageDef *hall = project->GetPage(project->FindPage("Main Hall"));
    ASSERT_NE(hall, nullptr);
    vItemCommon common;
    common.PointPath.SetByAddress("Harbour", "Sim", 5, "Setpoint");
    std::snprintf(common.Label, sizeof common.Label, "%s", "Supply");
    hall->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(hall, vAnalogItemDef(10, 10, 120, 40, common, kItemNumeric))),
                     -1);
    ASSERT_TRUE(project->Save(&error)) << (error ? error : "");
  }
  /// Previews the Main Hall: its script, and the value served for the
  /// point; back to editing after.
  void ExpectServed(const std::string &block) {
    ASSERT_TRUE(ClickNode({"Viewer Pages", "Main Hall"})) << TreeText();
    auto *editor = dynamic_cast<ViewerEditorMainForm *>(window_->viewerPage);
    ASSERT_NE(editor, nullptr);
    auto *bar = dynamic_cast<FrmToolBarType *>(editor->intl()->item(kItemToolbarId));
    ASSERT_NE(bar, nullptr);
    opened_.clear();
    bar->button(kPreviewButton)->trigger();
    harness_.settle();
    ASSERT_TRUE(editor->Previewing());
    ASSERT_EQ(opened_.size(), 1u);
    const std::string address = opened_.back();
    const std::string script = Fetch("curl -s -m 20 '" + address + "page.js'");
    EXPECT_NE(script.find("name : \"" + block + "\",\n"), std::string::npos)
        << "the page asks for " << block << ":\n" << script.substr(0, 3000);
    const std::string point = "Harbour.Sim.5." + block;
    std::string status;
    EXPECT_TRUE(Until(
        [&] {
          status = Fetch("curl -s -m 10 -o /dev/null -w '%{http_code} ' -H 'Content-Type: application/json' "
                         "--data-binary '{\"cordlistsz\": 1, \"cordlist\": [\"" + point + "\"]}' '" + address +
                         "GetV' && curl -s -m 10 -H 'Content-Type: application/json' --data-binary "
                         "'{\"cordlistsz\": 1, \"cordlist\": [\"" + point + "\"]}' '" + address + "GetV' | od -An -tx1 | tr -d ' \\n'");
          // A values record (type 101) of one value that is not the mark of a
          // value not read.
          return status.rfind("200 65000000", 0) == 0 && status.size() >= 4 + 40 && status.substr(4 + 24, 8) == "01000000" &&
                 status.substr(4 + 32, 8) != "ffff7fff";
        },
        std::chrono::seconds(10)))
        << point << ": " << status;
    bar->button(kPointerButton)->trigger();
    harness_.settle();
  }
  std::string Fetch(const std::string &command) {
    std::future<std::string> pending =
        std::async(std::launch::async, [command] { return RunPeer(command).value_or(""); });
    EXPECT_TRUE(Until([&] { return pending.wait_for(std::chrono::milliseconds(0)) == std::future_status::ready; },
                      std::chrono::seconds(60)));
    return pending.get();
  }
  std::vector<std::string> opened_;
};

TEST_F(BlockRenamedJourney, ABlockRenamedInItsEditorIsFollowedByTheFormulaAndThePage) {
  if (!quillontest::HaveCurl())
    GTEST_SKIP() << "curl is not available";
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteWithNumeric(site);
  SetDesktopOpener([this](const std::string &url) {
    opened_.push_back(url);
    return true;
  });

  Step("start the program on the site; the Main Hall's preview serves the Setpoint");
  ASSERT_NE(Start(site), nullptr);
  ExpectServed("Setpoint");

  Step("the boiler's program tab: rename Setpoint \"Target\" in its editor");
  OpenProgramTab({"Harbour", "Sim", "Boiler"});
  if (HasFatalFailure())
    return;
  ASSERT_TRUE(Until([&] { return !Page()->DeviceBusy(); }));
  if (Page()->RunMode())
    ASSERT_TRUE(ToolButton(2)) << "Edit Mode";
  Form *editor = Edit("Setpoint", blockeditor::kAvDialog);
  ASSERT_NE(editor, nullptr);
  ASSERT_TRUE(Retype(*editor, blockeditor::kName, "Target", blockeditor::kDescription));
  harness_.closebox(*editor);
  harness_.settle();
  EXPECT_TRUE(Names().count("Target")) << "the canvas shows the new name";
  EXPECT_EQ(Read({"Doubled"}).formulas["Doubled"], "Target * 2");

  Step("the Main Hall's preview asks for Target and is served its value");
  ExpectServed("Target");

  Step("Project > Save, Project > Open: the same");
  ASSERT_TRUE(Menu(kCmdSaveProject));
  ChooseFile(site);
  ASSERT_TRUE(Menu(kCmdOpenProject));
  ExpectServed("Target");
}

} // namespace
