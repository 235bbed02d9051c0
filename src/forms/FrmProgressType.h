// FrmProgressType: the wrapper of progress bars. Its range (and step) come
// from a ProgressItemDef, else 0 to 100 by 10; setdouble sets the position.
#pragma once

#include "forms/FrmItemType.h"

class FrmProgressType : public FrmItemType {
public:
  FrmProgressType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// The position: the value truncated, kept within the range.
  void setdouble(double value, int32_t sx) override;

  int32_t minimum = 0, maximum = 100, step = 10;
};

/// A double truncated toward zero into [low, high]; not a number is low.
int32_t ClampToInt(double value, int32_t low, int32_t high);
