/*
 * Both ways of setting the picture end in one helper that fills the QLabel, and a null pixmap
 * empties it.
 */
#include "forms/FrmBmpType.h"

#include "forms/ControlWidgets.h"

#include <QLabel>

void FrmBmpType::showimage(const QPixmap &image) {
  auto *label = dynamic_cast<QLabel *>(window.data());
  if (!label)
    return;
  if (image.isNull())
    label->clear();
  else
    label->setPixmap(image);
}

void FrmBmpType::setnum(int32_t value, int32_t /*sx*/) {
  showimage(ResourcePixmap(value, ImageResource::kBitmap, true));
}

void FrmBmpType::settext(const char *text, int32_t /*sx*/) {
  QString path = FromText(text);
  path.replace('\\', '/');
  QPixmap image;
  // A failed load leaves the pixmap null, so an unreadable path removes the previous picture.
  if (!path.isEmpty() && image.load(path))
    image = ReplaceGreenPixels(image);
  showimage(image);
}
