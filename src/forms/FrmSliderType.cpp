/*
 * Turns the moves of a Qt slider or scroll bar into scroll codes and reports positions to the form
 * through newvalue. The action handler stores a code in pending_, and the valueChanged handler
 * takes it and passes it with the position to notify, which decides what report sends. Positions
 * set by the program run under quiet_, so they are not reported.
 */
#include "forms/FrmSliderType.h"

#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmProgressType.h"
#include "forms/ItemDef.h"

#include <QSlider>

namespace {
// Actions without a code give -1, which the valueChanged handler treats as thumb tracking.
int32_t ScrollCodeOf(int action, bool dragging) {
  switch (action) {
  case QAbstractSlider::SliderSingleStepSub: return kSbLineUp;
  case QAbstractSlider::SliderSingleStepAdd: return kSbLineDown;
  case QAbstractSlider::SliderPageStepSub: return kSbPageUp;
  case QAbstractSlider::SliderPageStepAdd: return kSbPageDown;
  case QAbstractSlider::SliderToMinimum: return kSbTop;
  case QAbstractSlider::SliderToMaximum: return kSbBottom;
  case QAbstractSlider::SliderMove: return dragging ? kSbThumbTrack : kSbLineDown; // the wheel steps
  default: return -1;
  }
}
} // namespace

FrmSliderType::FrmSliderType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                             uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  // The kind is checked before the cast; without a slider definition the defaults stand, 0 to 100
  // in steps of 10.
  if (def && def->iskind(kSliderItemDef)) {
    auto *d = static_cast<const SliderItemDef *>(def);
    live = d->flags & SliderItemDef::kLive;
    minimum = d->minimum;
    maximum = d->maximum;
    tickAndPage = d->tickAndPage;
  }
  auto *slider = dynamic_cast<QAbstractSlider *>(window);
  if (!slider)
    return;
  quiet_ = true;
  slider->setRange(minimum, maximum);
  slider->setPageStep(tickAndPage);
  if (auto *s = dynamic_cast<QSlider *>(slider))
    s->setTickInterval(tickAndPage);
  quiet_ = false;
  // The action comes first, then the position it leads to.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, context(),
                   [this, slider](int action) { pending_ = ScrollCodeOf(action, slider->isSliderDown()); });
  QObject::connect(slider, &QAbstractSlider::valueChanged, context(), [this](int position) {
    if (quiet_)
      return;
    const int32_t code = pending_ >= 0 ? pending_ : kSbThumbTrack;
    pending_ = -1;
    notify(code, position);
  });
  QObject::connect(slider, &QAbstractSlider::sliderReleased, context(),
                   [this, slider] { notify(kSbThumbPosition, slider->sliderPosition()); });
}

void FrmSliderType::notify(int32_t code, int32_t argument) {
  auto *slider = dynamic_cast<QAbstractSlider *>(window.data());
  if (!slider)
    return;
  // A drag reports either on each move or once on release, never both, depending on live. The
  // other codes ignore argument and read the slider's value.
  switch (code) {
  case kSbThumbPosition:
    if (!live)
      report(argument);
    break;
  case kSbThumbTrack:
    if (live)
      report(argument);
    break;
  case kSbLineUp:
  case kSbLineDown:
  case kSbPageUp:
  case kSbPageDown:
  case kSbTop:
  case kSbBottom: report(slider->value()); break;
  default: break;
  }
}

void FrmSliderType::report(int32_t position) {
  NumValue value(position);
  owner->form->newvalue(id, &value, -1);
}

void FrmSliderType::setnum(int32_t value, int32_t /*sx*/) {
  if (auto *slider = dynamic_cast<QAbstractSlider *>(window.data())) {
    // setValue emits valueChanged before it returns, so quiet_ must be set around the call.
    quiet_ = true;
    slider->setValue(value);
    quiet_ = false;
  }
}

// Clamped first, since converting a double outside the int32_t range is undefined.
void FrmSliderType::setdouble(double value, int32_t sx) { setnum(ClampToInt(value, INT32_MIN, INT32_MAX), sx); }
