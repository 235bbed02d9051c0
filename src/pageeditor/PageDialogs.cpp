// The new page, page title, link and stand-alone viewer dialogs.
#include "pageeditor/PageDialogs.h"

#include "base/FilePath.h"
#include "base/TextEscape.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "pages/PageDef.h"
#include "pages/vPageItemDef.h"
#include "project/ProjectMgr.h"

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Bound shared by the dialogs' char buffers, terminator included; where a std::string is kept
// instead, it is cut to kTextSize - 1, or 255 characters.
constexpr int32_t kTextSize = 256;

const EditItemDef kNameEditDef(kPageNameEdit, EditItemDef::kReportEveryChange);
// The array is handed to Form without a count, so the closing nullptr has to stay last. NewPageDlg
// and RenameDlg share this list because both edit through kPageNameEdit.
const ItemDef *const kNameDefs[] = {&kNameEditDef, nullptr};

const EditItemDef kLinkLabelDef(kLinkLabelEdit, EditItemDef::kReportEveryChange);
const EditItemDef kLinkTargetDef(kLinkTargetEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kLinkDefs[] = {&kLinkLabelDef, &kLinkTargetDef, nullptr};

const EditItemDef kViewerFileDef(kViewerFileNameEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kViewerDefs[] = {&kViewerFileDef, nullptr};

// Null pages are skipped, so an index into the result can differ from the project's own page
// index. The dialogs use it only against their own list rows. Without a project the result is
// empty.
std::vector<std::string> PageNames(ProjectMgr *project) {
  std::vector<std::string> names;
  for (int32_t i = 0; project && i < project->PageCount(); ++i)
    if (PageDef *page = project->GetPage(i))
      names.emplace_back(page->GetName());
  return names;
}

/// The page name prompt: every change becomes an identifier at once, and a
/// name some page has already is refused with a message. A blank name stands
/// for the name the dialog opened with.
class NewPageDlg final : public Form {
public:
  NewPageDlg(Form *parent, const char *name, bool keepName)
      : Form(kNewPageDialogId, kNameDefs, parent) {
    SafeStrCopy(name_, name, kTextSize);
    if (!keepName && theProjectMgr)
      SafeStrCopy(name_, theProjectMgr->MakeUniquePageName(name_), kTextSize);
    // Taken after the unique name is made, so a field left blank falls back to that name and not
    // to the caller's original text.
    SafeStrCopy(proposal_, name_, kTextSize);
    settext(kPageNameEdit, name_);
  }

  bool cancelled() const { return cancelled_; }
  /// The name the page gets: the edited one, or the proposal when it was left blank.
  const char *name() const { return IsBlankText(name_) ? proposal_ : name_; }

  bool Action(int32_t id) override {
    if (id == kPageDialogOk) {
      // Tests name() and not name_, so the proposal standing in for a blank field is checked as
      // well. A refusal returns without close(), which leaves the dialog open for another try.
      if (theProjectMgr && !theProjectMgr->IsPageNameFree(name())) {
        OkCancelDialog("Page already exists", kIconError,
                       "That page name already exists in the project, please choose another page name", this,
                       kPageNameEdit, "OK", "Cancel");
        return true;
      }
      close();
    } else if (id == 2) {
      cancelled_ = true;
      close();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id != kPageNameEdit || rewriting_)
      return true;
    char made[kTextSize];
    MakeTypedIdentifier(made, value->text(), kTextSize - 1);
    SafeStrCopy(name_, made, kTextSize);
    if (std::strcmp(made, value->text()) != 0) {
      // Setting the text can report a change of the same field. The flag makes such a nested
      // newvalue return at once, so name_ keeps the identifier already stored and the rewrite
      // can't recurse.
      rewriting_ = true;
      settext(kPageNameEdit, made);
      rewriting_ = false;
    }
    return true;
  }

private:
  char name_[kTextSize] = {};
  char proposal_[kTextSize] = {};
  bool cancelled_ = false;
  bool rewriting_ = false;
};

class RenameDlg final : public Form {
public:
  // Unlike NewPageDlg, nothing here is turned into an identifier or compared with existing pages,
  // and a blank text may be confirmed; CopyBack then leaves the caller's text alone.
  RenameDlg(Form *parent, const char *text) : Form(kRenameDialogId, kNameDefs, parent) {
    SafeStrCopy(text_, text, kTextSize);
    settext(kPageNameEdit, text_);
  }

  bool cancelled() const { return cancelled_; }
  const char *text() const { return text_; }

  bool Action(int32_t id) override {
    if (id == 2)
      cancelled_ = true;
    if (id == 2 || id == kPageDialogOk)
      close();
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kPageNameEdit)
      SafeStrCopy(text_, value->text(), kTextSize);
    return true;
  }

private:
  char text_[kTextSize] = {};
  bool cancelled_ = false;
};

/// A link item's label and target. A target holding a "." is an external
/// one (a web address, a file), any other names a page.
class LinkPicker final : public Form {
public:
  // item is held by reference and written while the dialog is open, so it must outlive the dialog.
  // The edits gather in target_ and label_ first.
  LinkPicker(ItemEditorParent *owner, Form *parent, vLinkItemDef &item)
      : Form(kLinkPickerDialogId, kLinkDefs, parent, true), owner_(owner), item_(item) {
    settext(kLinkLabelEdit, item.LinkName);
    SafeStrCopy(target_, item.LinkTarget, kTextSize);
    SafeStrCopy(label_, item.LinkName, kTextSize);
    pages_ = PageNames(theProjectMgr.get());
    // Rows are added in the order of pages_, so a row number doubles as an index into it, here and
    // in newselect. With pages "Home" and "Page2" and the target "Page2", matched becomes 1. The
    // first equal name wins.
    int32_t matched = -1;
    for (size_t i = 0; i < pages_.size(); ++i) {
      settext(kLinkPageList, pages_[i].c_str(), -2);
      if (matched < 0 && pages_[i] == target_)
        matched = static_cast<int32_t>(i);
    }
    if (matched >= 0)
      select(kLinkPageList, matched);
    // The dot alone decides: "readme.txt" opens as external, "Page2" as internal. An empty target
    // has no dot and so counts as internal.
    const bool external = std::strchr(item.LinkTarget, '.') != nullptr;
    setnum(kLinkExternalRadio, external ? 1 : 0);
    setnum(kLinkInternalRadio, external ? 0 : 1);
    ShowKind(external);
    if (external) {
      settext(kLinkTargetEdit, item.LinkTarget);
    } else if (matched < 0 && !pages_.empty()) {
      // An internal target that names no page is replaced by the first page, and the label along
      // with it.
      select(kLinkPageList, 0);
      SafeStrCopy(target_, pages_[0].c_str(), kTextSize);
      SafeStrCopy(label_, pages_[0].c_str(), kTextSize);
      settext(kLinkLabelEdit, label_);
    }
  }

  bool Action(int32_t id) override {
    if (id == kPageDialogOk || id == 2) {
      // Both ways out store the edits, so this dialog has no path that discards them. The owner is
      // not notified here.
      WriteItem();
      close();
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if ((id == kLinkInternalRadio || id == kLinkExternalRadio) && select)
      ShowKind(id == kLinkExternalRadio);
    if (id == kLinkPageList && select && sx >= 0 && static_cast<size_t>(sx) < pages_.size()) {
      // Picking a page also replaces the label, even one the user typed, and passes both on at
      // once.
      SafeStrCopy(target_, pages_[static_cast<size_t>(sx)].c_str(), kTextSize);
      SafeStrCopy(label_, target_, kTextSize);
      settext(kLinkLabelEdit, label_);
      Changed();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kLinkLabelEdit) {
      SafeStrCopy(label_, value->text(), kTextSize);
      Changed();
    } else if (id == kLinkTargetEdit) {
      // Only the dialog's copy changes here. The item receives a typed target with the next label
      // change or page pick, or when the dialog closes.
      SafeStrCopy(target_, value->text(), kTextSize);
    }
    return true;
  }

private:
  // Switches visibility only; target_ keeps its value until a page is picked or a target is typed.
  void ShowKind(bool external) {
    show(kLinkTargetEdit, external);
    show(kLinkPageList, !external);
  }
  // Both item fields must have room for kTextSize bytes, since that is the limit passed for each
  // copy.
  void WriteItem() {
    SafeStrCopy(item_.LinkName, label_, kTextSize);
    SafeStrCopy(item_.LinkTarget, target_, kTextSize);
  }
  // The item is written before the owner is told, so that ItemChanged finds the new values in it.
  // owner_ may be null.
  void Changed() {
    WriteItem();
    if (owner_)
      owner_->ItemChanged();
  }

  ItemEditorParent *owner_;
  vLinkItemDef &item_;
  std::vector<std::string> pages_;
  char target_[kTextSize] = {};
  char label_[kTextSize] = {};
};

/// The home page and the file of a stand-alone viewer.
class CreateViewerDlg final : public Form {
public:
  CreateViewerDlg(Form *parent, const char *homePage) : Form(kCreateViewerDialogId, kViewerDefs, parent) {
    ProjectMgr *project = theProjectMgr.get();
    // A reference to the name kept for the whole run, so filling it here also changes what the
    // next opening starts with. A name left from an earlier opening is not replaced by the
    // project's.
    std::string &fileName = ViewerFileName();
    if (IsBlankText(fileName.c_str()) && project)
      fileName = FilePath(project->GetPath()).Name();
    pages_ = PageNames(project);
    std::string chosen;
    for (const std::string &page : pages_) {
      settext(kViewerHomePageCombo, page.c_str(), -2);
      if (homePage && page == homePage)
        chosen = page;
    }
    // With pages "Home" and "Menu", homePage "Menu" is kept, while null or an unknown name gives
    // "Home". A project without pages leaves home_ empty.
    if (chosen.empty() && !pages_.empty())
      chosen = pages_.front();
    home_ = chosen;
    if (!chosen.empty())
      settext(kViewerHomePageCombo, chosen.c_str(), -1);
    settext(kViewerFileNameEdit, fileName.c_str());
    // Centred over the parent.
    if (parent)
      moveform(parent->left(0) + parent->width(0) / 2 - width(0) / 2,
               parent->top(0) + parent->height(0) / 2 - height(0) / 2);
  }

  bool Action(int32_t id) override {
    if (id == 2 || id == 5)
      close();
    else if (id == kViewerCreateButton)
      Create();
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    if (id == kViewerHomePageCombo && select && sx >= 0 && static_cast<size_t>(sx) < pages_.size())
      home_ = pages_[static_cast<size_t>(sx)].substr(0, kTextSize - 1);
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    // Stored straight into the kept name, so a typed name survives even when the dialog is closed
    // without creating a file.
    if (id == kViewerFileNameEdit)
      ViewerFileName() = std::string(value->text()).substr(0, kTextSize - 1);
    return true;
  }

private:
  void Create() {
    ProjectMgr *project = theProjectMgr.get();
    if (!project)
      return;
    const FilePath projectPath(project->GetPath());
    const std::string folder = projectPath.Text(kPathDrive | kPathFolder);
    // With the folder "D:\work\" and the name "Demo", the path offered is "D:\work\Demo.prv".
    std::string path = folder + ViewerFileName() + ".prv";
    // The filter is a label and pattern pair, each ended by a null; the literal's own terminator
    // supplies the final one. Backing out of the file prompt returns before close(), so the dialog
    // stays open.
    if (!savefile(path, "Viewers (*.PRV)\0*.prv\0", folder.c_str()))
      return;
    // Checked after the prompt because the user may have changed the path there: "Demo" becomes
    // "Demo.prv", while "Demo.bin" keeps its extension.
    if (FilePath(path.c_str()).Extension().empty())
      path += ".prv";
    // Starts as null so that a failure that sets no message falls back to the general text below.
    const char *error = nullptr;
    if (!project->SaveViewerFile(path.c_str(), home_.c_str(), 0, 0, &error))
      ErrorDialog("Error", error ? error : "Can't write file", this, 0);
    close();
  }

  std::vector<std::string> pages_;
  std::string home_;
};

/// Copies text into a caller's buffer of size bytes unless it is blank.
void CopyBack(char *out, int32_t size, const char *text) {
  // A null buffer is accepted, matching the dialog functions that take a null name or text and
  // open with an empty field.
  if (out && size > 0 && !IsBlankText(text))
    SafeStrCopy(out, text, size);
}

} // namespace

std::string &ViewerFileName() {
  // Created at the first call and alive until the program ends, so the returned reference can be
  // held and written through.
  static std::string name;
  return name;
}

bool ShowNewPageDlg(Form *parent, char *name, int32_t size, bool keepName) {
  auto dialog = std::make_unique<NewPageDlg>(parent, name ? name : "", keepName);
  dialog->domodal();
  // name() has already replaced a blank edit with the proposal, so nothing is copied only when the
  // proposal is blank too.
  CopyBack(name, size, dialog->name());
  const bool ok = !dialog->cancelled();
  return ok;
}

bool ShowNewPageDlg(Form &parent, std::string &name) {
  char buffer[kTextSize];
  // The buffer starts with the caller's name, so when nothing is copied back, name receives its
  // own text again, cut to the buffer's size.
  SafeStrCopy(buffer, name.c_str(), kTextSize);
  const bool ok = ShowNewPageDlg(&parent, buffer, kTextSize, false);
  name = buffer;
  return ok;
}

bool ShowRenameDlg(Form *parent, char *text, int32_t size) {
  auto dialog = std::make_unique<RenameDlg>(parent, text ? text : "");
  dialog->domodal();
  CopyBack(text, size, dialog->text());
  const bool ok = !dialog->cancelled();
  return ok;
}

void ShowLinkPicker(ItemEditorParent *owner, Form *parent, vLinkItemDef &item) {
  auto dialog = std::make_unique<LinkPicker>(owner, parent, item);
  dialog->domodal();
}

void ShowCreateViewerDlg(Form *parent, const char *homePage) {
  auto dialog = std::make_unique<CreateViewerDlg>(parent, homePage);
  dialog->domodal();
}
