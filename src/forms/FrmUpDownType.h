// FrmUpDownType: the wrapper of up-down controls. Its limits come from an
// UpDownItemDef (else 0 and 100); every step the user makes reports the new
// position with newvalue(id, position, -1).
#pragma once

#include "forms/FrmItemType.h"

class FrmUpDownType : public FrmItemType {
public:
  FrmUpDownType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// kSbThumbPosition with the position raises newvalue.
  void notify(int32_t code, int32_t argument) override;
  /// The position: the value truncated to a 16-bit integer; raises nothing.
  void setdouble(double value, int32_t sx) override;

  int32_t lower = 0, upper = 100;

private:
  bool quiet_ = false;
};
