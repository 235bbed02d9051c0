// PageContents: the page editor's model of one viewer page. A PageGrItem
// wraps one item of the page with the graphic that draws it in the editor;
// the contents hold one wrapper per item in drawing order (index 0 is drawn
// first, at the bottom) and the selection with its anchor, the item that
// alignment and sizing follow. Positions and sizes on the items are logical
// units; the canvas's drawing tools turn them into device pixels, and the
// model keeps no device coordinate of its own. The page and its items stay
// the page's: the model never deletes a definition.
#pragma once

#include "graphics/GrObject.h"

#include <cstdint>
#include <vector>

class GrItem;
class PageDef;
class PageGraphics;
class PageItemDef;
class SizedDrawingTools;

/// The kinds of graphic the editor builds reported by GrItem::GetKind
/// beside those of the viewer graphics: a bitmap picture of a point item.
inline constexpr int32_t kPageGrKindPicture = 13;
/// A small graph's picture.
inline constexpr int32_t kPageGrKindSmallGraph = 15;

/// Logical units every pasted item moves right and down when the first one
/// would land exactly on an item of the page.
inline constexpr int32_t kPasteOffset = 3000;

class PageGrItem {
public:
  virtual ~PageGrItem() = default;
  /// The graphic at the item's device position, primary and selected as
  /// the selection has them.
  virtual void Draw(DrawContext *dc) = 0;
  /// Paints the graphic's shape in one brush (the canvas's hit map).
  virtual void Erase(DrawContext *dc, DrawBrush *brush) = 0;
  /// The device rectangle: the item's device position and the graphic's
  /// size; empty at the position for an item without a graphic.
  virtual void GetRect(GrRect &rect) = 0;
  virtual bool IsSelected() = 0;
  /// The device point becomes the item's logical x and y.
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  /// The device x and y of the item's logical position.
  virtual int32_t GetX() = 0;
  virtual int32_t GetY() = 0;
  virtual PageItemDef *GetDef() = 0;
  /// The graphic; null for a kind outside 1 to 22.
  virtual GrItem *GetGrItem() = 0;
  /// Builds the graphic for the item's kind in place of the held one and
  /// writes the graphic's size back to the item (logical units).
  virtual void Rebuild() = 0;
  /// The item's information text: a point item's
  /// "controller.comm.address.block" when its block resolves, else "N/A"
  /// (in one process-wide buffer that the next call overwrites); a link's
  /// target page; an image's file name; a graph's curve points, each
  /// followed by ", "; "" for the other kinds.
  virtual const char *GetText() = 0;
};

class PageContents {
public:
  virtual ~PageContents() = default;
  virtual int32_t Count() = 0;
  /// Null outside 0 to Count() - 1.
  virtual PageGrItem *Item(int32_t index) = 0;
  /// Wraps the item and inserts the wrapper: a group box just above the
  /// topmost group box (at the bottom when there is none), an image just
  /// above the topmost image, any other kind at the top. Returns its index.
  /// The page is not touched.
  virtual int32_t AddItem(PageItemDef *item) = 0;
  /// The selected indices, the anchor first.
  virtual void GetSelection(std::vector<int32_t> &selection) = 0;
  virtual void ClearSelection() = 0;
  /// Selects the item; the first selected becomes the anchor. An index out
  /// of range does nothing.
  virtual void Select(int32_t index) = 0;
  /// Puts the listed items at the top of the editor's drawing order (not
  /// the page's); group boxes, images and background items stay.
  virtual void RaiseItems(std::vector<int32_t> indices) = 0;
  /// Puts the item last in the page and at the top here; answers its new
  /// index. A group box, an image or a background item stays where it is.
  virtual int32_t RaiseItem(int32_t index) = 0;
  /// An index out of range does nothing; a deselected anchor passes to the
  /// selected item of the lowest index.
  virtual void Deselect(int32_t index) = 0;
  /// Puts copies of the paste buffer's items on the page, selected; false
  /// when the buffer is empty.
  virtual bool Paste() = 0;
  /// Removes the selected items from the page; false when none is selected.
  virtual bool DeleteSelected() = 0;
  /// Puts copies of the selected items into the paste buffer (an empty
  /// selection empties it).
  virtual void Copy() = 0;
  /// Copy, then DeleteSelected.
  virtual bool Cut() = 0;
  /// The selected items' vertical centres to the anchor's.
  virtual void AlignCenterHorizontally() = 0;
  /// The selected items' horizontal centres to the anchor's.
  virtual void AlignCenterVertically() = 0;
  /// Equal horizontal gaps between the selected items, the leftmost staying.
  virtual void DistributeHorizontally() = 0;
  virtual void DistributeVertically() = 0;
  /// Edges and sizes to the anchor's, with at least two items selected.
  virtual void AlignTop() = 0;
  virtual void AlignBottom() = 0;
  virtual void AlignRight() = 0;
  virtual void AlignLeft() = 0;
  virtual void SameHeight() = 0;
  virtual void SameWidth() = 0;
};

/// A model of the page with one wrapper per item, in the page's order (each
/// placed by AddItem), and no selection. Neither the page nor the tools are
/// owned. graphics null: the viewer graphics.
PageContents *CreatePageContents(PageDef *page, SizedDrawingTools *tools, PageGraphics *graphics = nullptr);
