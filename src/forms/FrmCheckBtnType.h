// FrmCheckBtnType: the wrapper of check boxes. The wrapper keeps the checked
// state itself; a click toggles it and raises newselect(id, -1, state). With
// a ButtonItemDef an image-style check box shows an image per state.
#pragma once

#include "forms/FrmItemType.h"

#include <QPixmap>

class FrmCheckBtnType : public FrmItemType {
public:
  FrmCheckBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A click (kBnClicked) toggles the state, unless the box is locked.
  void notify(int32_t code, int32_t argument) override;
  /// Checked when value is not 0; raises nothing.
  void setnum(int32_t value, int32_t sx) override;
  /// 0 locks the box (clicks are ignored); a bitmap-style box keeps its
  /// window enabled, any other is disabled as well.
  void enable(bool flag, int32_t sx) override;

  bool checked() const { return checked_; }
  bool locked() const { return locked_; }

private:
  void showstate();

  bool checked_ = false;
  bool locked_ = false;
  QPixmap images_[2]; // unchecked, checked
};

/// The image of a check box or radio button state from a ButtonItemDef:
/// icons for the icon style, bitmaps (green made the button face) for the
/// bitmap style, none for other styles. images[1] is images[0] when the
/// definition gives no second image.
void LoadStateImages(const ItemDef *def, uint32_t style, QPixmap images[2]);
/// Shows the image of the state on the button, when there is one.
void ShowStateImage(QWidget *button, const QPixmap images[2], bool checked, uint32_t style);
