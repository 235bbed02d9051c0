#include "webviewer/ViewerSiteBuild.h"

#include "pages/PageDef.h"
#include "pages/PageItemDef.h"

std::unique_ptr<vPageDef> BuildViewerSitePage(const PageDef &page) {
  vPageDef::ItemList items;
  items.reserve(static_cast<size_t>(page.ItemCount()));
  for (int32_t i = 0; i < page.ItemCount(); ++i)
    if (const PageItemDef *item = page.Item(i))
      if (RefHolder<vPageItemDef> def = CopyViewerItemDef(*item))
        items.push_back(def);
  return std::make_unique<vPageDef>(items, page.Header());
}
