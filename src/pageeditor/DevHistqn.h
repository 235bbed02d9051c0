// DevHistqn: the device history trend control, the custom control of the
// history page of a device's editor. It shows one trend graph item: its owner
// hands it a time window and the trend parameters of the points to plot, the
// item draws the curves, scales and buttons into the control's back buffer,
// the control routes the mouse to the item and passes the windows the user
// chooses with the item's buttons up to the owner. It reads no history
// itself. Start-up registers its factory for control id 1928.
#pragma once

#include "forms/AppSetItem.h"
#include "pages/HistTimeWindow.h"

#include <cstdint>
#include <functional>
#include <vector>

class Cctrl;
class CctrlWidget;
class GrHistItem;
class GrHistItemParent;
class HistqnParm;
class SizedDrawingTools;

/// The control id start-up registers the trend control for.
inline constexpr int32_t kDevHistqnControlId = 1928;

/// Work the control still has to do (DevHistqn::Pending).
enum DevHistqnPending : uint32_t {
  kHistPendTools = 0x80,  ///< rebuild the drawing tools
  kHistPendItem = 0x40,   ///< rebuild the trend item
  kHistPendRedraw = 0x08, ///< clear the back buffer and draw the item
  kHistPendOverlay = 0x04, ///< draw the item over the buffer
  kHistPendRepaint = 0x01, ///< invalidate the window
};

/// The owner of the control, bound through getcontrol.
class DevHistqnParent : public FormControlParent {
public:
  /// The control's size changed; the owner decides when to run Update.
  virtual void ControlResized() = 0;
  /// The user chose another window with the item's buttons (zoom, scroll,
  /// live).
  virtual void TimeWindowChanged(HistTimeWindow *window) = 0;
};

class DevHistqn : public FormControl {
public:
  /// Stores the window and hands it to the item; the curves keep their data
  /// until RefreshCurves or SetTrendParms.
  virtual void SetTimeWindow(HistTimeWindow window) = 0;
  /// Replaces the parameters (not owned: the caller keeps them alive while
  /// the control shows them) and recomputes the curves.
  virtual void SetTrendParms(std::vector<HistqnParm *> parameters) = 0;
  /// Recomputes the curves for the current window (new history arrived).
  virtual void RefreshCurves() = 0;
  /// Does the pending work: tools, item, drawing, invalidation.
  virtual void Update() = 0;
  virtual void UpdateNow() = 0;

  // What the owner and the tests read back.
  virtual uint32_t Pending() const = 0;
  virtual GrHistItem *GetItem() const = 0;
  virtual SizedDrawingTools *GetTools() const = 0;
  virtual const HistTimeWindow &GetTimeWindow() const = 0;
  virtual bool Dragging() const = 0;
  /// Whether the control holds the mouse for a drag.
  virtual bool Capturing() const = 0;
};

/// Makes the trend item: the real one is CreateGrHistItem.
using GrHistItemMaker = std::function<GrHistItem *(SizedDrawingTools *tools, int32_t width, int32_t height,
                                                   const HistTimeWindow &window, int32_t id,
                                                   GrHistItemParent *parent, int32_t labelLevel)>;

/// A control for the window (may be null) whose items come from maker (empty:
/// CreateGrHistItem). The caller owns the Cctrl; its getcontrol gives the
/// DevHistqn.
Cctrl *CreateDevHistqn(CctrlWidget *window, GrHistItemMaker maker = {});

/// Registers the control's factory for the custom-control id (start-up
/// passes 1928).
void RegisterDevHistqnFactory(int32_t id);
