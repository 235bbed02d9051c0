/*
 * Scales a value to a fraction of the range and gives it to the bar; whole numbers take the same
 * path as doubles.
 */
#include "forms/FrmCustomProgressType.h"

#include "forms/ControlWidgets.h"
#include "forms/ItemDef.h"

FrmCustomProgressType::FrmCustomProgressType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def,
                                             uint32_t style, uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (def && def->iskind(kProgressItemDef)) {
    auto *d = static_cast<const ProgressItemDef *>(def);
    minimum = d->minimum;
    maximum = d->maximum;
  }
}

void FrmCustomProgressType::setdouble(double value, int32_t /*sx*/) {
  // Subtracting as double keeps a range as wide as int32_t from overflowing. With 0 to 100, a
  // value of 25 gives 0.25 and 150 gives 1.5, as nothing is clamped here.
  const double span = static_cast<double>(maximum) - minimum;
  // An empty range: full above it, empty elsewhere.
  const double fraction = span != 0 ? (value - minimum) / span : (value > minimum ? 1 : 0);
  if (auto *bar = dynamic_cast<CustomProgressBar *>(window.data()))
    bar->setfraction(fraction);
}

void FrmCustomProgressType::setnum(int32_t value, int32_t sx) { setdouble(value, sx); }
