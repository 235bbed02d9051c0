/*
 * Turns pages of the open project into the records a viewer or a hosted site works from.
 * BuildViewerSiteDef takes the names of the linked pages, turns each page found into a site page
 * through BuildViewerSitePage, and then goes over the project page's items to gather the
 * controllers they need. Images come last and do not depend on the pages. The project behind
 * theProjectMgr is the shared source, while the results are new objects that belong to the caller.
 */
#include "webviewer/ViewerSiteBuild.h"

#include "pages/PageDef.h"
#include "base/Blob.h"
#include "base/FileTime.h"
#include "base/NameList.h"
#include "pages/PageItemDef.h"
#include "pages/vPageItemDef.h"
#include "project/ControllerDef.h"
#include "project/ProjectMgr.h"
#include "project/SiteConnectionOf.h"

#include <cstring>
#include <string>

namespace {

// The controller whose connection the item needs: only the kinds a hosted
// site reads values of through a connection.
std::string ItemController(const PageItemDef &item) {
  const vPageItemDef &def = item.GetVDef();
  switch (def.Kind) {
  case kItemNumeric:
  case kItemBarGraph:
  case kItemLED:
  case kItemGauge:
  case kItemHBarGraph:
  case kItemDnyText:
  case kItemSmallGraph:
    // A definition whose class does not fit its kind makes the cast null and ends in the empty
    // name, which BuildViewerSiteDef takes as no connection needed.
    if (const auto *point = dynamic_cast<const vPointItemDef *>(&def))
      return point->Common.PointPath.controller;
    return {};
  case kItemGraph:
    if (const auto *graph = dynamic_cast<const vHistGraphItemDef *>(&def); graph && !graph->Curves.empty())
      return graph->Curves.front().PointPath.controller;
    return {};
  default:
    return {};
  }
}

} // namespace

std::unique_ptr<vPageDef> BuildViewerSitePage(const PageDef &page) {
  vPageDef::ItemList items;
  // Skipped items leave the list shorter than this, so an index in the site page can differ from
  // the index in the project page.
  items.reserve(static_cast<size_t>(page.ItemCount()));
  for (int32_t i = 0; i < page.ItemCount(); ++i)
    if (const PageItemDef *item = page.Item(i))
      if (RefHolder<vPageItemDef> def = CopyViewerItemDef(*item))
        items.push_back(def);
  return std::make_unique<vPageDef>(items, page.Header());
}

int32_t ViewerSitePageVersion(const PageDef &page) {
  // The serial spread over the 32 bits, the count of edits added.
  const uint64_t stamp = page.GetEditStamp();
  // Unsigned arithmetic wraps without overflow, and the odd factor gives different serials
  // different products. Serial 1 with 5 edits gives 0x9E3779B1 + 5 = 0x9E3779B6, which is negative
  // as an int32_t, so versions can be compared for equality but not for age.
  return static_cast<int32_t>(static_cast<uint32_t>(stamp >> 32) * 0x9E3779B1u + static_cast<uint32_t>(stamp));
}

std::unique_ptr<vSiteDef> BuildViewerSiteDef(const char *homePage) {
  auto site = std::make_unique<vSiteDef>();
  site->Header().id = static_cast<int32_t>(FileTimeLow(UtcFileTimeNow()));
  ProjectMgr *project = theProjectMgr.get();
  // Without an open project the site still carries its id, so the caller gets an object and not
  // null.
  if (!project)
    return site;
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  project->CollectLinkedPages(homePage ? homePage : "", names.get());
  for (int32_t n = 0; n < names->Count(); ++n) {
    const int32_t index = project->FindPage(names->Name(n));
    PageDef *page = index < 0 ? nullptr : project->GetPage(index);
    if (!page)
      continue;
    // release() gives up the unique_ptr's hold, since otherwise the page would be deleted at the
    // end of this statement while the map still refers to it.
    site->Pages[page->GetName()] = RefHolder<vPageDef>(BuildViewerSitePage(*page).release());
    for (int32_t i = 0; i < page->ItemCount(); ++i) {
      const PageItemDef *item = page->Item(i);
      const std::string controller = item ? ItemController(*item) : std::string();
      if (controller.empty())
        continue;
      // The search is linear and exact in case, and it keeps the connections in the order in which
      // the pages and their items first name them.
      bool known = false;
      for (const vSiteConnection &connection : site->Connections)
        known = known || controller == connection.name;
      if (known)
        continue;
      // A controller the project lacks adds nothing to the list, so a later item that names it
      // comes through here again.
      const int32_t found = project->FindController(controller.c_str());
      if (ControllerDef *def = found < 0 ? nullptr : project->GetController(found))
        site->Connections.push_back(SiteConnectionOf(*def));
    }
  }
  std::unique_ptr<MutableNameList> images(project->GetBlobNames());
  for (int32_t i = 0; images && i < images->Count(); ++i)
    if (Blob *blob = project->GetBlob(images->Name(i)))
      site->Images[images->Name(i)] = RefHolder<Blob>(CreateBlobCopy(blob->Data(), blob->Size()));
  return site;
}
