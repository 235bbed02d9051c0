// The hosted web-sites dialog: the logged-in account's hosted projects and
// sites with their costs and the credit balance; the selected site's home
// page, passwords and maximum users; publishing the open project's pages as
// that site; creating and deleting sites, buying credits, the account
// report, and opening a site's address in the browser. GUI thread only.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/websites_ids.h"

#include <cstdint>
#include <string>

class AccountsIntf;
class Form;
struct MainWindowPages;

/// The id the connection error box is placed by (no control of the dialog
/// has it; the dialog's own ids are named in the script).
inline constexpr int32_t kSitesConnectErrorNear = 1107;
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
