/*
 * Connects an up-down control with its form. The constructor passes the definition's limits to the
 * control and then subscribes to its value changes, which travel through notify() to the form's
 * newvalue(). Values set by the program come in through setdouble(), which raises quiet_ around
 * the change so that it isn't reported as a user's step.
 */
#include "forms/FrmUpDownType.h"

#include "forms/ControlWidgets.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmProgressType.h"
#include "forms/ItemDef.h"

#include <limits>

FrmUpDownType::FrmUpDownType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                             uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (def && def->iskind(kUpDownItemDef)) {
    auto *d = static_cast<const UpDownItemDef *>(def);
    // The control keeps its limits in 16 bits.
    lower = static_cast<int16_t>(d->lower);
    upper = static_cast<int16_t>(d->upper);
  }
  // For another kind of widget the limits are kept but no signal is connected.
  auto *upDown = dynamic_cast<UpDownControl *>(window);
  if (!upDown)
    return;
  quiet_ = true;
  upDown->setlimits(lower, upper);
  quiet_ = false;
  QObject::connect(upDown, &QAbstractSlider::valueChanged, context(), [this](int position) {
    if (!quiet_)
      notify(kSbThumbPosition, position);
  });
}

void FrmUpDownType::notify(int32_t code, int32_t argument) {
  if (code != kSbThumbPosition)
    return;
  NumValue value(argument);
  owner->form->newvalue(id, &value, -1);
}

void FrmUpDownType::setdouble(double value, int32_t /*sx*/) {
  auto *upDown = dynamic_cast<UpDownControl *>(window.data());
  if (!upDown)
    return;
  const int32_t whole = ClampToInt(value, INT32_MIN, INT32_MAX);
  quiet_ = true;
  // Wraps rather than clamps to 16 bits: 40000 becomes -25536.
  upDown->setValue(static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(whole))));
  quiet_ = false;
}
