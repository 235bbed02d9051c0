/*
 * Implements the page items that show no point, and the functions that make a new item or
 * definition from a kind number or from an existing item. The base class keeps only its page and
 * reaches position, size, kind and records through the virtual GetVDef, so the definition held by
 * the derived class is the single source for them. Reading picks the class by the kind number,
 * while cloning picks it by the item's real type. Both refuse a kind that vItemClassOfKind maps to
 * no class and return an empty holder. The setters and UpdateRefs here change the definition
 * without telling the page, so a caller that wants the change counted must report it.
 */
#include "pages/PageItemDef.h"

#include "pages/PointItemDef.h"
#include "defs/Cord.h"

// ---------------------------------------------------------------- PageItemDef

void PageItemDef::UpdateRefs(const Cord &, const Cord &) {}

void PageItemDef::Write(pStreamW &parent) const { GetVDef().Write(parent); }

int32_t PageItemDef::Kind() const { return GetVDef().Kind; }

int32_t PageItemDef::GetX() const { return GetVDef().X; }
int32_t PageItemDef::GetY() const { return GetVDef().Y; }
int32_t PageItemDef::GetWidth() const { return GetVDef().Width; }
int32_t PageItemDef::GetHeight() const { return GetVDef().Height; }
void PageItemDef::SetLeft(int32_t x) { GetVDef().X = x; }
void PageItemDef::SetTop(int32_t y) { GetVDef().Y = y; }
void PageItemDef::SetWidth(int32_t width) { GetVDef().Width = width; }
void PageItemDef::SetHeight(int32_t height) { GetVDef().Height = height; }

// ---------------------------------------------------------------- items without a point

TextItemDef::TextItemDef(PageItemDefParent *page, pStreamReader &parent) : PageItemDef(page), def_(parent) {}

// The definition keeps boldness as a number, so true is stored as 1 and false as 0.
TextItemDef::TextItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                         int32_t fontSize, bool bold, const char *text)
    : PageItemDef(page), def_(x, y, width, height, fontSize, bold ? 1 : 0, text) {}

TextItemDef::TextItemDef(PageItemDefParent *page, const vTextItemDef &def) : PageItemDef(page), def_(def) {}

LinkItemDef::LinkItemDef(PageItemDefParent *page, pStreamReader &parent) : PageItemDef(page), def_(parent) {}

LinkItemDef::LinkItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                         const char *linkName, const char *linkTarget)
    : PageItemDef(page), def_(x, y, width, height, linkName, linkTarget) {}

LinkItemDef::LinkItemDef(PageItemDefParent *page, const vLinkItemDef &def) : PageItemDef(page), def_(def) {}

GraphItemDef::GraphItemDef(PageItemDefParent *page, pStreamReader &parent) : PageItemDef(page), def_(parent) {}

GraphItemDef::GraphItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height)
    : PageItemDef(page), def_(x, y, width, height) {}

GraphItemDef::GraphItemDef(PageItemDefParent *page, const vHistGraphItemDef &def) : PageItemDef(page), def_(def) {}

// Each curve is tried on its own through UpdatePointPath, so one call can change several curves
// and leave the others as they were. A graph without curves is left alone.
void GraphItemDef::UpdateRefs(const Cord &oldCord, const Cord &newCord) {
  for (vItemCommon &curve : def_.Curves)
    UpdatePointPath(curve.PointPath, oldCord, newCord);
}

ImgItemDef::ImgItemDef(PageItemDefParent *page, pStreamReader &parent) : PageItemDef(page), def_(parent) {}

ImgItemDef::ImgItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height)
    : PageItemDef(page), def_(x, y, width, height) {}

ImgItemDef::ImgItemDef(PageItemDefParent *page, const vImgItemDef &def) : PageItemDef(page), def_(def) {}

GroupBoxItemDef::GroupBoxItemDef(PageItemDefParent *page, pStreamReader &parent) : PageItemDef(page), def_(parent) {}

GroupBoxItemDef::GroupBoxItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height)
    : PageItemDef(page), def_(x, y, width, height) {}

