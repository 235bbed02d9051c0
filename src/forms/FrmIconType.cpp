/*
 * Swaps the pixmap of a label for an icon resource chosen by number.
 */
#include "forms/FrmIconType.h"

#include "forms/ControlWidgets.h"

#include <QLabel>

void FrmIconType::setnum(int32_t value, int32_t /*sx*/) {
  auto *label = dynamic_cast<QLabel *>(window.data());
  if (!label || value == shown)
    return;
  // Recorded before the lookup, so a missing icon is not looked up again.
  shown = value;
  QPixmap icon = value > 0 ? ResourcePixmap(value, ImageResource::kIcon) : QPixmap();
  if (icon.isNull())
    label->clear();
  else
    label->setPixmap(icon);
}
