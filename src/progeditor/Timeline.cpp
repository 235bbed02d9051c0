/*
 * Shows a day as a horizontal scale of quarter-hour slots with coloured bands for the schedule's
 * runs, and lets the mouse edit them. Everything is drawn into an off-screen image, which painting
 * merely copies to the window. The setters for schedule, first slot and zoom change state without
 * touching that image, so Redraw must follow before the change is seen. Mouse presses and drags go
 * to the schedule, and a reported change redraws the image and then notifies the parent. The hover
 * arrow is drawn on the same image over a saved strip of pixels.
 */
#include "progeditor/Timeline.h"

#include "forms/Cctrl.h"
#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"
#include "forms/ScaledFont.h"

#include <QFontMetrics>
#include <QImage>
#include <QLabel>
#include <QPointer>

#include <algorithm>
#include <cstdio>

namespace {

// At four slots an hour, 72 is 6 pm, so at least the last 24 slots of the day lie right of the
// scale's start.
constexpr int32_t kLastFirstSlot = 72;
constexpr int32_t kBandColour = RGBRef(200, 50, 100);

class TimelineImpl final : public TimelineCtrl, public Cctrl {
public:
  explicit TimelineImpl(CctrlWidget *w) : Cctrl(w) {
    const QFontMetrics metrics(w->font());
    charWidth_ = std::max(1, metrics.averageCharWidth());
    lineHeight_ = metrics.height() + metrics.leading();
    pixelsPerSlot_ = static_cast<int32_t>(charWidth_ * zoom_);
    longTick_ = lineHeight_ / 2;
    shortTick_ = lineHeight_ / 3;
    width_ = w->width();
    height_ = w->height();
    originX_ = 2 * charWidth_;
    scaleWidth_ = width_ - 2 * charWidth_;
    const int32_t full = 3 * lineHeight_ + longTick_ + shortTick_;
    // Centres three text lines plus ticks, or only two lines when three don't fit. With a line
    // height of 15 the ticks are 7 and 5, so full is 57; a height of 50 then gives (50 - 42) / 2 =
    // 4.
    const int32_t margin = full < height_ ? (height_ - full) / 2
                                          : (height_ - (2 * lineHeight_ + longTick_ + shortTick_)) / 2;
    baseline_ = margin + lineHeight_ + longTick_;
    bandBottom_ = baseline_ - 1;
    bandTop_ = baseline_ - longTick_ + 1;
    back_ = QImage(std::max(1, width_), std::max(1, height_), QImage::Format_RGB32);
    scaleFont_ = CreateScaledFont(&back_, "Times New Roman", 80, 0, 0, true);
    // The floating time label: a child of the dialog, id = the control's + 100.
    if (QWidget *dialog = w->parentWidget()) {
      label_ = new QLabel(QStringLiteral("12345"), dialog);
      label_->setObjectName(QString::number(w->controlid() + 100));
      label_->setAlignment(Qt::AlignCenter);
      label_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
      label_->resize(80, 30);
      label_->hide();
    }
    Redraw();
  }
  // The dialog owns the label as its child and may have destroyed it already; the QPointer is then
  // null and the delete does nothing.
  ~TimelineImpl() override { delete label_.data(); }

  // ---- TimelineCtrl ----
  void Redraw() override {
    DrawContext dc(&back_);
    dc.fillrect(QRect(0, 0, width_, height_), RGBRef(255, 255, 255));
    DrawBands(dc);
    DrawScale(dc);
    // The repaint has wiped the arrow, so the saved strip is stale; EraseArrow would otherwise
    // paste old pixels back.
    savedX_ = -1;
    window->update();
  }
  bool SetSchedule(const DaySchedule &schedule) override {
    schedule_ = schedule;
    if (parent_)
      parent_->ScheduleChanged(window->controlid(), schedule_);
    return true;
  }
  // Slot 80 is clamped to 72. The clamped value reaches out even when the result is false, which
  // means that nothing moved.
  bool SetFirstSlot(int32_t &out, int32_t slot) override {
    slot = std::clamp(slot, 0, kLastFirstSlot);
    out = slot;
    if (slot == firstSlot_)
      return false;
    firstSlot_ = slot;
    return true;
  }
  bool SetZoom(double &out, double factor) override {
    // Zoom counts in whole pixels: with a character width of 7, both 1.2 and 1.25 give 8, so
    // changing between them returns false and leaves out untouched.
    const int32_t pixels = static_cast<int32_t>(charWidth_ * factor);
    if (pixels == pixelsPerSlot_)
      return false;
    zoom_ = factor;
    // SlotAt and DrawScale divide by this, so it must not reach 0.
    pixelsPerSlot_ = std::max(1, pixels);
    out = factor;
    return true;
  }
  void SetEditable(bool editable) override { editable_ = editable; }
  const DaySchedule &Schedule() const override { return schedule_; }
  int32_t FirstSlot() const override { return firstSlot_; }
  int32_t PixelsPerSlot() const override { return pixelsPerSlot_; }
  int32_t XOf(int32_t slot) const override { return (slot - firstSlot_) * pixelsPerSlot_ + originX_; }
  // Rounds to the nearest slot boundary. With 8 pixels a slot, origin 14 and first slot 30, x = 25
  // gives 31 and x = 26 gives 32. The upper limit is inclusive because a run can end at the end of
  // the day.
  int32_t SlotAt(int32_t x) const override {
    return std::clamp((x + pixelsPerSlot_ / 2 - originX_) / pixelsPerSlot_ + firstSlot_, 0,
                      DaySchedule::kSlotsPerDay);
  }
  const QImage &Picture() const override { return back_; }

