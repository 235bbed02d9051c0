// A viewer page with items across its width, shown in the started program's
// page editor, exported with Viewer > Export Page... and brought back with
// Viewer > Import Page..., into the same project and into a new one: every
// item is drawn on the editor's canvas where the page it came from drew it.
#include "quillon/AppStartup.h"

#include "base/ProgramFolders.h"
#include "base/TestPeer.h"
#include "forms/testkit/FormHarness.h"
#include "graphics/GrObject.h"
#include "pageeditor/PageContents.h"
#include "pageeditor/ViewEditorqnImpl.h"
#include "pageeditor/ViewerEditorPage.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/PointItemDef.h"
#include "platform/ResourceSet.h"
#include "project/ProjectMgr.h"
#include "shell/DefCord.h"
#include "shell/MainWindow.h"
#include "shell/QNMainForm.h"
#include "testkit/ReviewFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

/// An item as the editor's canvas draws it: its kind and device rectangle.
struct DrawnItem {
  int32_t kind = 0;
  GrRect rect{};
  bool operator==(const DrawnItem &o) const {
    return kind == o.kind && rect.left == o.rect.left && rect.top == o.rect.top && rect.right == o.rect.right &&
           rect.bottom == o.rect.bottom;
  }
};

std::ostream &operator<<(std::ostream &out, const DrawnItem &item) {
  return out << "kind " << item.kind << " (" << item.rect.left << ", " << item.rect.top << ")-(" << item.rect.right
             << ", " << item.rect.bottom << ")";
}

class PageExportStartupTest : public ::testing::Test {
protected:
  void TearDown() override { AppExit(); }

  QNMainFormImpl &Window() { return *dynamic_cast<QNMainFormImpl *>(theMainForm); }

  void SelectNode(const DefCord &cord) {
    const TreePath node = Window().treeModel->FindPath(cord);
    ASSERT_GT(node.depth(), 0);
    Window().treeselect(1172, node);
    harness_.settle();
  }

  /// The items of the page the editor shows, as its canvas draws them.
  std::vector<DrawnItem> Drawn(const std::string &pageName) {
    auto *editor = dynamic_cast<ViewerEditorMainForm *>(Window().viewerPage);
    auto *canvas = editor ? dynamic_cast<ViewEditorqnImpl *>(editor->Canvas()) : nullptr;
    std::vector<DrawnItem> items;
    if (!canvas || !canvas->Page() || !canvas->Model()) {
      ADD_FAILURE() << "no page on the canvas";
      return items;
    }
    EXPECT_EQ(canvas->Page()->GetName(), pageName);
    for (int32_t i = 0; i < canvas->Model()->Count(); ++i) {
      PageGrItem *item = canvas->Model()->Item(i);
      DrawnItem drawn;
      drawn.kind = item->GetDef()->GetVDef().Kind;
      item->GetRect(drawn.rect);
      items.push_back(drawn);
    }
    return items;
  }

  /// Viewer > Import Page... of the file with the pages folder selected:
  /// the new page is selected and shown.
  std::vector<DrawnItem> Import(const std::string &file, const std::string &pageName) {
    SelectNode(LevelDefCord(kDefCordPagesFolder));
    ChooseFile(file);
    EXPECT_TRUE(harness_.menu(Window(), kCmdImportPage));
    harness_.settle();
    EXPECT_EQ(Window().SelectedDefCord(), MakePageDefCord(pageName.c_str()));
    return Drawn(pageName);
  }

  void Resize(int width) {
    Window().intl()->window()->resize(width, 800);
    harness_.settle();
  }

  void ChooseFile(const std::string &path) {
    harness_.answerdialog([path](QDialog &d) { EXPECT_TRUE(FormHarness::choosefiles(d, {path})) << path; });
  }

  static std::string Exported(int n) { return DataFolder() + "Main_" + std::to_string(n) + ".vpd"; }

  static constexpr int kFirstWidth = 1280;
  static constexpr int kWidths = 8;
  FormHarness harness_;
};

