/*
 * Turns button clicks into form actions and chooses the picture the button shows. A click is
 * handed to the owner's command, and notify is what raises Action. The constructor, setnum and
 * enable all end in showimage, which picks one of the two stored pixmaps by the button's enabled
 * state.
 */
#include "forms/FrmPushBtnType.h"

#include "forms/ControlWidgets.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QAbstractButton>

FrmPushBtnType::FrmPushBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                               uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  if (auto *button = dynamic_cast<QAbstractButton *>(window))
    QObject::connect(button, &QAbstractButton::clicked, context(),
                     [this] { this->owner->command(this->id, kBnClicked, this); });
  if (def && def->iskind(kButtonItemDef)) {
    auto *d = static_cast<const ButtonItemDef *>(def);
    image_ = loadimage(d->image);
    if (d->image2)
      disabledImage_ = loadimage(d->image2);
    showimage();
  }
}

QPixmap FrmPushBtnType::loadimage(int32_t imageId) const {
  // An id of 0 or less gives a null pixmap, which showimage takes as no image.
  if (imageId <= 0)
    return QPixmap();
  if (style_ & winstyle::BS_ICON)
    return ResourcePixmap(imageId, ImageResource::kIcon);
  return ResourcePixmap(imageId, ImageResource::kBitmap, (style_ & winstyle::BS_BITMAP) != 0);
}

void FrmPushBtnType::showimage() {
  auto *button = dynamic_cast<QAbstractButton *>(window.data());
  if (!button)
    return;
  const QPixmap &shown = (!button->isEnabled() && !disabledImage_.isNull()) ? disabledImage_ : image_;
  if (shown.isNull()) {
    button->setIcon(QIcon());
    return;
  }
  button->setIcon(QIcon(shown));
  button->setIconSize(shown.size());
  // With either style bit the image replaces the caption; without them the text stays beside the
  // icon.
  if (style_ & (winstyle::BS_ICON | winstyle::BS_BITMAP))
    button->setText(QString());
}

void FrmPushBtnType::notify(int32_t code, int32_t /*argument*/) {
  // A button pressed without taking the focus (the default one, by Enter)
  // acts on what the focused field shows, so that field reports first.
  if (code == kBnClicked && owner->commitfocus())
    owner->form->Action(id);
}

void FrmPushBtnType::setnum(int32_t value, int32_t /*sx*/) {
  image_ = loadimage(value);
  showimage();
}

void FrmPushBtnType::enable(bool flag, int32_t sx) {
  // The base call comes first because showimage reads the enabled state it changes.
  FrmItemType::enable(flag, sx);
  showimage();
}
