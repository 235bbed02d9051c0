// FrmRadioBtnType: the wrapper of radio buttons. Its group is the range of
// ids of a RadioGrpDef that matches it, or the button alone; a click raises
// newselect(id, -1, state) and setnum checks one button of the group.
#pragma once

#include "forms/FrmItemType.h"

#include <QPixmap>

class FrmRadioBtnType : public FrmItemType {
public:
  FrmRadioBtnType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A click (kBnClicked) raises newselect with the button's check state.
  void notify(int32_t code, int32_t argument) override;
  /// Not 0: checks this button and unchecks the others of its group; 0
  /// unchecks it. Raises nothing.
  void setnum(int32_t value, int32_t sx) override;

  bool checked() const;
  int32_t low = 0;  ///< the group's first id
  int32_t high = 0; ///< the group's last id

private:
  void setchecked(bool checked);
  void showstate();

  QPixmap images_[2];
};