  // ---- Cctrl ----
  void paint(DrawContext &dc) override { dc.bitblt(0, 0, width_, height_, back_, 0, 0); }
  void enable(bool flag, int32_t /*sx*/) override { window->setEnabled(flag); }
  FormControl *getcontrol(FormControlParent *parent) override {
    // Null when the parent lacks the timeline interface; notifications are then skipped.
    parent_ = dynamic_cast<TimelineCtrlParent *>(parent);
    return this;
  }
  void mouse(int32_t kind, int32_t state, int32_t x, int32_t y, int32_t /*flags*/) override {
    const int32_t slot = SlotAt(x);
    const bool inside = x >= 0 && y >= 0 && x < width_ && y < height_;
    switch (kind) {
    case kMouseLeft:
      if (!editable_)
        break;
      if (state == 1) {
        window->setFocus();
        if (inside) {
          // A drag starts only from a press inside the control, so moving in with the button
          // already down edits nothing.
          dragging_ = true;
          if (schedule_.BeginDrag(slot))
            Report();
        }
      } else if (state == 0) {
        dragging_ = false;
      }
      break;
    case kMouseEnter:
    case kMouseMove:
      if (slot != lastSlot_) {
        // Only one strip is saved, so the old arrow has to go before a new one is drawn.
        EraseArrow();
        if (inside)
          DrawArrow(slot);
        window->update();
      }
      if (editable_ && state == 1 && dragging_ && schedule_.DragTo(slot)) {
        Report();
        // Report has redrawn the image without the arrow, so it is put back here.
        DrawArrow(slot);
      }
      break;
    case kMouseLeave:
      EraseArrow();
      window->update();
      break;
    default: break;
    }
    lastSlot_ = slot;
  }

private:
  void DrawBands(DrawContext &dc) {
    dc.setfont(scaleFont_);
    dc.setbkmode(1); // transparent
    dc.settextcolor(kBandColour);
    for (int n = 1;; ++n) {
      const SlotRange run = schedule_.Run(n);
      // Runs are numbered from 1, and an empty one marks the end of the list.
      if (run.First() == run.Second())
        break;
      const int32_t xs = XOf(run.First()), xe = XOf(run.Second());
      // QRect includes its bottom right point, hence xe - 1: a run from x = 30 to 62 fills 30 to
      // 61.
      dc.fillrect(QRect(QPoint(xs, bandTop_), QPoint(xe - 1, bandBottom_)), kBandColour);
      dc.setpen(kBandColour, 2);
      if (xs >= 0 && xs <= width_) {
        dc.line(xs, bandBottom_, xs, bandBottom_ + shortTick_);
        dc.settextalign(kTaLeft | kTaTop);
        dc.textout(xs, bandBottom_ + shortTick_, TimelineTimeText(run.First(), true, false));
      }
      if (xe >= 0 && xe <= width_) {
        // The start time extends right and the end time left, so on runs under six slots they
        // would overlap; the longer tick drops the end time 15 pixels lower.
        const int32_t length = shortTick_ + (run.Second() - run.First() < 6 ? 15 : 0);
        dc.line(xe, bandBottom_, xe, bandBottom_ + length);
        dc.settextalign(kTaRight | kTaTop);
        dc.textout(xe, bandBottom_ + length, TimelineTimeText(run.Second(), true, false));
      }
    }
  }

  void DrawScale(DrawContext &dc) {
    dc.setpen(RGBRef(0, 0, 0), 1);
    dc.settextcolor(RGBRef(0, 0, 0));
    dc.settextalign(kTaBottom | kTaCenter);
    for (int32_t i = 0; i < scaleWidth_ / pixelsPerSlot_; ++i) {
      const int32_t slot = firstSlot_ + i;
      const int32_t x = i * pixelsPerSlot_ + originX_;
      const int32_t length = slot % 4 == 0 ? longTick_ : shortTick_;
      dc.line(x, baseline_ - length, x, baseline_);
      if (slot % 12 == 0)
        dc.textout(x, baseline_ - length, TimelineTimeText(slot, false, true));
      // Without the test on i, a scale starting at slot 0 would stop at once. Starting at 30, it
      // stops at i = 66, slot 96, after drawing that tick and label.
      if (slot % 96 < 4 && i > 10)
        break; // the next midnight ends the scale
      dc.line(x, baseline_, x + pixelsPerSlot_, baseline_);
    }
  }

