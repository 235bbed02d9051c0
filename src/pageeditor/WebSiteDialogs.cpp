// The new web site and viewer website dialogs.
#include "pageeditor/WebSiteDialogs.h"

#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "pages/PageDef.h"
#include "pages/vSiteHeader.h"
#include "project/ProjectMgr.h"
#include "webviewer/WebSitesClient.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Two modal dialogs share one pattern: the controls report each edit to newvalue, which copies the
// text into member buffers, and Action works from those buffers when a button is pressed. The
// first dialog cuts, checks and creates a site through the web-sites interface, then writes the
// names to the caller's header. The second makes no server call: it gathers a password, home page
// and contact data, which the caller gets through CopyOut. The two Show functions build, centre
// and run a dialog, and read its result after the modal loop ends.
constexpr int32_t kCancelId = 2;
/// What the site header keeps of a name.
constexpr int32_t kSiteNameKept = 63;

// Without a parent the dialog keeps its own position. Otherwise the two midpoints are aligned: a
// parent at left 100 with width 800 and a dialog 300 wide give 100 + 400 - 150 = 350.
void CentreOver(Form &dialog, Form *parent) {
  if (parent)
    dialog.moveform(parent->left(0) + parent->width(0) / 2 - dialog.width(0) / 2,
                    parent->top(0) + parent->height(0) / 2 - dialog.height(0) / 2);
}