TEST_F(PageExportStartupTest, AnExportedPageImportsWithEveryItemWhereItWas) {
  const std::string path = DataFolder() + "PageExport.prj";
  const std::string oem = DataFolder() + "oem-override.txt";
  std::ofstream(oem) << "CreateViewerMenuItem=true\n";
  ScopedEnv override("QUILLON_OEM_OVERRIDE", oem);
  {
    // A new page (1700 x 900 at its scale, about 252000 x 133000 logical
    // units): items near its left edge, in the middle and near its right
    // edge, a trend last.
    RefHolder<ProjectMgr> project(CreateProjectMgr());
    PageDef *main = project->NewPage("Main");
    main->InsertItem(RefHolder<PageItemDef>(new TextItemDef(main, 2000, 3000, 40000, 6000, 12, false, "Boiler")), -1);
    main->InsertItem(RefHolder<PageItemDef>(new DigitalItemDef(main, vDigitalItemDef(3000, 60000, 12000, 12000,
                                                                                     vItemCommon(), kItemValve))), -1);
    main->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(main, vAnalogItemDef(126000, 50000, 20000, 8000,
                                                                                   vItemCommon(), kItemNumeric))), -1);
    main->InsertItem(RefHolder<PageItemDef>(new DigitalItemDef(main, vDigitalItemDef(184000, 98000, 12000, 12000,
                                                                                     vItemCommon(), kItemValve))), -1);
    main->InsertItem(RefHolder<PageItemDef>(new DigitalItemDef(main, vDigitalItemDef(208000, 118000, 12000, 12000,
                                                                                     vItemCommon(), kItemValve))), -1);
    main->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(main, vAnalogItemDef(236000, 20000, 14000, 100000,
                                                                                   vItemCommon(), kItemBarGraph))), -1);
    main->InsertItem(RefHolder<PageItemDef>(new GraphItemDef(main, 190000, 10000, 56000, 40000)), -1);
    const char *error = nullptr;
    ASSERT_TRUE(project->SaveAs(path.c_str(), &error)) << (error ? error : "");
  }
  ASSERT_TRUE(AppInitWith(path.c_str(), ProgramResources()));
  ASSERT_NE(dynamic_cast<QNMainFormImpl *>(theMainForm), nullptr);
  QNMainFormImpl &window = Window();

  // The canvas's width decides how the page's proportions round to whole
  // pixels: the page is shown, exported and imported again in main windows
  // of a few widths.
  std::vector<std::vector<DrawnItem>> original;
  for (int n = 0; n < kWidths; ++n) {
    Resize(kFirstWidth + n);
    SelectNode(MakePageDefCord("Main"));
    original.push_back(Drawn("Main"));
    ASSERT_EQ(original.back().size(), 7u);
    ChooseFile(Exported(n));
    ASSERT_TRUE(harness_.menu(window, kCmdExportPage));
    const std::vector<DrawnItem> imported = Import(Exported(n), "Main" + std::to_string(n + 2));
    ASSERT_EQ(imported.size(), original[n].size());
    for (size_t i = 0; i < imported.size(); ++i)
      EXPECT_EQ(imported[i], original[n][i])
          << "item " << i << " imported into the same project, main window " << kFirstWidth + n << " wide";
  }
  EXPECT_TRUE(FormHarness::render(window, testkit::ReviewFolder(QUILLON_REVIEW_DIR) + "/page_export_imported.png"));

  // File > New Project, and the pages imported there.
  const char *error = nullptr;
  ASSERT_TRUE(theProjectMgr->Save(&error)) << (error ? error : "");
  ASSERT_TRUE(harness_.menu(window, kCmdNewProject));
  for (int n = 0; n < kWidths; ++n) {
    Resize(kFirstWidth + n);
    const std::vector<DrawnItem> imported = Import(Exported(n), n == 0 ? "Main" : "Main" + std::to_string(n + 1));
    ASSERT_EQ(imported.size(), original[n].size());
    for (size_t i = 0; i < imported.size(); ++i)
      EXPECT_EQ(imported[i], original[n][i])
          << "item " << i << " imported into a new project, main window " << kFirstWidth + n << " wide";
  }

  const std::string freshPath = DataFolder() + "PageExportNew.prj";
  ASSERT_TRUE(theProjectMgr->SaveAs(freshPath.c_str(), &error)) << (error ? error : "");
  window.Action(kCmdExit);
  harness_.settle();
  for (const std::string &file : {path, freshPath, oem})
    std::remove(file.c_str());
  for (int n = 0; n < kWidths; ++n)
    std::remove(Exported(n).c_str());
}

} // namespace
