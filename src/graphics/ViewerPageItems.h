// The run-time items of a viewer page. The viewer control turns every item
// definition of the page it shows into one of these: it owns the item's
// graphic (a GrItem), keeps the item's place in device pixels of the
// control's drawing tools, tracks whether the item must be drawn again and
// passes the control's mouse, key and timer input to the graphic. Point
// items also tie the graphic to a live value through the viewer's point data
// manager; link items ask the viewer to open another page; the trend item
// keeps the time window of its trend graph and drives the fetching of its
// history.
//
// Everything here runs on the GUI thread. Items ask for drawing by raising
// bits of the viewer's pending-work word, of which each holds a pointer.
#pragma once

#include "base/FileTime.h"
#include "graphics/GrHistItem.h"
#include "graphics/GrObject.h"

#include <cstdint>
#include <functional>
#include <vector>

class Cord;
class HistParmMgr;
class PageItemDef;
class PointItemDataMgr;
class SizedDrawingTools;

/// The viewer's pending-work bits.
enum ViewerPendingBits : int32_t {
  kViewerPendRepaint = 1,    ///< ask the window system to repaint the control
  kViewerPendHover = 2,      ///< redraw the part the hover and the tool tip changed
  kViewerPendDirty = 4,      ///< redraw the dirty items
  kViewerPendRedrawAll = 8,  ///< redraw the whole page
  kViewerPendItems = 0x40,   ///< rebuild the run-time items
  kViewerPendTools = 0x80,   ///< rebuild the drawing tools and the hit map
};

/// One run-time item of a viewer page. Positions are the control's device
/// pixels.
class ViewerPageItem {
public:
  virtual ~ViewerPageItem() = default;
  virtual int32_t GetX() const = 0;
  virtual int32_t GetY() const = 0;
  virtual bool IsDirty() const = 0;
  /// Draws the graphic at the item's place; the item is clean afterwards.
  virtual void Draw(DrawContext *dc, bool highlight) = 0;
  /// Paints the graphic's area with the brush (the viewer's hit map).
  virtual void Erase(DrawContext *dc, DrawBrush *brush) = 0;
  /// Marks the item dirty and asks for the dirty items to be drawn.
  virtual void Invalidate() = 0;
  /// A press: the processor of the drag that follows (owned by the caller),
  /// or null when the graphic did not take the mouse.
  virtual DragProcessor *LButtonDown(int32_t x, int32_t y, int32_t flags) = 0;
  virtual bool MouseHover(int32_t x, int32_t y) = 0;
  virtual void Tick() = 0;
  /// Where and what the tool tip shows, when the item wants one.
  virtual bool GetToolTip(int32_t *x, int32_t *y, const char **text) = 0;
  virtual bool KeyChar(char ch) = 0;
  virtual bool KeyDown(int32_t virtualKey) = 0;
  virtual void MouseLeave() = 0;
  /// The graphic, for what the viewer and the tests read back.
  virtual GrItem *GetGraphic() const = 0;
};

/// An item bound to a point.
class ViewerPageItemPoint : public virtual ViewerPageItem {
public:
  /// Takes the data manager's value of the point; always redraws.
  virtual void Refresh() = 0;
  virtual void SetValue(float value) = 0;
  /// The slot the data manager gave the point, -1 for an item without one.
  virtual int32_t GetPointIndex() const = 0;
  /// The point's path from the viewer's common level on.
  virtual const char *GetName() const = 0;
};

/// The trend item.
class ViewerPageItemHist : public virtual ViewerPageItem {
public:
  /// A window that ends at its time moves to the present.
  virtual void FollowLive() = 0;
  /// Asks for the history of the window when it is not what was fetched.
  virtual void StartFetch() = 0;
  /// True when no fetch is outstanding (a finished one is taken in first).
  virtual bool Poll() = 0;
  virtual bool TakeRedraw() = 0;

  // What the tests read back.
  virtual bool IsFetching() const = 0;
  virtual GrHistItem *GetTrend() const = 0;
  virtual const HistTimeWindow &GetWindow() const = 0;
};

/// The owner of link items: the viewer control.
class PageItemLinkParent {
public:
  virtual void FollowLink(const char *pageName) = 0;

protected:
  ~PageItemLinkParent() = default;
};

/// What the items and the control take from outside, which tests replace:
/// the clock of the point and trend cycles, the making of the point data
/// manager and the making of a trend's parameter manager from its points.
struct ViewerServices {
  std::function<FILETIME()> clock;
  std::function<PointItemDataMgr *()> makeDataMgr;
  std::function<HistParmMgr *(const std::vector<Cord> &points)> makeFetcher;
};
/// The services in use; unset members take UtcFileTimeNow,
/// CreatePointItemDataMgr and CreateHistParmMgr.
const ViewerServices &GetViewerServices();
/// Replaces the services; answers the ones set before.
ViewerServices SetViewerServices(ViewerServices services);
/// The services' time.
FILETIME ViewerNow();

/// New items the caller owns; pending is the viewer's pending-work word.
/// Text items serve text definitions (kind 1) and the captions of group
/// boxes (kind 10); point items need a point item definition (null
/// otherwise); the data manager may be null (no values).
ViewerPageItem *CreateViewerPageItemText(PageItemDef *def, SizedDrawingTools *tools, int32_t *pending);
ViewerPageItem *CreateViewerPageItemLink(PageItemLinkParent *owner, PageItemDef *def, SizedDrawingTools *tools,
                                         int32_t *pending);
ViewerPageItemPoint *CreateViewerPageItemBargraph(PointItemDataMgr *dataMgr, PageItemDef *def,
                                                  SizedDrawingTools *tools, int32_t *pending, int32_t level);
ViewerPageItemPoint *CreateViewerPageItemNumeric(PointItemDataMgr *dataMgr, PageItemDef *def,
                                                 SizedDrawingTools *tools, int32_t *pending, int32_t level);
ViewerPageItemPoint *CreateViewerPageItemLed(PointItemDataMgr *dataMgr, PageItemDef *def, SizedDrawingTools *tools,
                                             int32_t *pending, int32_t level);
/// The trend item of a graph definition (kind 6): its trend graph of the
/// definition's size and its parameter manager over the curves' points are
/// made here. Null for another definition.
ViewerPageItemHist *CreateViewerPageItemHist(PointItemDataMgr *dataMgr, PageItemDef *def, SizedDrawingTools *tools,
                                             int32_t *pending, int32_t level);

/// Whether the trend must fetch start..end after having fetched
/// lastStart..lastEnd: a window that starts earlier, whose length differs
/// by more than 1 % of its own (whole seconds) or whose end moved beyond the
/// last end by more than that margin.
bool TrendNeedsFetch(FILETIME start, FILETIME end, FILETIME lastStart, FILETIME lastEnd);
