// The hosted web-sites dialog.
#include "account/WebSitesDialog.h"

#include "account/AccountMgr.h"
#include "account/CreditDialogs.h"
#include "accountcore/AccountsIntf.h"
#include "base/ClampedInt.h"
#include "base/FileTime.h"
#include "base/TextEscape.h"
#include "base/TextHelpers.h"
#include "cloud/ServerHosts.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "forms/PopupMenu.h"
#include "pageeditor/WebSiteDialogs.h"
#include "pages/PageDef.h"
#include "pages/vSiteDef.h"
#include "pages/vSiteHeader.h"
#include "project/ProjectMgr.h"
#include "shell/MainWindowPages.h"
#include "shell/ProgressDialogs.h"
#include "webviewer/ViewerSiteBuild.h"
#include "webviewer/WebSitesClient.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// Runs the modal form that lists, creates, publishes and deletes an account's hosted sites, and
// builds their addresses. Open must succeed before the form is run. The selection is held as list
// indexes, while the names last chosen are kept process-wide; after the lists change, the indexes
// are looked up again from those names. Edits go into a working copy of the site's header, which
// reaches the server only on publishing. A quiet flag keeps the form's own updates of its controls
// from being taken for edits, and a timer removes the progress form after an upload.
constexpr int32_t kWebSitesCancel = 2;
constexpr int32_t kWebSitesClose = 5;
constexpr const char *kBlankHomePage = "--blank--";
// Runs parallel to the texts below: the combo's row is the index into both, so the two must keep
// the same order and length.
constexpr int32_t kUsersChoices[] = {2, 5, 10, 100};
constexpr const char *kUsersTexts[] = {"2", "5", "10", "100"};
/// The report period at opening.
constexpr int32_t kSiteReportDays = 30;
/// Ticks of 50 ms the progress form stays after the upload.
constexpr int32_t kProgressTicks = 12;
// Limits the encoded address, not counting the admin suffix.
constexpr int32_t kUrlKept = 255;

// The controls shown only while a site is selected.
constexpr int32_t kSiteControls[] = {1119, 1122, 1038, 1124, 1126, 1123, 1154, 1125, 1120, 1121,
                                     1131, 1130, 1095, 1132, 1094, 1166, 1141, 1155, 1086};

// The ticks counted after an upload, process-wide.
int32_t theProgressTicks = 0;

