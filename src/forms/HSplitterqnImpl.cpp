/*
 * Moves its own window while the left button is held. The press stores the pointer's x and the
 * bar's rectangle, each move asks the bound parent before shifting the window, and the release
 * reports the distance from the stored rectangle. These steps share dragging_, which also switches
 * paint() to the hatch.
 */
#include "forms/HSplitterqn.h"

#include "forms/CctrlWidget.h"
#include "forms/DrawContext.h"

#include <QPalette>
#include <QRect>

class HSplitterqnImpl : public HSplitterqn, public Cctrl {
public:
  explicit HSplitterqnImpl(CctrlWidget *w) : Cctrl(w) {
    if (w) {
      width_ = w->width();
      height_ = w->height();
    }
  }

  void touch() override {}

  void attach(Form * /*form*/, intptr_t /*parameter*/) override { setsyscursor(kIdcSizeWE); }

  void do_resize(int32_t w, int32_t h) override {
    width_ = w;
    height_ = h;
  }

  void paint(DrawContext &dc) override {
    const QRect all(0, 0, width_, height_);
    if (dragging_) {
      dc.setbkcolor(kSplitterBack);
      dc.setbkmode(kBkOpaque);
      dc.sethatchbrush(kHsDiagCross, kSplitterHatch);
      dc.fillrect(all);
    } else {
      dc.fillrect(all, RefOfRgb(window ? window->palette().color(QPalette::Button).rgb() : 0xFFF0F0F0));
    }
  }

  void key(int32_t /*virtualKey*/, int32_t /*pressed*/, int32_t /*flags*/) override {}

  void mouse(int32_t kind, int32_t state, int32_t x, int32_t /*y*/, int32_t /*flags*/) override {
    if (!window)
      return;
    if (kind == kMouseLeft && state != 0) {
      dragging_ = true;
      pressX_ = x;
      pressRect_ = window->geometry();
      window->update();
    } else if (kind == kMouseMove && dragging_ && state != 0) {
      // x is relative to the bar, which follows the pointer, so the step is added to the current
      // position: pressed at 3 with the bar at 150, an x of 13 gives 160.
      const int32_t candidate = window->x() + (x - pressX_);
      // Dropped before the parent is asked.
      if (candidate <= 0)
        return;
      if (parent_ && !parent_->SplitterMoving(candidate - pressRect_.left()))
        return;
      move(candidate, window->y());
      window->update();
    } else if (kind == kMouseLeft && state == 0 && dragging_) {
      // A release without a press of this bar before it reports nothing.
      dragging_ = false;
      // Measured from where the bar really stands, so refused moves don't count.
      const int32_t dx = window->x() - pressRect_.left();
      if (parent_)
        parent_->SplitterMoved(dx);
      if (window)
        window->update();
    }
  }

  FormControl *getcontrol(FormControlParent *parent) override {
    // A parent of another type becomes null and replaces the earlier binding.
    parent_ = dynamic_cast<HSplitterqnParent *>(parent);
    return static_cast<HSplitterqn *>(this);
  }

private:
  HSplitterqnParent *parent_ = nullptr;
  int32_t width_ = 0;
  int32_t height_ = 0;
  bool dragging_ = false;
  int32_t pressX_ = 0;
  QRect pressRect_;
};

Cctrl *HSplitterqnFactory::create(int32_t /*id*/, CctrlWidget *window, intptr_t /*createData*/) {
  return new HSplitterqnImpl(window);
}
