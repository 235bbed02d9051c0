// The hosted web-sites dialog: the logged-in account's hosted projects and
// sites with their costs and the credit balance; the selected site's home
// page, passwords and maximum users; publishing the open project's pages as
// that site; creating and deleting sites, buying credits, the account
// report, and opening a site's address in the browser. GUI thread only.
#pragma once

#include <cstdint>
#include <string>

class AccountsIntf;
class Form;
struct MainWindowPages;

enum WebSitesDialogId : int32_t {
  kWebSitesDialogId = 593,
};

enum WebSitesControlId : int32_t {
  kSitesAccountLabel = 1111,
  kSitesCreditsValue = 1146,
  kSitesAddCreditButton = 1150,
  kSitesReportButton = 1014,
  kSitesFromPicker = 14452,
  kSitesToPicker = 13451,
  kSitesTotalValue = 1139,
  kSitesCostValue = 1142,
  kSitesCostHidden = 1140,
  kSitesApproxValue = 1143,
  kSitesProjectList = 1127,
  kSitesSiteList = 1115,
  kSitesCreateButton = 1116,
  kSitesDeleteButton = 1117,
  kSitesSiteGroup = 1119,
  kSitesHomePageCombo = 1038,
  kSitesSitePasswordEdit = 1123,
  kSitesAdminPasswordEdit = 1126,
  kSitesUsersCombo = 1166,
  kSitesSiteCostValue = 1141,
  kSitesClearLinksCheck = 1086,
  kSitesPublishButton = 1125,
  kSitesSiteUrlEdit = 1121,
  kSitesAdminUrlEdit = 1131,
  kSitesSiteGotoButton = 1094,
  kSitesAdminGotoButton = 1095,
  kSitesAdminUrlLabel = 1130,
  kSitesConnectErrorNear = 1107,
};

/// The project and site the dialog selected last, kept for the program's
/// run (both empty at its start).
struct LastSiteSelection {
  std::string project;
  std::string site;
};
LastSiteSelection &TheLastSiteSelection();

/// Runs the dialog modally for the account with the caller's accounts
/// client. When the web-sites server cannot be reached the error is shown
/// and the dialog does not stay.
void ShowWebSitesDialog(Form *parent, const char *account, AccountsIntf *client);

/// The address of a hosted site (the admin address with "?admin"), as the
/// dialog shows it: https, the hosted-viewer host, the site's key and, with
/// a home page, project, site and page as identifiers; URL-encoded and cut
/// to 255 characters before "?admin".
std::string HostedSiteUrl(const char *account, const char *project, const char *site, const char *homePage,
                          bool admin);

/// Fills the main window's "Create Web Site ..." entry: the account manager
/// gives the account (logging in when needed), then the dialog runs with a
/// new accounts client.
void FillWebSitesEntry(MainWindowPages &pages);