const EditItemDef kSitePasswordDef(kSitesSitePasswordEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAdminPasswordDef(kSitesAdminPasswordEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kWebSitesDefs[] = {&kSitePasswordDef, &kAdminPasswordDef, nullptr};

std::string Credits(int32_t credits) {
  // The longest int32_t takes 11 characters, so with " Credits" and the terminator the text needs
  // 20 bytes.
  char text[32];
  std::snprintf(text, sizeof text, "%d Credits", credits);
  return text;
}

class QNAccountWebSitesDlgImpl final : public Form {
public:
  QNAccountWebSitesDlgImpl(Form *parent, const char *account, AccountsIntf *client)
      : Form(kWebSitesDialogId, kWebSitesDefs, parent), client_(client), sites_(CreateWebSitesIntf()) {
    SafeStrCopy(account_, account ? account : "", sizeof account_);
    to_ = UtcFileTimeNow();
    // The range starts 30 * 24 * 3600 = 2592000 seconds before its end. Both ends are held in UTC.
    from_ = FileTimeSubSeconds(to_, kSiteReportDays * 24 * 3600);
  }

  // The progress form was created with this form as its parent, so it goes first, while this form
  // is still whole.
  ~QNAccountWebSitesDlgImpl() override { progress_.reset(); }

  /// The opening steps; false when the server could not be reached.
  bool Open() {
    Quiet quiet(this);
    for (const char *text : kUsersTexts)
      settext(kSitesUsersCombo, text, -2);
    settext(kSitesAccountLabel, account_);
    char error[256] = {};
    // On failure the caller does not run the form; nothing after this point is filled in.
    if (!sites_->Open(account_, error, sizeof error)) {
      char message[512];
      std::snprintf(message, sizeof message, "Web Server Connect error: %s", error);
      ErrorDialog("Web Server Error", message, this, kSitesConnectErrorNear);
      closeRequest_ = true;
      return false;
    }
    FindRemembered();
    Refresh();
    // Without a project the page list stays empty, and the combo offers just the blank entry.
    if (ProjectMgr *project = theProjectMgr.get())
      for (int32_t i = 0; i < project->PageCount(); ++i)
        if (PageDef *page = project->GetPage(i))
          pages_.emplace_back(page->GetName());
    // The blank entry takes row 0, so page i sits in row i + 1. newselect and ShowSite both rely
    // on this shift.
    settext(kSitesHomePageCombo, kBlankHomePage, -2);
    for (const std::string &page : pages_)
      settext(kSitesHomePageCombo, page.c_str(), -2);
    select(kSitesHomePageCombo, pages_.empty() ? 0 : 1);
    ShowSiteControls();
    if (site_ >= 0) {
      // Refresh has already shown the site, but before the page names were known; showing it again
      // lets its home page be found in the combo.
      ShowSite();
      ShowSiteCosts(); // of the site shown, not of the empty header
    }
    FILETIME local = 0;
    // If the conversion fails, the picker is left as it is.
    if (FileTimeToLocalFileTime(from_, local))
      setint64(kSitesFromPicker, static_cast<int64_t>(local));
    if (FileTimeToLocalFileTime(to_, local))
      setint64(kSitesToPicker, static_cast<int64_t>(local));
    return true;
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kSitesAddCreditButton:
      if (ShowPurchaseCredit(this, client_, account_))
        ShowCredits();
      break;
    case kSitesReportButton: {
      const StatusResult result = client_->SendAccountReport(account_, from_, to_, account_);
      if (result.IsFailed())
        ErrorDialog("Error", result.text, this, kSitesReportButton);
      break;
    }
    case kSitesCreateButton:
      CreateSite();
      break;
    case kSitesDeleteButton:
      DeleteSite();
      break;
    case kSitesPublishButton:
      if (PublishSite())
        ShowSiteCosts();
      changed_ = false;
      break;
    case kSitesSiteGotoButton:
    case kSitesAdminGotoButton: {
      const bool admin = id == kSitesAdminGotoButton;
      // Built afresh from the header being edited, so text typed into the address edit does not
      // count and is overwritten.
      const std::string url = BuildSiteUrl(admin);
      Quiet quiet(this);
      settext(admin ? kSitesAdminUrlEdit : kSitesSiteUrlEdit, url.c_str());
      OpenWebAddress(url);
      break;
    }
    case kWebSitesCancel:
    case kWebSitesClose:
      close();
      break;
    default:
      break;
    }
    return true;
  }

  bool newselect(int32_t id, int32_t sx, int32_t selected) override {
    // Handled before the test below, because unticking arrives with selected as 0 and would be
    // dropped there.
    if (id == kSitesClearLinksCheck)
      clearGraphLinks_ = selected != 0;
    if (quiet_ || !selected)
      return true;
    switch (id) {
    case kSitesProjectList:
    case kSitesSiteList:
      ChooseInList(id, sx);
      break;
    case kSitesHomePageCombo:
      // Row numbers run from 0 to the page count inclusive because of the blank entry: with three
      // pages, rows 0 to 3 are valid and row 3 means pages_[2].
      if (site_ < 0 || sx < 0 || static_cast<size_t>(sx) > pages_.size())
        break;
      SafeStrCopy(header_.homePage, sx == 0 ? "" : pages_[static_cast<size_t>(sx - 1)].c_str(),
                  vSiteHeader::kHomePageSize);
      changed_ = true;
      ShowCaption();
      ShowUrls();
      break;
    case kSitesUsersCombo:
      if (site_ < 0 || sx < 0 || sx >= static_cast<int32_t>(std::size(kUsersChoices)))
        break;
      header_.maxUsers = kUsersChoices[sx];
      // Worked out from the user count at once, without asking the server; ShowSiteCosts later
      // replaces it with the server's figure.
      SetText(kSitesSiteCostValue, Credits(SiteDailyCost(header_.maxUsers)));
      changed_ = true;
      ShowCaption();
      break;
    default:
      break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (quiet_ || !value)
      return true;
    switch (id) {
    case kSitesSitePasswordEdit:
    case kSitesAdminPasswordEdit: {
      const bool admin = id == kSitesAdminPasswordEdit;
      // The header has to be changed before ShowCaption runs, since that compares it with the
      // stored one to decide on the star.
      SafeStrCopy(admin ? header_.adminPassword : header_.sitePassword, value->text() ? value->text() : "",
                  vSiteHeader::kPasswordSize);
      SetText(admin ? kSitesAdminUrlEdit : kSitesSiteUrlEdit, BuildSiteUrl(admin));
      ShowCaption();
      changed_ = true;
      break;
    }
    case kSitesClearLinksCheck:
      clearGraphLinks_ = value->getint() != 0;
      break;
    case kSitesFromPicker:
    case kSitesToPicker: {
      // The pickers show local time; the report asks in UTC.
      FILETIME utc = 0;
      // A time that cannot be converted leaves the earlier bound in place.
      if (LocalFileTimeToFileTime(static_cast<FILETIME>(value->getint64()), utc))
        (id == kSitesFromPicker ? from_ : to_) = utc;
      break;
    }
    default:
      break;
    }
    return true;
  }

  void timer() override {
    // The count advances only once an upload is done. Twelve ticks of 50 ms keep the finished
    // progress form up for about 600 ms.
    if (uploadDone_ && ++theProgressTicks >= kProgressTicks) {
      uploadDone_ = false;
      theProgressTicks = 0;
      progress_.reset();
    }
    if (closeRequest_)
      close();
  }

private:
  /// Changes made by the dialog itself raise no edits.
  class Quiet {
  public:
    // The earlier value is remembered so that guards can nest: when SetText runs inside Refresh,
    // its guard puts back true, not false, and the rest of Refresh stays quiet.
    explicit Quiet(QNAccountWebSitesDlgImpl *dialog) : dialog_(dialog), was_(dialog->quiet_) { dialog->quiet_ = true; }
    ~Quiet() { dialog_->quiet_ = was_; }
    Quiet(const Quiet &) = delete;
    Quiet &operator=(const Quiet &) = delete;

  private:
    QNAccountWebSitesDlgImpl *dialog_;
    bool was_;
  };

  void SetText(int32_t id, const std::string &text) {
    Quiet quiet(this);
    settext(id, text.c_str());
  }

  // Searches by name because an index may point to another entry once sites are created or
  // deleted. If the project is not found, both indexes end as -1.
  void FindRemembered() {
    const LastSiteSelection &last = TheLastSiteSelection();
    project_ = -1;
    for (int32_t i = 0; i < sites_->ProjectCount(); ++i)
      if (last.project == sites_->ProjectName(i)) {
        project_ = i;
        break;
      }
    FindRememberedSite();
  }

  void FindRememberedSite() {
    site_ = -1;
    // The project test comes first in the condition, so no site count is asked for with an index
    // of -1.
    for (int32_t i = 0; project_ >= 0 && i < sites_->SiteCount(project_); ++i)
      if (TheLastSiteSelection().site == sites_->SiteName(project_, i)) {
        site_ = i;
        break;
      }
  }

  void ShowCredits() {
    float credits = 0;
    // A failed request shows a balance of 0 and raises no error message.
    if (client_->GetCredits(account_, &credits).IsFailed())
      credits = 0;
    // The server's float may be any: NaN shows 0, a balance beyond int its end.
    SetText(kSitesCreditsValue, Credits(ClampedInt32(credits)));
  }

  // Refills both lists from sites_. The indexes are looked up before FillSites, which uses them to
  // restore the selection.
  void Refresh() {
    Quiet quiet(this);
    clear(kSitesProjectList);
    for (int32_t i = 0; i < sites_->ProjectCount(); ++i)
      settext(kSitesProjectList, sites_->ProjectName(i), -2);
    FindRemembered();
    ShowCredits();
    char total[32];
    std::snprintf(total, sizeof total, "%d", sites_->TotalSiteCount());
    settext(kSitesTotalValue, total);
    // Asks for the site in header_ as it stands now, because FillSites loads the selected header
    // only afterwards. That is why CreateSite loads the new header before calling Refresh.
    ShowSiteCosts();
    FillSites();
  }

  void FillSites() {
    // ChooseInList calls this method, so without the guard the selections made here could come
    // back through newselect and start it again.
    Quiet quiet(this);
    clear(kSitesSiteList);
    for (int32_t i = 0; project_ >= 0 && i < sites_->SiteCount(project_); ++i)
      settext(kSitesSiteList, sites_->FormatSiteName(project_, i), -2);
    if (project_ >= 0)
      select(kSitesProjectList, project_);
    if (site_ >= 0)
      select(kSitesSiteList, site_);
    ShowSiteControls();
    if (site_ >= 0)
      ShowSite();
  }

  void ShowSiteCosts() {
    int32_t site = 0;
    int32_t total = 0;
    char error[256] = {};
    // If the costs cannot be had, the error is shown and the labels fall to 0, so they do not keep
    // another site's figures.
    if (!sites_->GetSiteCosts(header_.project, header_.site, &site, &total, error, sizeof error)) {
      ErrorDialog("Web Server Error", "Error getting site costs", this, 0);
      site = 0;
      total = 0;
    }
    SetText(kSitesCostValue, Credits(total));
    SetText(kSitesCostHidden, Credits(total));
    char approx[32];
    // Turns the daily total into dollars for 30 days at ten credits to the dollar. A total of 25
    // gives 2.5 * 30 = $75.00; dividing by a whole 10 would lose the half.
    std::snprintf(approx, sizeof approx, "$%.2f", total / 10.0 * 30);
    SetText(kSitesApproxValue, approx);
    SetText(kSitesSiteCostValue, Credits(site));
  }

  void ShowSiteControls() {
    const bool shown = site_ >= 0;
    for (int32_t id : kSiteControls)
      show(id, shown);
    enable(kSitesDeleteButton, shown);
    enable(kSitesAdminUrlLabel, shown);
  }

  void ChooseInList(int32_t id, int32_t sx) {
    // The offer to publish has to come before the indexes change, because PublishSite sends the
    // header of the site being left.
    if (changed_ &&
        OkCancelDialog("Warning", kIconWarning,
                       "Changes to the sites definition that have not been published will be lost\r\n Click publish "
                       "to save your changes.",
                       this, id, "Ok Publish", "Ignore && Continue"))
      PublishSite();
    changed_ = false;
    if (id == kSitesProjectList) {
      if (sx < 0 || sx >= sites_->ProjectCount())
        return;
      project_ = sx;
      // A new project starts with no site selected, and the emptied header keeps the old site's
      // values from being carried over.
      site_ = -1;
      TheLastSiteSelection().project = sites_->ProjectName(sx);
      header_ = vSiteHeader();
      FillSites();
    } else {
      if (sx < 0 || sx >= sites_->SiteCount(project_))
        return;
      site_ = sx;
      TheLastSiteSelection().site = sites_->SiteName(project_, sx);
      // FillSites loads the chosen site's header through ShowSite, so the costs have to be asked
      // for after it.
      FillSites();
      ShowSiteCosts();
    }
  }

  void ShowCaption() {
    vSiteHeader stored;
    sites_->SiteHeader(&stored, project_, site_);
    std::string caption = sites_->FullName(project_, site_);
    // The star comes from comparing contents, not from changed_, so typing a value back to what is
    // stored removes it.
    if (!stored.Equals(header_))
      caption += " *";
    SetText(kSitesSiteGroup, caption);
  }

  void ShowSite() {
    Quiet quiet(this);
    // Replaces the working copy, so edits that were not published are gone after this.
    sites_->SiteHeader(&header_, project_, site_);
    ShowCaption();
    // Row 0, the blank entry, remains chosen when the stored home page is not among the project's
    // pages.
    int32_t home = 0;
    for (size_t i = 0; i < pages_.size(); ++i)
      if (pages_[i] == header_.homePage) {
        home = static_cast<int32_t>(i) + 1;
        break;
      }
    select(kSitesHomePageCombo, home);
    settext(kSitesSitePasswordEdit, header_.sitePassword);
    settext(kSitesAdminPasswordEdit, header_.adminPassword);
    // A count below the smallest choice is raised in the header itself, so 0 becomes 2.
    if (header_.maxUsers < kUsersChoices[0])
      header_.maxUsers = kUsersChoices[0];
    // Takes the first choice that is large enough: 7 users select the row for 10, while 150 exceed
    // them all and leave -1.
    int32_t choice = -1;
    for (size_t i = 0; i < std::size(kUsersChoices); ++i)
      if (kUsersChoices[i] >= header_.maxUsers) {
        choice = static_cast<int32_t>(i);
        break;
      }
    if (choice >= 0)
      select(kSitesUsersCombo, choice);
    else
      settext(kSitesUsersCombo, "", -1); // no entry: none selected
    enable(kSitesUsersCombo, true);
    ShowUrls();
  }

  void ShowUrls() {
    SetText(kSitesSiteUrlEdit, BuildSiteUrl(false));
    SetText(kSitesAdminUrlEdit, BuildSiteUrl(true));
  }

  std::string BuildSiteUrl(bool admin) const {
    // A header without an account of its own uses the account the dialog was opened for.
    return HostedSiteUrl(IsBlankText(header_.account) ? account_ : header_.account, header_.project, header_.site,
                         header_.homePage, admin);
  }

  // Asks the project as it is now, not the names gathered at opening, so a page removed since then
  // does not pass.
  bool HomePageIsAPage() const {
    if (IsBlankText(header_.homePage))
      return false;
    ProjectMgr *project = theProjectMgr.get();
    return project && project->FindPage(header_.homePage) >= 0;
  }

  bool PublishSite() {
    if (!HomePageIsAPage()) {
      ErrorDialog("No Home Page", "You must select a home page", this, kSitesAdminUrlLabel);
      return false;
    }
    const std::unique_ptr<vSiteDef> site = BuildViewerSiteDef(header_.homePage);
    if (!site)
      return false;
    // The built site's id is saved first, because the next line overwrites its whole header with
    // the edited one.
    header_.id = site->Header().id;
    site->Header() = header_;
    // Filled in only on the site being sent; header_ keeps its blank account.
    if (IsBlankText(site->Header().account))
      SafeStrCopy(site->Header().account, account_, vSiteHeader::kAccountSize);
    char error[256] = {};
    // A failed check is a question the user may override with "Publish Anyway", whereas a failed
    // upload below ends the publishing.
    if (!sites_->CheckSite(*site, error, sizeof error)) {
      char message[512];
      std::snprintf(message, sizeof message, "Publish error: %s", error);
      if (!OkCancelDialog("Error", kIconError, message, this, kSitesPublishButton, "Publish Anyway", "Cancel"))
        return false;
    }
    progress_ = NewUploadForm(this, "Uploading site...", false);
    // Clears what an upload shortly before may have left, so that the timer does not remove the
    // new progress form too early.
    uploadDone_ = false;
    theProgressTicks = 0;
    progress_->Progress(1, 2);
    progress_->showform();
    if (!sites_->UploadSite(*site, clearGraphLinks_ ? 1 : 0, error, sizeof error)) {
      // The progress form goes, and the user learns why.
      progress_.reset();
      char message[512];
      std::snprintf(message, sizeof message, "Publish error: %s", error);
      ErrorDialog("Upload error", message, this, kSitesPublishButton);
      return false;
    }
    // The indexes are looked up again after the upload, and the caption is then compared with the
    // header sites_ now gives for them.
    FindRemembered();
    ShowCaption();
    progress_->Progress(2, 2);
    progress_->Done();
    // Hands the progress form over to the timer, which removes it after the delay.
    uploadDone_ = true;
    return true;
  }

  void CreateSite() {
    vSiteHeader header;
    const LastSiteSelection &last = TheLastSiteSelection();
    // The names last chosen are offered as a start, and the header comes back with those the user
    // settled on.
    header.Set(account_, last.project.c_str(), last.site.c_str(), "", "", "", vSiteHeader::kDefaultMaxUsers);
    if (!ShowCreateNewWebsite(this, sites_.get(), &header))
      return;
    // Storing the new names first is what makes FindRemembered select the new site.
    TheLastSiteSelection() = {header.project, header.site};
    changed_ = false;
    // The new site's own header, so that its costs are asked for it and not
    // for the site shown before (or none).
    FindRemembered();
    if (site_ >= 0)
      sites_->SiteHeader(&header_, project_, site_);
    Refresh();
  }

  void DeleteSite() {
    char error[256] = {};
    if (!sites_->DeleteSite(project_, site_, error, sizeof error)) {
      char message[512];
      std::snprintf(message, sizeof message, "Delete error: %s", error);
      ErrorDialog("Delete error", message, this, kSitesDeleteButton);
      return;
    }
    // Once the deleted site is off the list its remembered name matches nothing, so site_ becomes
    // -1 and the site's controls are hidden.
    Refresh();
  }

  AccountsIntf *client_;
  char account_[256] = {};
  std::unique_ptr<WebSitesIntf> sites_;
  // Indexes into the lists of sites_, with -1 for none; site_ has a meaning only within project_.
  int32_t project_ = -1;
  int32_t site_ = -1;
  // The working copy of the selected site's header. It may differ from the one sites_ holds until
  // it is published.
  vSiteHeader header_;
  std::vector<std::string> pages_;
  // Makes ChooseInList ask before it moves to another project or site.
  bool changed_ = false;
  bool clearGraphLinks_ = false;
  bool uploadDone_ = false;
  bool closeRequest_ = false;
  bool quiet_ = false;
  FILETIME from_ = 0;
  FILETIME to_ = 0;
  std::unique_ptr<UploadForm> progress_;
};

} // namespace

LastSiteSelection &TheLastSiteSelection() {
  // Lives as long as the process, so reopening the dialog finds the site chosen last.
  static LastSiteSelection last;
  return last;
}

std::string HostedSiteUrl(const char *account, const char *project, const char *site, const char *homePage,
                          bool admin) {
  char key[kSiteUrlKeySize];
  SiteUrlKey(key, account, project, site);
  const char *host = GetViewServerHost();
  std::string text;
  // Without a home page the address stops after the key, and the project and site names are left
  // out.
  if (IsBlankText(homePage)) {
    text = std::string("https://") + host + "/" + key + "/";
  } else {
    char p[vSiteHeader::kProjectSize + 1];
    char s[vSiteHeader::kSiteSize + 1];
    char h[vSiteHeader::kHomePageSize + 1];
    MakeIdentifier(p, project ? project : "", vSiteHeader::kProjectSize);
    MakeIdentifier(s, site ? site : "", vSiteHeader::kSiteSize);
    MakeIdentifier(h, homePage, vSiteHeader::kHomePageSize);
    text = std::string("https://") + host + "/" + key + "/" + p + "/" + s + "/" + h + "/";
  }
  // The string copies the encoded text before the temporary that owns it goes away at the end of
  // the statement.
  std::string url = UrlEncode(text.c_str()).get();
  if (url.size() > static_cast<size_t>(kUrlKept))
    url.resize(static_cast<size_t>(kUrlKept));
  // Added after the encoding and the cut, so the question mark is not escaped and the suffix
  // survives on a long address, which can then reach 255 + 6 = 261 characters.
  if (admin)
    url += "?admin";
  return url;
}

void ShowWebSitesDialog(Form *parent, const char *account, AccountsIntf *client) {
  auto dialog = std::make_unique<QNAccountWebSitesDlgImpl>(parent, account, client);
  if (!dialog->Open())
    return;
  dialog->domodal();
}

void FillWebSitesEntry(MainWindowPages &pages) {
  pages.webSites = [](Form &parent) {
    char account[256] = {};
    // Without an account name no client is created and no dialog opens.
    if (!TheAccountMgr().GetAccountName(&parent, account, sizeof account))
      return;
    // The dialog keeps a bare pointer to the client. The call below returns only after the dialog
    // is gone, so the client outlives it.
    const std::unique_ptr<AccountsIntf> client(AccountsIntfFactory());
    ShowWebSitesDialog(&parent, account, client.get());
  };
}
