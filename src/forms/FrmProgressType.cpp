/*
 * Puts a double onto a progress bar's integer range, which the constructor sets and setdouble
 * reads back from the bar.
 */
#include "forms/FrmProgressType.h"

#include "forms/ItemDef.h"

#include <QProgressBar>

#include <algorithm>
#include <cmath>

int32_t ClampToInt(double value, int32_t low, int32_t high) {
  // NaN fails every comparison, so it is tested by itself; the limits come before the cast because
  // converting an out-of-range double is undefined.
  if (std::isnan(value) || value <= low)
    return low;
  if (value >= high)
    return high;
  return static_cast<int32_t>(std::trunc(value));
}

FrmProgressType::FrmProgressType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                                 uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (def && def->iskind(kProgressItemDef)) {
    auto *d = static_cast<const ProgressItemDef *>(def);
    minimum = d->minimum;
    maximum = d->maximum;
    step = d->step;
  }
  if (auto *bar = dynamic_cast<QProgressBar *>(window)) {
    // Limits may come reversed: 100 and 0 still give the range 0 to 100.
    bar->setRange(std::min(minimum, maximum), std::max(minimum, maximum));
    bar->setValue(bar->minimum());
  }
}

void FrmProgressType::setdouble(double value, int32_t /*sx*/) {
  if (auto *bar = dynamic_cast<QProgressBar *>(window.data()))
    bar->setValue(ClampToInt(value, bar->minimum(), bar->maximum()));
}
