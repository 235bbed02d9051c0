/*
 * Binds page items to function blocks through a point path stored as text, and builds the part
 * that point items have in common. Reading goes from the path through PathCord to a Cord, which
 * either is handed out or serves the page's block lookup. Changes go the other way: SetPointRef
 * replaces the path and notifies the page, while UpdateRefs rewrites just the parts that match a
 * changed address and notifies nobody. The item classes keep their data in def_, which the base
 * class reaches through GetVDef.
 */
#include "pages/PointItemDef.h"

#include "base/NumberText.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"
#include "blocks/FncBlkDef.h"
#include "defs/Cord.h"

#include <cstring>
#include <string>

namespace {

// A name of the path, ending inside its field even if the field was filled
// to the last byte.
std::string PathName(const char (&field)[ItemPointPath::kNameSize]) {
  return std::string(field, strnlen(field, sizeof field));
}

// The device text read as a decimal number: leading white space, an optional
// sign, then the leading digits; no digits gives 0.
int32_t DeviceNumber(const std::string &text) {
  size_t at = text.find_first_not_of(" \t\n\v\f\r");
  // Text of white space alone must leave here, because adding npos to the pointer below would run
  // outside the string.
  if (at == std::string::npos)
    return 0;
  // Starts at 0, the result wanted when no digits follow.
  int value = 0;
  ParseInt(value, text.c_str() + at, 0, 10);
  return value;
}

// The flag matters for blank device text alone: blank gives -1 with it and 0 without it, while
// "12" gives 12 either way.
Cord PathCord(const ItemPointPath &path, bool blankIsNoDevice) {
  const std::string device = PathName(path.device);
  const int32_t number = blankIsNoDevice && IsBlankText(device.c_str()) ? -1 : DeviceNumber(device);
  Cord cord;
  cord.Set(PathName(path.controller).c_str(), PathName(path.comm).c_str(), number, PathName(path.point).c_str());
  return cord;
}

} // namespace

Cord PointPathCord(const ItemPointPath &path) { return PathCord(path, false); }

void UpdatePointPath(ItemPointPath &path, const Cord &oldCord, const Cord &newCord) {
  // Built before any write, because the steps below overwrite the path while still comparing
  // against its earlier address.
  const Cord current = PointPathCord(path);
  // The level test keeps a comm address out of the full replacement. A path of Plant, RS485-1,
  // "0", AI1 reads as the comm address Plant, RS485-1; replacing it whole on a comm rename would
  // lose the point name AI1.
  if (oldCord.GetLevel() >= 4 && oldCord.Equals(current)) {
    path.SetByAddress(newCord.GetControllerName(), newCord.GetCommName(), newCord.GetDevAddr(),
                      newCord.GetBlockName());
    return;
  }
  // From here on the point name stays as it is, and each step needs the earlier ones to have
  // matched. With a path of Plant, RS485-1, "12", AI1, a device change from 12 to 15 rewrites
  // controller and comm, then sets the device to "15".
  if (std::strcmp(oldCord.GetControllerName(), current.GetControllerName()) != 0)
    return;
  SafeStrCopy(path.controller, newCord.GetControllerName(), ItemPointPath::kNameSize);
  // A rename of the controller alone normally ends here, since its address has no comm name to
  // match the path's.
  if (std::strcmp(oldCord.GetCommName(), current.GetCommName()) != 0)
    return;
  SafeStrCopy(path.comm, newCord.GetCommName(), ItemPointPath::kNameSize);
  // Only an address that names a device moves the device text: a controller
  // or comm address carries no device (-1), which would otherwise turn a
  // comm-level path's "0" or blank device into "-1".
  if (oldCord.GetLevel() < 3 || oldCord.GetDevAddr() != current.GetDevAddr())
    return;
  FormatText(path.device, ItemPointPath::kNameSize, "%d", static_cast<int>(newCord.GetDevAddr()));
}

// ---------------------------------------------------------------- PointItemDef

Cord PointItemDef::GetCord() const { return PathCord(GetPointRef(), true); }

