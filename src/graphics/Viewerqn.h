// Viewerqn: the viewer control, a custom control that shows one viewer page
// with live values. It builds one run-time item per page item, draws them
// into the back buffer of its drawing tools, keeps a hit map of which item
// lies where, routes the mouse, the keys and its owner's timer to the items,
// reads the page's point values at most every five seconds through a point
// data manager (on that manager's thread) and drives the history fetching of
// the trend items, one small step per timer tick. Start-up registers its
// factory for control id 129.
#pragma once

#include "forms/AppSetItem.h"
#include "graphics/ViewerPageItems.h"
#include "project/ProjectFile.h"

#include <QRect>

#include <cstdint>
#include <string>

class PageDef;

/// The control id start-up registers the viewer for.
inline constexpr int32_t kViewerqnControlId = 129;
/// The hit map's code where no item lies.
inline constexpr int32_t kViewerNoItem = 0x7FFF;
/// The version text of the program, shown in the banner.
inline constexpr const char *kViewerVersionText = kProjectSavedBy;

/// The owner of the control (the host form), handed over by getcontrol.
class ViewerqnParent : public FormControlParent {
public:
  /// Follow a link to the named page.
  virtual void OpenPage(const char *pageName) = 0;
  /// The name shown in the banner.
  virtual const char *GetTitle() = 0;
};

class Viewerqn : public FormControl {
public:
  /// Shows the page (not owned; null shows none) with a fresh data manager;
  /// the items are built at the next processing.
  virtual void SetPage(PageDef *page) = 0;
  /// Notices a changed page scale, then does the pending work.
  virtual void Refresh() = 0;
  /// One step of background work; the host calls it from its timer.
  virtual void Tick() = 0;

  // What the host and the tests read back.
  virtual int32_t ItemCount() const = 0;
  virtual ViewerPageItem *Item(int32_t index) const = 0;
  /// The item whose area covers the control's pixel (hit map), or
  /// kViewerNoItem.
  virtual int32_t ItemAt(int32_t x, int32_t y) const = 0;
  virtual int32_t Hovered() const = 0;
  virtual int32_t Pending() const = 0;
  /// The banner's text and its top-left corner as last drawn.
  virtual std::string BannerText() const = 0;
  virtual QRect BannerRect() const = 0;
  /// The tool tip's text and top-left corner as last drawn ("" for none).
  virtual std::string ToolTipText() const = 0;
  virtual QPoint ToolTipPlace() const = 0;
  /// The part of the back buffer the item's drawing can reach (empty for
  /// no item).
  virtual QRect ItemArea(int32_t index) const = 0;
  /// Draws the whole page again now.
  virtual void Redraw() = 0;
  /// How often the back buffer was drawn: in all, and of those the times
  /// only the part a hover or a tool tip changed was.
  virtual int32_t Redraws() const = 0;
  virtual int32_t PartialRedraws() const = 0;
  /// The drawing tools (null before the first build).
  virtual SizedDrawingTools *GetTools() const = 0;
  /// The point data manager in use (null without a page).
  virtual PointItemDataMgr *GetDataMgr() const = 0;
  /// Point cycle: how many reads were triggered; trend cycle: completed
  /// rounds and the item it is on.
  virtual int32_t PointTriggers() const = 0;
  virtual int32_t TrendCycles() const = 0;
  virtual int32_t TrendIndex() const = 0;
};

/// Registers the viewer's factory for the custom-control id (once per id;
/// start-up passes 129).
void RegisterViewerqn(int32_t id);
