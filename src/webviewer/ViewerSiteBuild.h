// ViewerSiteBuild: the site page a viewer shows, built from a project page.
// The local viewer's page source, the hosted sites and the main window's page
// export all take a project page through here.
#pragma once

#include "pages/vPageDef.h"

#include <memory>

class PageDef;

/// A new site page from the project page: its header copied field by field
/// and its items in page order (each a copy of the item's viewer
/// definition; an item of a kind without a class is left out).
std::unique_ptr<vPageDef> BuildViewerSitePage(const PageDef &page);