FncBlkDef *PointItemDef::GetBlock() const {
  PageItemDefParent *page = GetPage();
  // Blank device text is looked up as 0 here, whereas GetCord reports -1 for it, so the two
  // addresses can differ.
  return page ? page->GetBlockByCord(PointPathCord(GetPointRef())) : nullptr;
}

void PointItemDef::SetPointRef(const Cord &cord) {
  GetPointRef().SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(), cord.GetBlockName());
  // Notifies after the path is written, so the page finds the new address; without a page the path
  // still changes.
  if (PageItemDefParent *page = GetPage())
    page->PageItemChanged();
}

void PointItemDef::UpdateRefs(const Cord &oldCord, const Cord &newCord) {
  UpdatePointPath(GetPointRef(), oldCord, newCord);
}

// ---------------------------------------------------------------- point classes

AnalogItemDef::AnalogItemDef(PageItemDefParent *page, pStreamReader &parent) : PointItemDef(page), def_(parent) {}

// The kind goes to def_ as given, so the caller has to pass one that belongs to analog items.
AnalogItemDef::AnalogItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                             const FncBlkDef *block, const Cord &cord, bool readOnly, int32_t kind)
    : PointItemDef(page), def_(x, y, width, height, ItemCommonFromBlock(block, cord, readOnly, false), kind) {}

AnalogItemDef::AnalogItemDef(PageItemDefParent *page, const vAnalogItemDef &def) : PointItemDef(page), def_(def) {}

DigitalItemDef::DigitalItemDef(PageItemDefParent *page, pStreamReader &parent) : PointItemDef(page), def_(parent) {}

DigitalItemDef::DigitalItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                               const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration,
                               int32_t kind)
    : PointItemDef(page), def_(x, y, width, height, ItemCommonFromBlock(block, cord, readOnly, noDecoration), kind) {
}

DigitalItemDef::DigitalItemDef(PageItemDefParent *page, const vDigitalItemDef &def) : PointItemDef(page), def_(def) {}

DnyTextItemDef::DnyTextItemDef(PageItemDefParent *page, pStreamReader &parent) : PointItemDef(page), def_(parent) {}

DnyTextItemDef::DnyTextItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                               const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration,
                               int32_t /*kind: always 20*/)
    : PointItemDef(page), def_(x, y, width, height, ItemCommonFromBlock(block, cord, readOnly, noDecoration)) {}

DnyTextItemDef::DnyTextItemDef(PageItemDefParent *page, const vDnyTextItemDef &def) : PointItemDef(page), def_(def) {}

DigitalImgItemDef::DigitalImgItemDef(PageItemDefParent *page, pStreamReader &parent)
    : PointItemDef(page), def_(parent) {}

DigitalImgItemDef::DigitalImgItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                                     const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration,
                                     int32_t kind)
    : PointItemDef(page), def_(x, y, width, height, kind, ItemCommonFromBlock(block, cord, readOnly, noDecoration)) {
}

DigitalImgItemDef::DigitalImgItemDef(PageItemDefParent *page, const vDigitalImgItemDef &def)
    : PointItemDef(page), def_(def) {}

// ---------------------------------------------------------------- common part

vItemCommon ItemCommonFromBlock(const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration) {
  vItemCommon common;
  common.ReadOnly = readOnly ? 1 : 0;
  common.NoDecoration = noDecoration ? 1 : 0;
  // Without a block, cord is ignored too: the path stays at its default and just the two flags are
  // set.
  if (!block)
    return common;
  // The point name comes from cord, but the label below comes from the block's own name.
  common.PointPath.SetByAddress(cord.GetControllerName(), cord.GetCommName(), cord.GetDevAddr(),
                                cord.GetBlockName());
  // The block's values are copied once; later changes to the block don't reach this part through
  // here.
  SafeStrCopy(common.Units, block->Format.GetUnits(), vItemCommon::kUnitsSize);
  common.Decimals = block->Format.GetDecimals();
  common.Minimum = block->Format.GetMin();
  common.Maximum = block->Format.GetMax();
  SafeStrCopy(common.Label, block->GetName(), vItemCommon::kLabelSize);
  SafeStrCopy(common.Description, block->Description.c_str(), vItemCommon::kDescriptionSize);
  return common;
}
