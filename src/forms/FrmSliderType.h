// FrmSliderType: the wrapper of track bars. Moves by line, page or to an end
// report the new position with newvalue(id, position, -1); the thumb
// reports while it is dragged when the SliderItemDef asks for it (flag 1),
// otherwise once, where it is let go.
#pragma once

#include "forms/FrmItemType.h"

class FrmSliderType : public FrmItemType {
public:
  FrmSliderType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A scroll code (FrmScrollCode) and the thumb's position.
  void notify(int32_t code, int32_t argument) override;
  /// The position; raises nothing.
  void setnum(int32_t value, int32_t sx) override;
  void setdouble(double value, int32_t sx) override;

  bool live = false;
  int32_t minimum = 0, maximum = 100, tickAndPage = 10;

private:
  void report(int32_t position);
  bool quiet_ = false;
  int32_t pending_ = -1; ///< the code of the move under way
};
