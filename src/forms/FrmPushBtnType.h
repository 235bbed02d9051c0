// FrmPushBtnType: the wrapper of push buttons (every button style that is
// not a check box, radio button or group box).
#pragma once

#include "forms/FrmItemType.h"

#include <QIcon>

class FrmPushBtnType : public FrmItemType {
public:
  FrmPushBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                 uint32_t exStyle);

  /// A click (kBnClicked) raises Action(id).
  void notify(int32_t code, int32_t argument) override;
  /// Shows the image of that resource id (0 removes it).
  void setnum(int32_t value, int32_t sx) override;
  /// Enables or disables; a disabled button shows its disabled image when it has one.
  void enable(bool flag, int32_t sx) override;

private:
  QPixmap loadimage(int32_t id) const;
  void showimage();

  QPixmap image_;
  QPixmap disabledImage_;
};
