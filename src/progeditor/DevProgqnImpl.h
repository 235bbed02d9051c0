// DevProgqnImpl: the program canvas behind its interface, for the canvas's
// own sources and its tests: the layout of the buffers, the dirty set, the
// drawing of blocks and wires, the hit test and the input handling.
#pragma once

#include "base/MsgBase.h"
#include "forms/DIBSect.h"
#include "graphics/GrObject.h"
#include "graphics/SizedDrawingTools.h"
#include "graphics/GrToolTip.h"
#include "progeditor/BlkDrawingTools.h"
#include "progeditor/ConnectionGraphics.h"
#include "progeditor/DevProgqn.h"

#include <QRect>

#include <atomic>
#include <optional>
#include <map>
#include <memory>
#include <set>

class GrValueItem;
class ProqnBlock;
class QNMonitor;
struct MonitorRecord;
struct ProqnConnection;

/// What lies under a point: kind 0 nothing, 1 block, 2 wire, 3 monitor; the
/// index of the object; for a block the part (1 register marker, 2 note
/// marker, 3 auto/manual switch, 0 elsewhere).
struct CanvasHit {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t part = 0;
  bool operator==(const CanvasHit &o) const {
    return (kind == 0 && o.kind == 0) || (kind == o.kind && index == o.index && part == o.part);
  }
};

/// The largest object index the pick buffer tells apart (12 bits).
inline constexpr int32_t kMaxPickIndex = 4095;

class DevProgqnImpl : public Cctrl, public DevProgqn, public MsgBase {
public:
  explicit DevProgqnImpl(CctrlWidget *window);
  ~DevProgqnImpl() override;

  // DevProgqn
  void Refresh() override;
  void Redraw() override;
  void SetContents(ProqnContents *contents) override;
  void SetView(int32_t zoom, int32_t pageWidth) override;
  void SetLiveMode() override;
  void SetPanMode() override;
  void SetEditMode() override;
  void SetPlaceMode(int32_t blockType) override;
  void Tick() override;
  void LiveValuesReady() override;
  void Detach() override;

  // Cctrl
  void do_resize(int32_t width, int32_t height) override;
  void paint(DrawContext &dc) override;
  void key(int32_t virtualKey, int32_t pressed, int32_t flags) override;
  void character(int32_t character) override;
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t flags) override;
  FormControl *getcontrol(FormControlParent *parent) override;

  /// What lies under the client point.
  CanvasHit HitTest(int32_t x, int32_t y) const;
  /// The block's top-left corner in canvas coordinates: where a drag
  /// draws it, else its model position.
  QPoint BlockPosition(int32_t index) const;
  QPoint ModelPosition(int32_t index) const;
  /// The end points of wire i in canvas coordinates.
  bool WireEnds(int32_t index, WirePoint &start, WirePoint &end) const;

  // ---- what the monitors use ----
  ProqnContents &Contents() { return *contents_; }
  SizedDrawingTools *MutableTools() { return tools_.get(); }
  int32_t AnalogStalk() const { return analogStalk_; }
  int32_t DigitalStalk() const { return digitalStalk_; }
  void MarkDirty(int32_t bits) { dirty_ |= bits; }
  void StopTyping() { monitorTyping_ = false; }
  void ClearHover() { hover_ = CanvasHit(); }
  /// The end points of the wire of that connection record.
  bool WireEndsOf(const ProqnConnection *connection, WirePoint &start, WirePoint &end) const;
  /// An item replaced while it reports an event: kept until the next event.
  void Retire(std::unique_ptr<GrValueItem> item);
  /// The monitor record of the wire at the canvas point: its segment under
  /// the point and the fraction along it; none off the monitorable runs or
  /// on a run of length 0.
  std::optional<MonitorRecord> RecordAt(int32_t wire, int32_t x, int32_t y) const;

  // ---- state, for the tests ----
  int32_t MonitorCount() const { return static_cast<int32_t>(monitors_.size()); }
  QNMonitor *Monitor(int32_t index) const;
  QNMonitor *Pending() const { return pending_.get(); }
  bool MonitorTyping() const { return monitorTyping_; }
  const SizedDrawingTools *Tools() const { return tools_.get(); }
  const DIBSect *PickBuffer() const { return pick_.get(); }
  const BlkDrawingTools *BlockTools() const { return blocks_.get(); }
  const ConnectionGraphics *WireGraphics() const { return wires_.get(); }
  int32_t Dirty() const { return dirty_; }
  int32_t Mode() const { return mode_; }
  int32_t ScrollX() const { return scrollX_; }
  int32_t ScrollY() const { return scrollY_; }
  int32_t MaxScrollX() const { return maxScrollX_; }
  int32_t MaxScrollY() const { return maxScrollY_; }
  CanvasHit Hover() const { return hover_; }
  int32_t LivePhase() const { return livePhase_.load(); }
  /// How often the back buffer was redrawn.
  int32_t Redraws() const { return redraws_; }
  const GrInfoBubble *Bubble() const { return bubble_.get(); }
  bool RubberBandShown() const { return rubberShown_; }
  QRect RubberBand() const { return rubber_; }
  int32_t AutoScroll() const { return autoScroll_; }
  bool Dragging() const { return drag_ != nullptr; }
  /// The number the painters get for an I/O block's channel under the
  /// device's hardware-core code.
  static int32_t IoNumber(int32_t channel, int32_t modelCode);