  void DrawArrow(int32_t slot) {
    const int32_t x = XOf(slot);
    savedX_ = std::max(0, x - 5 * charWidth_);
    // The strip's last row is the arrow's tip, just above the bands, so restoring it removes the
    // whole arrow.
    saved_ = back_.copy(savedX_, 0, 10 * charWidth_, bandTop_);
    DrawContext dc(&back_);
    dc.setbrush(kBandColour);
    dc.setpen(RGBRef(0, 0, 0), 1);
    const int32_t tip = baseline_ - longTick_;
    const QPoint triangle[] = {{x, tip}, {x + charWidth_, tip - lineHeight_}, {x - charWidth_, tip - lineHeight_}};
    dc.polygon(triangle, 3);
    dc.line(x, tip - lineHeight_, x, 0);
    if (label_) {
      label_->setText(QString::fromStdString(TimelineTimeText(slot, true, true)));
      // The label is a sibling of the control, so its position is in the dialog's coordinates:
      // centred on the arrow, just above the control.
      label_->move(window->x() + x - (label_->width() + 1) / 2, window->y() - label_->height() - 1);
      label_->show();
      label_->raise();
    }
  }

  void EraseArrow() {
    if (savedX_ >= 0) {
      DrawContext dc(&back_);
      dc.bitblt(savedX_, 0, saved_.width(), saved_.height(), saved_, 0, 0);
      savedX_ = -1;
    }
    if (label_)
      label_->hide();
  }

  void Report() {
    Redraw();
    if (parent_)
      parent_->ScheduleChanged(window->controlid(), schedule_);
    // Quarter-hour slots become hours: a count of 10 raises 2.5.
    raisedouble(schedule_.OnCount() * 0.25, -1);
  }

  TimelineCtrlParent *parent_ = nullptr;
  int32_t firstSlot_ = 30; // 7:30 am
  double zoom_ = 1.2;
  int32_t charWidth_ = 1, lineHeight_ = 1;
  QFont scaleFont_;
  int32_t width_ = 0, height_ = 0;
  int32_t originX_ = 0, baseline_ = 0, scaleWidth_ = 0, bandBottom_ = 0, bandTop_ = 0;
  int32_t pixelsPerSlot_ = 1, longTick_ = 0, shortTick_ = 0;
  int32_t lastSlot_ = -1;
  DaySchedule schedule_;
  QImage back_;
  QImage saved_;
  int32_t savedX_ = -1;
  bool dragging_ = false;
  QPointer<QLabel> label_;
  // Gates mouse edits only; the arrow still follows the mouse and SetSchedule still works.
  bool editable_ = false;
};

class TimelineCtrlFactory final : public CctrlFactory {
public:
  Cctrl *create(int32_t /*id*/, CctrlWidget *window, intptr_t) override { return new TimelineImpl(window); }
};

} // namespace

std::string TimelineTimeText(int32_t slot, bool minutes, bool ampm) {
  // Adding 96 before the second remainder brings negative slots into 0 to 95 too: -4 becomes 92,
  // which is 11 pm, and 96 becomes midnight.
  const int32_t t = ((slot % 96) + 96) % 96;
  const bool pm = t >= 48;
  int32_t hour = (pm ? t - 48 : t) / 4;
  if (hour == 0)
    hour = 12;
  char text[16];
  std::snprintf(text, sizeof text, "%1d", hour);
  std::string out = text;
  // Quarters are written even without minutes, as the bare hour would be wrong: slot 50 gives
  // 12:30.
  if (minutes || t % 4 != 0) {
    static constexpr const char *kQuarters[] = {":00", ":15", ":30", ":45"};
    out += kQuarters[t % 4];
  }
  if (ampm)
    out += pm ? "pm" : "am";
  return out;
}

void RegisterTimelineCtrlFactory(const int32_t *ids, int32_t count) {
  // Static because the registry is handed its address; one factory serves all ids.
  static TimelineCtrlFactory factory;
  // Each id once, also after the table was cleared.
  const std::vector<int32_t> registered = RegisteredCctrlIds();
  for (int32_t i = 0; i < count; ++i)
    if (std::find(registered.begin(), registered.end(), ids[i]) == registered.end())
      RegisterCctrlFactory(&factory, ids[i]);
}
