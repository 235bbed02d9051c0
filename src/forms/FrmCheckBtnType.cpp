/*
 * Keeps the checked state in the wrapper and makes the Qt button follow it. A click goes from Qt's
 * signal to the owner's command, while notify is the place where the state flips, the button is
 * redrawn and the form is told. The image helpers are free functions that work from a definition
 * and style bits alone.
 */
#include "forms/FrmCheckBtnType.h"

#include "forms/ControlWidgets.h"
#include "forms/Formintl.h"
#include "forms/ItemDef.h"
#include "platform/WindowStyles.h"

#include <QAbstractButton>

using namespace winstyle;

void LoadStateImages(const ItemDef *def, uint32_t style, QPixmap images[2]) {
  images[0] = images[1] = QPixmap();
  if (!def || !def->iskind(kButtonItemDef) || !(style & (BS_ICON | BS_BITMAP)))
    return;
  auto *d = static_cast<const ButtonItemDef *>(def);
  auto load = [style](int32_t imageId) {
    if (imageId <= 0)
      return QPixmap();
    if (style & BS_ICON)
      return ResourcePixmap(imageId, ImageResource::kIcon);
    return ResourcePixmap(imageId, ImageResource::kBitmap, true);
  };
  images[0] = load(d->image);
  // A second image of 0 reuses the first; a negative one loads nothing, so the checked state then
  // has no image.
  images[1] = d->image2 ? load(d->image2) : images[0];
}

void ShowStateImage(QWidget *window, const QPixmap images[2], bool checked, uint32_t style) {
  auto *button = dynamic_cast<QAbstractButton *>(window);
  if (!button || !(style & (BS_ICON | BS_BITMAP)))
    return;
  const QPixmap &shown = images[checked ? 1 : 0];
  if (shown.isNull()) {
    // Returns before the text is cleared, so a button without an image keeps its caption.
    button->setIcon(QIcon());
    return;
  }
  button->setIcon(QIcon(shown));
  button->setIconSize(shown.size());
  button->setText(QString());
}

FrmCheckBtnType::FrmCheckBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                                 uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  auto *button = dynamic_cast<QAbstractButton *>(window);
  if (!button)
    return;
  checked_ = button->isChecked();
  button->setChecked(checked_);
  LoadStateImages(def, style, images_);
  showstate();
  // Qt emits clicked for the user's clicks but not for setChecked, so showstate can correct the
  // button without causing another command.
  QObject::connect(button, &QAbstractButton::clicked, context(),
                   [this] { this->owner->command(this->id, kBnClicked, this); });
}

void FrmCheckBtnType::showstate() {
  if (auto *button = dynamic_cast<QAbstractButton *>(window.data()))
    button->setChecked(checked_);
  ShowStateImage(window, images_, checked_, style_);
}

void FrmCheckBtnType::notify(int32_t code, int32_t /*argument*/) {
  if (code != kBnClicked)
    return;
  if (locked_) {
    // Qt has already toggled the button by the time clicked arrives, so it must be set back to the
    // kept state.
    showstate(); // the click changed nothing
    return;
  }
  checked_ = !checked_;
  showstate();
  owner->form->newselect(id, -1, checked_ ? 1 : 0);
}

void FrmCheckBtnType::setnum(int32_t value, int32_t /*sx*/) {
  checked_ = value != 0;
  showstate();
}

void FrmCheckBtnType::enable(bool flag, int32_t sx) {
  locked_ = !flag;
  // A bitmap-style box is only locked: its window stays enabled and notify turns the clicks away.
  if (!(style_ & BS_BITMAP))
    FrmItemType::enable(flag, sx);
}
