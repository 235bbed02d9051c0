// DevProgqn: the program canvas, the drawn control that shows and edits one
// device's function-block program: the input blocks in a column on the
// left, the output blocks in a column on the right, the logic blocks between
// them at their stored positions and the wires between block pins. The
// whole program is drawn into a back buffer at the current zoom, and every
// block and wire into a pick buffer in a colour that codes what it is;
// painting copies the visible part, hit tests read one pixel. The program
// page binds itself as the canvas's parent through Form::getcontrol on the
// control id 2138.
#pragma once

#include "forms/Cctrl.h"

#include <cstdint>

class ProqnContents;

/// The canvas's control id in the program page's dialog.
inline constexpr int32_t kProgramCanvasId = 2138;
/// The largest side, in pixels, and the most pixels of the back and pick
/// buffers (64 MB and 32 MB): a zoom whose buffers would be larger is drawn
/// at the largest that fits.
inline constexpr int32_t kMaxCanvasSide = 16384;
inline constexpr int64_t kMaxCanvasPixels = int64_t{16} << 20;

/// Modes of the canvas.
enum DevProgqnMode : int32_t { kCanvasLive = 0, kCanvasEdit = 1, kCanvasPan = 2, kCanvasPlace = 3 };

/// Bits of the canvas's pending work.
enum DevProgqnDirty : int32_t {
  kDirtyRepaint = 0x02,
  kDirtyRegion = 0x04, ///< set by Refresh while the dirty region holds work
  kDirtyRedraw = 0x08,
  kDirtyMonitors = 0x10,
  kDirtyTools = 0x20,
};

class DevProgqn : public FormControl {
public:
  /// Runs the pending work.
  virtual void Refresh() = 0;
  /// Redraws the back buffer, then refreshes.
  virtual void Redraw() = 0;
  /// Shows the model (null: the empty one) from its top left.
  virtual void SetContents(ProqnContents *contents) = 0;
  /// Stores the page width, then the zoom, in the model and rebuilds.
  virtual void SetView(int32_t zoom, int32_t pageWidth) = 0;
  virtual void SetLiveMode() = 0;
  virtual void SetPanMode() = 0;
  virtual void SetEditMode() = 0;
  virtual void SetPlaceMode(int32_t blockType) = 0;
  /// The periodic work of the page's timer.
  virtual void Tick() = 0;
  /// Called by the page's live-value worker (any thread) once fresh values
  /// are in the model.
  virtual void LiveValuesReady() = 0;
  /// Drops the contents' drawing resources.
  virtual void Detach() = 0;
};

/// What the canvas asks of the program page.
class DevProgqnParent : public FormControlParent {
public:
  /// Fetch the live values and auto/manual states in the background, then
  /// call LiveValuesReady.
  virtual void RequestLiveValues() = 0;
  virtual void CanvasResized() = 0;
  /// A block was added in place mode.
  virtual void BlockPlaced() = 0;
  /// Open the block's editor near the client position.
  virtual void EditBlock(int32_t x, int32_t y, int32_t index) = 0;
  /// The device's hardware-core code.
  virtual int32_t DeviceModelCode() = 0;
};

class DevProgqnFactory : public CctrlFactory {
public:
  Cctrl *create(int32_t id, CctrlWidget *window, intptr_t createData) override;
};

/// Registers the canvas's factory for control 2138 (once per program).
void RegisterDevProgqnFactory();

/// The cursor resource of place mode for a block type; 0 (the arrow) for
/// the types that are not placed.
int32_t PlacementCursorOf(int32_t blockType);
