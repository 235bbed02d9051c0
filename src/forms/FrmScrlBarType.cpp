/*
 * Translates what the user does to a scroll bar into scroll codes and target positions for the
 * form. Slider actions, thumb releases and wheel turns all pass through notify, which works out
 * the target from the bar's value and calls newvalue. The bar is put back each time and moves only
 * when setnum is called with the position.
 */
#include "forms/FrmScrlBarType.h"

#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"

#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

FrmScrlBarType::FrmScrlBarType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                               uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (def && def->iskind(kScrlBarItemDef)) {
    auto *d = static_cast<const ScrlBarItemDef *>(def);
    maximum = d->maximum;
    page = d->page;
  }
  auto *bar = dynamic_cast<QScrollBar *>(window);
  if (!bar)
    return;
  apply();
  // Without tracking a drag moves only the slider position, so the value still holds the old place
  // when the thumb is released.
  bar->setTracking(false);
  QObject::connect(bar, &QAbstractSlider::actionTriggered, context(), [this, bar](int action) {
    int32_t code;
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub: code = kSbLineUp; break;
    case QAbstractSlider::SliderSingleStepAdd: code = kSbLineDown; break;
    case QAbstractSlider::SliderPageStepSub: code = kSbPageUp; break;
    case QAbstractSlider::SliderPageStepAdd: code = kSbPageDown; break;
    case QAbstractSlider::SliderToMinimum: code = kSbTop; break;
    case QAbstractSlider::SliderToMaximum: code = kSbBottom; break;
    default:
      // The thumb follows a drag; let go, it goes back unless the form moved it.
      if (!bar->isSliderDown())
        bar->setSliderPosition(bar->value());
      return;
    }
    // The bar does not move by itself; the form moves it with setnum.
    bar->setSliderPosition(bar->value());
    notify(code, bar->value());
  });
  QObject::connect(bar, &QAbstractSlider::sliderReleased, context(),
                   [this, bar] { notify(kSbThumbPosition, bar->sliderPosition()); });
}

bool FrmScrlBarType::wndproc(QEvent *event) {
  if (event->type() != QEvent::Wheel)
    return FrmItemType::wndproc(event);
  auto *wheel = static_cast<QWheelEvent *>(event);
  const QPoint delta = wheel->angleDelta();
  // The horizontal delta counts only when there is no vertical one, and the sign alone matters: a
  // large turn is still one line.
  const int amount = delta.y() != 0 ? delta.y() : delta.x();
  if (amount != 0)
    notify(amount > 0 ? kSbLineUp : kSbLineDown, 0);
  return true;
}

void FrmScrlBarType::apply() {
  if (auto *bar = dynamic_cast<QScrollBar *>(window.data())) {
    const QSignalBlocker quiet(bar);
    // The top position is maximum less page: 100 and 10 give 0 to 90, and a page larger than the
    // maximum gives 0 to 0. The subtraction is done in 64 bits so that it cannot overflow.
    bar->setRange(0, static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(maximum) - page, 0, INT32_MAX)));
    bar->setPageStep(std::max(0, page));
  }
}

void FrmScrlBarType::notify(int32_t code, int32_t argument) {
  auto *bar = dynamic_cast<QScrollBar *>(window.data());
  if (!bar)
    return;
  const int64_t now = bar->value();
  int64_t position;
  switch (code) {
  case kSbLineUp: position = now - 1; break;
  case kSbLineDown: position = now + 1; break;
  case kSbPageUp: position = now - page; break;
  case kSbPageDown: position = now + page; break;
  case kSbThumbPosition: position = argument; break;
  case kSbTop: position = 0; break;
  case kSbBottom: position = static_cast<int64_t>(maximum) - page; break;
  default: return;
  }
  // The target is held to the int32_t limits, not to the bar's range: a line up at 0 reports -1.
  NumValue value(static_cast<int32_t>(std::clamp<int64_t>(position, INT32_MIN, INT32_MAX)));
  owner->form->newvalue(id, &value, code);
}

void FrmScrlBarType::setnum(int32_t value, int32_t sx) {
  auto *bar = dynamic_cast<QScrollBar *>(window.data());
  if (!bar)
    return;
  switch (sx) {
  case kIndexLast: {
    const QSignalBlocker quiet(bar);
    bar->setValue(value);
    bar->setSliderPosition(bar->value());
    break;
  }
  case kRange:
    maximum = value;
    apply();
    break;
  case kPage:
    // Integer division drops the fraction: 20 gives 19 and 10 gives 9. The product needs 64 bits
    // for large values.
    page = static_cast<int32_t>(static_cast<int64_t>(value) * 95 / 100);
    apply();
    break;
  default: break;
  }
}
