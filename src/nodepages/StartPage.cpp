// The start page: the recent projects in a list view and the button that
// opens the one chosen.
#include "nodepages/NodePages.h"

#include "base/FileTime.h"
#include "base/LogRecord.h"
#include "base/MsgBase.h"
#include "forms/Form.h"
#include "forms/ItemDef.h"
#include "nodepagescore/RecentProjects.h"
// The page's dialog and control ids, named in the script.
#include "resources/quillon/nodepages_ids.h"

#include <string>

namespace {

const ListItemDef kRecentListDef(kRecentList,
                                 "Project Name    \tLast Used       \tLast Modified  \tPath                            ",
                                 0, nullptr, nullptr, nullptr, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kRecentGroupDef(kRecentGroup, kAnchorStretchVertical | kAnchorStretchHorizontal);
const AnyItemDef kOpenSelectedDef(kOpenSelected, kAnchorFollowBottom);
const ItemDef *const kStartPageDefs[] = {&kRecentListDef, &kRecentGroupDef, &kOpenSelectedDef, nullptr};

class StartPageEditorImpl : public AppPage, public StartPageEditor, public Form, public MsgBase {
public:
  StartPageEditorImpl(Form &parent, StartPageParent &owner)
      : Form(kStartPageDialog, kStartPageDefs, &parent, true), MsgBase("StartPageEditorImpl"), owner_(owner),
        filePath_(RecentProjectsFilePath()) {
    list_.LoadFile(filePath_);
  }

  // ---- AppPage ----
  void show() override {
    Fill();
    showform();
  }
  void place(int32_t x, int32_t y, int32_t width, int32_t height) override {
    moveform(x + 1, y + 8);
    resize(0, width - 2, height - 10);
    show();
  }
  void hide() override { hideform(); }
  void shutdown() override {
    std::string error;
    if (!list_.SaveFile(filePath_, &error))
      Msg(kLogErr, "recent projects not saved: %s", error.c_str());
  }

  // ---- StartPageEditor ----
  void AddRecentProject(const char *path) override {
    list_.Add(path ? path : "", UtcFileTimeNow());
    Fill();
  }

  // ---- Form ----
  bool newselect(int32_t id, int32_t row, int32_t selected) override {
    if (id == kRecentList)
      selected_ = selected ? row : -1;
    return true;
  }
  bool newvalue(int32_t, FormValue *, int32_t) override { return true; }
  bool Action(int32_t id) override {
    if ((id == kRecentList || id == kOpenSelected) && selected_ >= 0 &&
        static_cast<size_t>(selected_) < list_.Count()) {
      // The owner adds what it opened, which refills the list: the path goes
      // as a copy of its own.
      const std::string path = list_.Row(static_cast<size_t>(selected_)).path;
      owner_.OpenProject(path.c_str());
    }
    return false;
  }

private:
  // The rows as the entries were made; no row is selected afterwards, so the
  // button never opens another project than the one chosen.
  void Fill() {
    clear(kRecentList);
    selected_ = -1;
    for (size_t i = 0; i < list_.Count(); ++i)
      settext(kRecentList, list_.RowText(i).c_str(), -2);
  }

  StartPageParent &owner_;
  const std::string filePath_;
  RecentProjectList list_;
  int32_t selected_ = -1;
};

} // namespace

AppPage *NewStartPageEditor(Form &parent, StartPageParent &owner) { return new StartPageEditorImpl(parent, owner); }
