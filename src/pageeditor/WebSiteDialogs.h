// The dialogs that prepare a hosted web site: the new web site dialog, which
// checks a project and site name and creates the site on the web-sites
// server, and the viewer website dialog, which collects an administrator
// password, a home page and contact data. GUI thread only.
#pragma once

// The dialogs' and controls' ids, named in the script.
#include "resources/quillon/websites_ids.h"

#include <cstdint>

class Form;
class WebSitesIntf;
class vSiteHeader;

/// The texts of the dialogs' buffers.
inline constexpr int32_t kWebSiteTextSize = 256;

/// The new web site dialog over parent for the names in header, centred
/// over it, modal. True when a site was created; its names (at most 63
/// characters each, as created) are then in header.
bool ShowCreateNewWebsite(Form *parent, WebSitesIntf *sites, vSiteHeader *header);

/// The viewer website dialog for siteName, centred over parent, modal. Each
/// out buffer holds kWebSiteTextSize bytes and gets the dialog's text; the
/// home page is "<page>.htm" of the chosen page of the open project. True
/// when confirmed with matching, non-blank passwords.
bool ShowCreateWebViewer(Form *parent, char *siteName, char *password, char *homePage, char *email,
                         char *contactName);
