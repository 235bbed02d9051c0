// Journey: naming viewer pages. The tree finds a page by its name, so every
// page's name must be its own: New Page and Duplicate Page with the name
// offered cleared make a page under the name offered, never a second page
// of a name in use, and Delete Page then deletes the page it was picked on.
#include "JourneyKit_test.h"

#include <QTreeWidget>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace {

class PageNamesJourney : public journey::JourneyTest {
protected:
  /// The project's page names, each once: the tree and the project agree
  /// and no name is taken twice.
  void ExpectUniqueNames() {
    const std::vector<std::string> shown = PageNames();
    EXPECT_EQ(std::set<std::string>(shown.begin(), shown.end()).size(), shown.size()) << TreeText();
    std::vector<std::string> kept;
    for (int32_t i = 0; i < theProjectMgr->PageCount(); ++i)
      kept.emplace_back(theProjectMgr->GetPage(i)->GetName());
    EXPECT_EQ(kept, shown);
  }
  /// Answers the new-page dialog: the name it offers is read into *offered,
  /// cleared, and Ok pressed.
  void ClearTheNameAndOk(std::string *offered) {
    harness_.answer(kNewPageDialogId, [this, offered](Form &f) {
      *offered = harness_.text(f, kPageNameEdit);
      harness_.focus(f, kPageNameEdit);
      harness_.key(f, Qt::Key_A, Qt::ControlModifier);
      harness_.key(f, Qt::Key_Delete);
      EXPECT_EQ(harness_.text(f, kPageNameEdit), "");
      harness_.press(f, kPageDialogOk);
    });
  }
};

TEST_F(PageNamesJourney, APageNamedBlankTakesTheNameOfferedAndDeleteDeletesThatOne) {
  const std::string site = DataFolder() + "Site.prj";
  SaveSiteProject(site);

  Step("start the program on the site; New Page \"Untitled\"");
  ASSERT_NE(Start(site), nullptr);
  AddViewerPage("Untitled");
  if (HasFatalFailure())
    return;

  Step("New Page again, the name offered cleared, Ok");
  ASSERT_TRUE(ClickNode({"Viewer Pages"})) << TreeText();
  std::string offered;
  ClearTheNameAndOk(&offered);
  ASSERT_TRUE(Menu(kCmdNewPage));
  EXPECT_EQ(offered, "Untitled2");
  EXPECT_EQ(PageNames(), (std::vector<std::string>{"Main Hall", "Roof", "Untitled", "Untitled2"})) << TreeText();
  EXPECT_EQ(CurrentNodePath(), (std::vector<std::string>{"Viewer Pages", "Untitled2"}));
  ExpectUniqueNames();

  Step("Delete Page on the new page: the first Untitled stays");
  ASSERT_TRUE(Menu(kCmdDeletePage));
  EXPECT_EQ(PageNames(), (std::vector<std::string>{"Main Hall", "Roof", "Untitled"})) << TreeText();
  EXPECT_GE(theProjectMgr->FindPage("Untitled"), 0);
  ExpectUniqueNames();

  Step("Duplicate Page of Roof, the name offered cleared, Ok");
  ASSERT_TRUE(ClickNode({"Viewer Pages", "Roof"})) << TreeText();
  ClearTheNameAndOk(&offered);
  ASSERT_TRUE(Menu(kCmdDuplicatePage));
  EXPECT_EQ(offered, "Roof2");
  EXPECT_EQ(PageNames(), (std::vector<std::string>{"Main Hall", "Roof", "Untitled", "Roof2"})) << TreeText();
  EXPECT_EQ(CurrentNodePath(), (std::vector<std::string>{"Viewer Pages", "Roof2"}));
  ExpectUniqueNames();

  Step("Delete Page on the copy: Roof stays");
  ASSERT_TRUE(Menu(kCmdDeletePage));
  EXPECT_EQ(PageNames(), (std::vector<std::string>{"Main Hall", "Roof", "Untitled"})) << TreeText();
  ExpectUniqueNames();
}

} // namespace
