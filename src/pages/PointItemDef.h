// PointItemDef: the page items that show the value of a function block
// (analog, digital, dynamic text, custom digital image), bound to the block
// through the point path of their common point part, and the common point
// part made from a block.
#pragma once

#include "pages/PageItemDef.h"
#include "pages/vItemCommon.h"
#include "pages/vPageItemDef.h"

#include "defs/Cord.h"

#include <cstdint>

class FncBlkDef;

class PointItemDef : public PageItemDef {
public:
  vPointItemDef &GetVDef() override = 0;
  const vPointItemDef &GetVDef() const override = 0;

  /// The item's point path: controller, comm, device address as decimal
  /// text, point (block) name.
  ItemPointPath &GetPointRef() { return GetVDef().Common.PointPath; }
  const ItemPointPath &GetPointRef() const { return GetVDef().Common.PointPath; }

  /// The address of the point: a blank device text gives device address -1
  /// (level 4), "0" a comm-level address, otherwise the text's decimal value.
  Cord GetCord() const;
  /// The block the point names, asked of the page (a blank device text
  /// counting as 0); null without a page or block.
  FncBlkDef *GetBlock() const;
  /// The point path becomes the address's controller, comm, device address
  /// and block name; then the page hears of the change.
  void SetPointRef(const Cord &cord);
  /// The point path follows the change (UpdatePointPath). No notification.
  void UpdateRefs(const Cord &oldCord, const Cord &newCord) override;

protected:
  using PageItemDef::PageItemDef;
};

/// Kinds 3, 4, 8, 9, 13 and 21.
class AnalogItemDef : public PointItemDef {
public:
  AnalogItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// The common part from the block (ItemCommonFromBlock, no decoration
  /// off) and the kind given.
  AnalogItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                const FncBlkDef *block, const Cord &cord, bool readOnly, int32_t kind);
  AnalogItemDef(PageItemDefParent *page, const vAnalogItemDef &def);

  vAnalogItemDef &GetVDef() override { return def_; }
  const vAnalogItemDef &GetVDef() const override { return def_; }

private:
  vAnalogItemDef def_;
};

/// Kinds 5, 11, 12 and 14 to 19.
class DigitalItemDef : public PointItemDef {
public:
  DigitalItemDef(PageItemDefParent *page, pStreamReader &parent);
  DigitalItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                 const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration, int32_t kind);
  DigitalItemDef(PageItemDefParent *page, const vDigitalItemDef &def);

  vDigitalItemDef &GetVDef() override { return def_; }
  const vDigitalItemDef &GetVDef() const override { return def_; }

private:
  vDigitalItemDef def_;
};

/// Kind 20: texts chosen by the point's value.
class DnyTextItemDef : public PointItemDef {
public:
  DnyTextItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// Kind 20 whatever kind says; empty state texts, font size 12, not bold,
  /// colour 0, 0, 0.
  DnyTextItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                 const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration, int32_t kind);
  DnyTextItemDef(PageItemDefParent *page, const vDnyTextItemDef &def);

  vDnyTextItemDef &GetVDef() override { return def_; }
  const vDnyTextItemDef &GetVDef() const override { return def_; }

private:
  vDnyTextItemDef def_;
};

/// Kind 22: a custom digital item drawn with one of two images.
class DigitalImgItemDef : public PointItemDef {
public:
  DigitalImgItemDef(PageItemDefParent *page, pStreamReader &parent);
  /// Two empty images.
  DigitalImgItemDef(PageItemDefParent *page, int32_t x, int32_t y, int32_t width, int32_t height,
                    const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration, int32_t kind);
  /// Shares both images with def.
  DigitalImgItemDef(PageItemDefParent *page, const vDigitalImgItemDef &def);

  vDigitalImgItemDef &GetVDef() override { return def_; }
  const vDigitalImgItemDef &GetVDef() const override { return def_; }

private:
  vDigitalImgItemDef def_;
};

/// The address a point path names, its device text read as a decimal number
/// (blank gives 0, so such an address stops at the comm): the address the
/// page looks a point's block up by, and the address of a graph's curve.
Cord PointPathCord(const ItemPointPath &path);
/// Follows a definition whose name or address changed from oldCord to
/// newCord: when oldCord is the path's block address (level 4), the path
/// becomes newCord; else the controller, comm and device address follow
/// newCord step by step while each equals oldCord's.
void UpdatePointPath(ItemPointPath &path, const Cord &oldCord, const Cord &newCord);

/// A default common point part with the two flags set; with a block, also
/// the point path from cord (controller, comm, device address, block name),
/// the block's units, decimals and range, its name as label and its
/// description.
vItemCommon ItemCommonFromBlock(const FncBlkDef *block, const Cord &cord, bool readOnly, bool noDecoration);
