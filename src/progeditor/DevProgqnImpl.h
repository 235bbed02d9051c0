// DevProgqnImpl: the program canvas behind its interface, for the canvas's
// own sources and its tests: the layout of the buffers, the dirty set, the
// drawing of blocks and wires, the hit test and the input handling.
#pragma once

#include "base/MsgBase.h"
#include "forms/DIBSect.h"
#include "graphics/CanvasBase.h"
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
#include <unordered_map>

class GrValueItem;
class ProqnBlock;
class QNMonitor;
struct MonitorRecord;
struct ProqnConnection;

/// The parts of a block a hit tells apart.
enum CanvasBlockPart : int32_t { kPartBody = 0, kPartRegister = 1, kPartNote = 2, kPartSwitch = 3 };

/// What lies under a point: its kind (CanvasHitKind), the index of the
/// object and for a block the part (CanvasBlockPart).
struct CanvasHit {
  int32_t kind = 0;
  int32_t index = 0;
  int32_t part = 0;
  bool operator==(const CanvasHit &o) const {
    return (kind == 0 && o.kind == 0) || (kind == o.kind && index == o.index && part == o.part);
  }
};

/// The logical size of the program area: a logic block's cell and half a
/// cell of room below the lowest one; the I/O columns start this far down
/// and take a row of this height per channel.
inline constexpr int32_t kLogicBlockCell = 6400;
inline constexpr int32_t kBelowLowestBlock = 3200;
inline constexpr int32_t kIoColumnTop = 4000;
inline constexpr int32_t kIoRowHeight = 4800;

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
  int32_t ScrollX() const { return scroll_.x; }
  int32_t ScrollY() const { return scroll_.y; }
  int32_t MaxScrollX() const { return scroll_.maxX; }
  int32_t MaxScrollY() const { return scroll_.maxY; }
  CanvasHit Hover() const { return hover_; }
  int32_t LivePhase() const { return livePhase_.load(); }
  /// How often the back buffer was redrawn, whole or in part.
  int32_t Redraws() const { return redraws_; }
  /// How often only a part of it was.
  int32_t PartialRedraws() const { return partialRedraws_; }
  /// The area the next refresh draws again (empty: none, or all of it).
  const CanvasDirtyRegion &DirtyRegion() const { return region_; }
  const GrInfoBubble *Bubble() const { return bubble_.get(); }
  bool RubberBandShown() const { return band_.Shown(); }
  QRect RubberBand() const { return band_.Pixels(); }
  int32_t AutoScroll() const { return autoScroll_; }
  bool Dragging() const { return gesture_.Dragging(); }
  /// The logical height of the program area.
  static int64_t ProgramHeight(ProqnContents &model);
  /// The number the painters get for an I/O block's channel under the
  /// device's hardware-core code.
  static int32_t IoNumber(int32_t channel, int32_t modelCode);

private:
  friend class CanvasBlockMover;
  friend class CanvasBandSelect;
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
  /// Draws the whole picture, or with a clip only what meets it.
  void DrawScene(const QRect *clip);
  void RedrawRegion();
  void Repaint();
  /// Draws the wire; with a clip only the runs that meet it.
  void DrawWire(int32_t index, bool hot, const QRect *clip = nullptr);
  void DrawColumn(int32_t kind, int32_t separator, int32_t x, const QRect *clip);
  void DrawOneBlock(int32_t index, int32_t x, int32_t y);
  std::set<int32_t> HotSet() const { return HotSetOf(hover_); }
  std::set<int32_t> HotSetOf(const CanvasHit &hover) const;
  /// Where the block (with an I/O block's separator) and the wire are drawn.
  QRect BlockArea(int32_t index) const;
  std::vector<QRect> WireArea(int32_t index) const;
  /// Whether wire i's runs meet the rectangle, while a region is drawn.
  bool WireMeets(int32_t index, const QRect &rect) const;
  QRect BubbleArea() const;
  /// What a hover draws differently from no hover.
  QRegion HoverArea(const CanvasHit &hover) const;
  /// Where the monitors standing on those wires are drawn.
  QRegion MonitorsOn(const std::vector<int32_t> &wires) const;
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
  std::unique_ptr<DIBSect> pick_;
  std::unique_ptr<BlkDrawingTools> blocks_;
  std::unique_ptr<ConnectionGraphics> wires_;
  std::unique_ptr<GrInfoBubble> bubble_;
  std::vector<std::unique_ptr<QNMonitor>> monitors_;
  std::unique_ptr<QNMonitor> pending_;
  /// Monitors, items and tools let go of while one of them may still be on
  /// the stack; freed at the start of the next event, the tools (which the
  /// monitors are made over) last.
  CanvasKeeper keeper_;
  bool monitorTyping_ = false;
  int32_t hoverTicks_ = -1;
  bool controlHeld_ = false;
  CanvasHit hover_;
  int32_t lastZoom_ = -1;
  int32_t lastPageWidth_ = -1;
  CanvasGesture gesture_;
  CanvasRubberBand band_;
  std::atomic<int32_t> livePhase_{0};
  std::atomic<int32_t> monitorCursor_{0};
  bool readOnly_ = false;
  int32_t dirty_ = 0;
  int32_t clientWidth_ = 0;
  int32_t clientHeight_ = 0;
  CanvasScroll scroll_;
  CanvasDirtyRegion region_;
  int32_t analogStalk_ = 0;
  int32_t digitalStalk_ = 0;
  int32_t mode_ = kCanvasEdit;
  int32_t placeType_ = 0;
  int32_t autoScroll_ = 0;
  GrRect area_;
  int32_t redraws_ = 0;
  int32_t partialRedraws_ = 0;
  /// While a region is drawn: the runs of every wire (those of wire i from
  /// wireRunStart_[i] to wireRunStart_[i + 1]) and the index of every block.
  std::vector<QRect> wireRuns_;
  std::vector<size_t> wireRunStart_;
  std::unordered_map<const ProqnBlock *, int32_t> indexes_;
  /// Where the block mover draws the blocks it drags, by block index
  /// (canvas coordinates).
  std::map<int32_t, QPoint> dragged_;
};
