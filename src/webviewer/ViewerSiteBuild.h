// ViewerSiteBuild: the site page a viewer shows, built from a project page,
// and the hosted site built from a home page of the open project.
// The local viewer's page source, the hosted sites and the main window's page
// export all take a project page through here.
#pragma once

#include "pages/vPageDef.h"
#include "pages/vSiteDef.h"

#include <cstdint>
#include <memory>

class PageDef;

/// A new site page from the project page: its header copied field by field
/// and its items in page order (each a copy of the item's viewer
/// definition; an item of a kind without a class is left out).
std::unique_ptr<vPageDef> BuildViewerSitePage(const PageDef &page);

/// The version under which the local viewer keeps a page's built files:
/// the page's edit stamp folded to 32 bits, so that every change of the page
/// (header or items) and another page of the same name are built anew.
int32_t ViewerSitePageVersion(const PageDef &page);

/// A new hosted site of the open project (theProjectMgr): the home page and
/// every page reachable from it through links (each once, in that order),
/// one connection per controller whose point a Numeric, BarGraph, LED,
/// Gauge, Horizontal BarGraph, dnytext or Small Graph item shows (a Graph's
/// first curve counts too), each the controller's SiteConnectionOf, and a
/// copy of every named image. The header's id is the low 32 bits of the UTC
/// FILETIME of the build; the caller fills the rest of it. Names the project
/// cannot find are skipped: an empty site is a valid result.
std::unique_ptr<vSiteDef> BuildViewerSiteDef(const char *homePage);