bool SafeForUrl(const char *name) {
  // The cast matters because isalnum is undefined for negative values, which a plain char above
  // 127 can be. An empty name has no character to refuse and passes.
  for (const char *c = name; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
      return false;
  return true;
}

// Works in place, one underscore for each refused char, so the length stays the same and a name
// already cut to 63 characters still fits.
void MakeSafeForUrl(char *name) {
  for (char *c = name; *c; ++c)
    if (!std::isalnum(static_cast<unsigned char>(*c)) && *c != '_')
      *c = '_';
}

const EditItemDef kProjectEditDef(kNewSiteProjectEdit, EditItemDef::kReportEveryChange);
const EditItemDef kSiteEditDef(kNewSiteNameEdit, EditItemDef::kReportEveryChange);
// The null pointer ends the list, as no count is passed to Form with it.
const ItemDef *const kNewSiteDefs[] = {&kProjectEditDef, &kSiteEditDef, nullptr};

class NewWebSiteDlg final : public Form {
public:
  NewWebSiteDlg(Form *parent, WebSitesIntf *sites, vSiteHeader *header)
      : Form(kNewWebSiteDialogId, kNewSiteDefs, parent), sites_(sites), header_(header) {
    SafeStrCopy(project_, header->project, kWebSiteTextSize);
    SafeStrCopy(site_, header->site, kWebSiteTextSize);
    // The buffers are filled along with the controls, so Create has the header's names even if the
    // user edits nothing.
    settext(kNewSiteProjectEdit, project_);
    settext(kNewSiteNameEdit, site_);
  }

  bool created() const { return created_; }

  bool Action(int32_t id) override {
    if (id == kNewSiteCreateButton)
      Create();
    else if (id == kCancelId)
      close();
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    // A missing value or text counts as empty, so the copies below get a real string.
    const char *text = value && value->text() ? value->text() : "";
    if (id == kNewSiteProjectEdit)
      SafeStrCopy(project_, text, kWebSiteTextSize);
    else if (id == kNewSiteNameEdit)
      SafeStrCopy(site_, text, kWebSiteTextSize);
    return true;
  }

private:
  void Create() {
    // The header keeps 63 characters of each name: the site created is the
    // one it names.
    char project[kSiteNameKept + 1];
    char site[kSiteNameKept + 1];
    // Cutting comes before each check, so the URL test, the existence test and the creation all
    // see the same name. A name of 70 characters goes on as its first 63.
    SafeStrCopy(project, project_, sizeof project);
    SafeStrCopy(site, site_, sizeof site);
    char message[1024];
    if (!SafeForUrl(project) || !SafeForUrl(site)) {
      std::snprintf(message, sizeof message,
                    "Warning, web site (%s/%s) contains special characters not suitable for a URL,\r\n\r\n All "
                    "special characters will be replaced with an underscore.",
                    project, site);
      // Declining leaves the dialog open with the typed names unchanged, so the next press asks
      // again.
      if (!OkCancelDialog("Warnning", kIconWarning, message, this, kNewSiteCreateButton, "OK", "Cancel"))
        return;
      MakeSafeForUrl(project);
      MakeSafeForUrl(site);
      // The replaced names go back into the buffers and controls before the existence check. If
      // the user then declines to overwrite, the dialog shows the new names and a further press
      // does not repeat this warning.
      SafeStrCopy(project_, project, kWebSiteTextSize);
      SafeStrCopy(site_, site, kWebSiteTextSize);
      settext(kNewSiteProjectEdit, project_);
      settext(kNewSiteNameEdit, site_);
    }
    // Runs on the final names: "My Plant" is looked up as "My_Plant". Agreeing to overwrite leads
    // to the same CreateSite call as a new site.
    if (sites_->Exists(project, site)) {
      std::snprintf(message, sizeof message,
                    "Warnning, web site (%s/%s) already exists,\r\n\r\nDo you want to overwrite it?", project, site);
      if (!OkCancelDialog("Warnning", kIconWarning, message, this, kNewSiteCreateButton, "Overwrite", "Cancel"))
        return;
    }
    // Starts empty so the message below has a terminated string to print even if no error text is
    // written.
    char error[kWebSiteTextSize] = {};
    if (!sites_->CreateSite(project, site, error, sizeof error)) {
      std::snprintf(message, sizeof message, "Error (%s),\ncreating web site: %s/%s.", error, project, site);
      ErrorDialog("Create error", message, this, kNewSiteCreateButton);
      return;
    }
    // The header changes only after the server has accepted the site, so a cancelled or failed
    // attempt leaves the caller's names as they were.
    SafeStrCopy(header_->project, project, vSiteHeader::kProjectSize);
    SafeStrCopy(header_->site, site, vSiteHeader::kSiteSize);
    created_ = true;
    close();
  }

  // Both pointers are borrowed from the caller and must outlive the dialog.
  WebSitesIntf *sites_;
  vSiteHeader *header_;
  char project_[kWebSiteTextSize] = {};
  char site_[kWebSiteTextSize] = {};
  bool created_ = false;
};

const EditItemDef kPasswordDef(kWebViewerPasswordEdit, EditItemDef::kReportEveryChange);
const EditItemDef kRetypeDef(kWebViewerRetypeEdit, EditItemDef::kReportEveryChange);
const EditItemDef kContactDef(kWebViewerContactEdit, EditItemDef::kReportEveryChange);
const EditItemDef kEmailDef(kWebViewerEmailEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kWebViewerDefs[] = {&kPasswordDef, &kRetypeDef, &kContactDef, &kEmailDef, nullptr};

class CreateWebViewerDlg final : public Form {
public:
  CreateWebViewerDlg(Form *parent, const char *siteName) : Form(kCreateWebViewerDialogId, kWebViewerDefs, parent) {
    SafeStrCopy(siteName_, siteName ? siteName : "", kWebSiteTextSize);
    // With no open project the list stays empty, and so does the home page. Null pages are
    // skipped, so an index into pages_ can differ from the project's page index.
    if (ProjectMgr *project = theProjectMgr.get())
      for (int32_t i = 0; i < project->PageCount(); ++i)
        if (PageDef *page = project->GetPage(i))
          pages_.emplace_back(page->GetName());
    // Entries are added in the order of pages_, which lets newselect use the combo's index
    // directly.
    for (const std::string &page : pages_)
      settext(kWebViewerHomePageCombo, page.c_str(), -2);
    if (!pages_.empty()) {
      select(kWebViewerHomePageCombo, 0);
      // Sets the home page text here, so it is right even if the user never touches the combo.
      ChoosePage(0);
    }
    char url[kWebSiteTextSize * 2];
    std::snprintf(url, sizeof url, "http://%s/%s/", GetViewServerHost(), siteName_);
    settext(kWebViewerUrlEdit, url);
  }

  bool confirmed() const { return confirmed_; }

  bool Action(int32_t id) override {
    if (id == kWebViewerCreateButton) {
      // The match is tested before blankness, so two equal blank entries get past this and are
      // reported as a missing password. Either error keeps the dialog open.
      if (std::strcmp(password_, retyped_) != 0) {
        ErrorDialog("Error", "The passwords you entered do not match", this, kWebViewerRetypeEdit);
        return true;
      }
      if (IsBlankText(password_)) {
        ErrorDialog("Error", "You must enter a password", this, kWebViewerPasswordEdit);
        return true;
      }
      confirmed_ = true;
      close();
    } else if (id == kCancelId) {
      close();
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const char *text = value && value->text() ? value->text() : "";
    switch (id) {
    case kWebViewerPasswordEdit:
      SafeStrCopy(password_, text, kWebSiteTextSize);
      break;
    case kWebViewerRetypeEdit:
      SafeStrCopy(retyped_, text, kWebSiteTextSize);
      break;
    case kWebViewerContactEdit:
      SafeStrCopy(contact_, text, kWebSiteTextSize);
      break;
    case kWebViewerEmailEdit:
      SafeStrCopy(email_, text, kWebSiteTextSize);
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t select) override {
    // Only a selection counts, not a deselection. The sign is tested before the cast, since a
    // negative index would become a huge size_t.
    if (id == kWebViewerHomePageCombo && select && sx >= 0 && static_cast<size_t>(sx) < pages_.size())
      ChoosePage(sx);
    return true;
  }

  void CopyOut(char *siteName, char *password, char *homePage, char *email, char *contactName) const {
    // A null out pointer means the caller does not want that text.
    auto put = [](char *out, const char *text) {
      if (out)
        SafeStrCopy(out, text, kWebSiteTextSize);
    };
    put(siteName, siteName_);
    put(password, password_);
    put(homePage, homePage_);
    put(email, email_);
    put(contactName, contact_);
  }

private:
  // The index must lie within pages_; both callers make sure of it. Page "Roof Top" gives "Roof
  // Top.htm", with the space kept.
  void ChoosePage(int32_t index) {
    std::snprintf(homePage_, sizeof homePage_, "%s.htm", pages_[static_cast<size_t>(index)].c_str());
  }

  std::vector<std::string> pages_;
  char siteName_[kWebSiteTextSize] = {};
  char password_[kWebSiteTextSize] = {};
  char retyped_[kWebSiteTextSize] = {};
  char homePage_[kWebSiteTextSize] = {};
  char email_[kWebSiteTextSize] = {};
  char contact_[kWebSiteTextSize] = {};
  bool confirmed_ = false;
};

} // namespace

bool ShowCreateNewWebsite(Form *parent, WebSitesIntf *sites, vSiteHeader *header) {
  // Without a server interface or a header no dialog is shown, and the result is the same as for a
  // cancel.
  if (!sites || !header)
    return false;
  auto dialog = std::make_unique<NewWebSiteDlg>(parent, sites, header);
  CentreOver(*dialog, parent);
  dialog->domodal();
  return dialog->created();
}

bool ShowCreateWebViewer(Form *parent, char *siteName, char *password, char *homePage, char *email,
                         char *contactName) {
  // siteName is both input and output: the constructor copies it before CopyOut writes to the same
  // buffer.
  auto dialog = std::make_unique<CreateWebViewerDlg>(parent, siteName);
  CentreOver(*dialog, parent);
  dialog->domodal();
  // The texts are copied out after a cancel too, so callers must go by the returned flag and not
  // by filled buffers.
  dialog->CopyOut(siteName, password, homePage, email, contactName);
  return dialog->confirmed();
}
