// FrmCustomProgressType: the wrapper of the drawn progress bar
// ("customprogress"). setdouble and setnum show the part of the range
// (from a ProgressItemDef, else 0 to 100) the value has reached.
#pragma once

#include "forms/FrmItemType.h"

class FrmCustomProgressType : public FrmItemType {
public:
  FrmCustomProgressType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                        uint32_t exStyle);

  void setdouble(double value, int32_t sx) override;
  void setnum(int32_t value, int32_t sx) override;

  int32_t minimum = 0, maximum = 100;
};
