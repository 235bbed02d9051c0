// QNMonitor: a live-value monitor of the program canvas, a small bar graph
// (analog wires) or LED (digital wires) standing on a stalk above a point
// of a wire, or hanging below it near the top of the canvas. It owns its
// display item, hears the item's events and turns them into model changes
// through the canvas.
#pragma once

#include "graphics/GrObject.h"
#include "graphics/GrValueItems.h"
#include "progeditor/ConnectionGraphics.h"
#include "progeditor/ProqnContents.h"

#include <QPoint>
#include <QRect>

#include <cstdint>
#include <memory>
#include <utility>

class DevProgqnImpl;
class DrawBrush;
class DrawContext;

class QNMonitor : public GrItemParent {
public:
  QNMonitor(DevProgqnImpl &canvas, const MonitorRecord &record, int32_t stalk);
  ~QNMonitor() override;

  const MonitorRecord &Record() const { return record_; }
  /// Where the stalk stands on the wire, the item's top-left corner and
  /// where the stalk meets the item (canvas coordinates). The item stands
  /// above the wire, or hangs below it where the canvas has no room above.
  QPoint Anchor() const;
  QPoint ItemOrigin() const;
  QPoint StalkEnd() const;
  void Draw(DrawContext *hdc, bool highlighted);
  /// Where Draw puts pixels, highlighted or not (canvas coordinates).
  QRect Area() const;
  void PaintPick(DrawContext *hdc, DrawBrush *brush);
  void ButtonDown(int32_t x, int32_t y, int32_t flags);
  void MouseMove(int32_t x, int32_t y);
  void ButtonUp(int32_t x, int32_t y);
  bool KeyDown(int32_t virtualKey);
  void KeyChar(int32_t ch);
  bool SetValue(float value);
  int32_t LivePosition() const;
  const GrValueItem *Item() const { return item_.get(); }

  bool ItemEvent(int32_t itemId, int32_t code) override;

protected:
  void MakeItem();
  /// The stalk's two ends as the wire graphics draw them.
  std::pair<WirePoint, WirePoint> Stalk() const;

  DevProgqnImpl &canvas_;
  MonitorRecord record_;
  ProqnBlock *source_;
  std::unique_ptr<GrItemFmt> format_;
  std::unique_ptr<GrValueItem> item_;
  int32_t stalk_;
};

/// The monitor of the record: analog when its wire starts at an analog
/// block, else digital.
std::unique_ptr<QNMonitor> CreateMonitor(DevProgqnImpl &canvas, const MonitorRecord &record);