private:
  friend class CanvasBlockMover;
  friend class CanvasRubberBand;
  friend class CanvasPan;
  friend class CanvasMonitorDrag;

  void RebuildTools();
  void RebuildMonitors();
  /// Lets go of the placed and the pending monitors.
  void RetireMonitors();
  /// Takes out of the picture what only live mode shows.
  void LeaveLiveMode();
  void ReleaseRetired();
  int32_t ConnectionIndex(const ProqnConnection *connection) const;
  bool HotMonitor(const MonitorRecord &record) const;
  void FollowWire(int32_t x, int32_t y);
  void ReleaseTools();
  void ClampScroll();
  void RedrawBack();
  void DrawWire(int32_t index, bool hot);
  void DrawColumn(int32_t kind, int32_t separator, int32_t x);
  void DrawOneBlock(int32_t index, int32_t x, int32_t y);
  std::set<int32_t> HotSet() const;
  /// Row y of the I/O row, and the row of a device y.
  int32_t RowY(int32_t row) const;
  int32_t RowOf(int32_t y) const;
  bool HasContents() const;
  int32_t IndexOf(const ProqnBlock *block) const;
  void HoverUpdate(int32_t x, int32_t y);
  void Press(int32_t x, int32_t y, int32_t flags);
  void Release(int32_t x, int32_t y);
  void DoubleClick(int32_t x, int32_t y);
  void Scroll(int32_t &scroll, int32_t to, int32_t most);

  DevProgqnParent *parent_ = nullptr;
  ProqnContents *contents_;
  std::unique_ptr<SizedDrawingTools> tools_;
  /// Tools let go of while monitors made over them may still be on the
  /// stack (released after them).
  std::vector<std::unique_ptr<SizedDrawingTools>> retiredTools_;
  std::unique_ptr<DIBSect> pick_;
  std::unique_ptr<BlkDrawingTools> blocks_;
  std::unique_ptr<ConnectionGraphics> wires_;
  std::unique_ptr<GrInfoBubble> bubble_;
  std::vector<std::unique_ptr<QNMonitor>> monitors_;
  std::unique_ptr<QNMonitor> pending_;
  /// Monitors and items let go of while one of them may still be on the
  /// stack; released at the start of the next event.
  std::vector<std::unique_ptr<QNMonitor>> retiredMonitors_;
  std::vector<std::unique_ptr<GrValueItem>> retiredItems_;
  bool monitorTyping_ = false;
  int32_t hoverTicks_ = -1;
  int32_t pressX_ = 0;
  int32_t pressY_ = 0;
  bool controlHeld_ = false;
  CanvasHit hover_;
  int32_t lastZoom_ = -1;
  int32_t lastPageWidth_ = -1;
  std::unique_ptr<DragProcessor> drag_;
  QRect rubber_;
  bool moved_ = false;
  std::atomic<int32_t> livePhase_{0};
  std::atomic<int32_t> monitorCursor_{0};
  bool readOnly_ = false;
  bool rubberShown_ = false;
  int32_t dirty_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  int32_t scrollX_ = 0;
  int32_t scrollY_ = 0;
  int32_t maxScrollX_ = 0;
  int32_t maxScrollY_ = 0;
  int32_t analogStalk_ = 0;
  int32_t digitalStalk_ = 0;
  int32_t mode_ = kCanvasEdit;
  int32_t placeType_ = 0;
  int32_t autoScroll_ = 0;
  GrRect area_;
  int32_t redraws_ = 0;
  /// Where the block mover draws the blocks it drags, by block index
  /// (canvas coordinates).
  std::map<int32_t, QPoint> dragged_;
};