GroupBoxItemDef::GroupBoxItemDef(PageItemDefParent *page, const vGroupBoxItemDef &def)
    : PageItemDef(page), def_(def) {}

// ---------------------------------------------------------------- factories

namespace {

// Item's constructor does the reading, so parent has already moved past the item's records when
// this returns. The new item goes straight into the holder that owns it.
template <class Item> RefHolder<PageItemDef> ReadAs(PageItemDefParent *page, pStreamReader &parent) {
  return RefHolder<PageItemDef>(new Item(page, parent));
}

// A clone through Item's copy constructor when the item is an Item.
template <class Item> bool CloneAs(const PageItemDef &item, PageItemDefParent *page, RefHolder<PageItemDef> &out) {
  // The cast tests the object's real type and ignores its kind number. It would also succeed for a
  // class derived from Item, so such a class must be tried before its base.
  const auto *typed = dynamic_cast<const Item *>(&item);
  if (!typed)
    return false;
  // GetVDef returns Item's own definition type here, which selects the constructor that copies a
  // definition. The clone gets the page passed in, not the page of the source item.
  out.reset(new Item(page, typed->GetVDef()));
  return true;
}

} // namespace

bool IsPageItemKind(int32_t kind) { return vItemClassOfKind(kind) != vItemClass::None; }

// The kind argument only selects the class and is not passed on. The new item's Kind is whatever
// its definition holds after reading.
RefHolder<PageItemDef> ReadPageItemDef(PageItemDefParent *page, int32_t kind, pStreamReader &parent) {
  switch (vItemClassOfKind(kind)) {
  case vItemClass::Text:
    return ReadAs<TextItemDef>(page, parent);
  case vItemClass::Link:
    return ReadAs<LinkItemDef>(page, parent);
  case vItemClass::Analog:
    return ReadAs<AnalogItemDef>(page, parent);
  case vItemClass::Digital:
    return ReadAs<DigitalItemDef>(page, parent);
  case vItemClass::HistGraph:
    return ReadAs<GraphItemDef>(page, parent);
  case vItemClass::Image:
    return ReadAs<ImgItemDef>(page, parent);
  case vItemClass::GroupBox:
    return ReadAs<GroupBoxItemDef>(page, parent);
  case vItemClass::DnyText:
    return ReadAs<DnyTextItemDef>(page, parent);
  case vItemClass::DigitalImg:
    return ReadAs<DigitalImgItemDef>(page, parent);
  case vItemClass::None:
    break;
  }
  return {};
}

// The clone keeps the item's own class: a point item built with a kind of
// another point class still copies its definition exactly.
RefHolder<PageItemDef> ClonePageItem(const PageItemDef &item, PageItemDefParent *page) {
  RefHolder<PageItemDef> clone;
  // The casts below never look at the kind, so without this test a text item whose Kind had been
  // set to 23 would still be cloned.
  if (!IsPageItemKind(item.Kind()))
    return clone;
  // The chain stops at the first class that fits. Its truth value is dropped because clone carries
  // the result, and it stays empty when no class fits.
  CloneAs<TextItemDef>(item, page, clone) || CloneAs<LinkItemDef>(item, page, clone) ||
      CloneAs<GraphItemDef>(item, page, clone) || CloneAs<ImgItemDef>(item, page, clone) ||
      CloneAs<GroupBoxItemDef>(item, page, clone) || CloneAs<AnalogItemDef>(item, page, clone) ||
      CloneAs<DigitalItemDef>(item, page, clone) || CloneAs<DnyTextItemDef>(item, page, clone) ||
      CloneAs<DigitalImgItemDef>(item, page, clone);
  return clone;
}

// Copy is called on the held definition, so the result has no tie to the item or its page. The
// returned holder owns the new definition.
RefHolder<vPageItemDef> CopyViewerItemDef(const PageItemDef &item) {
  if (!IsPageItemKind(item.Kind()))
    return {};
  return RefHolder<vPageItemDef>(item.GetVDef().Copy());
}
