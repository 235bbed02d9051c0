// FrmFrameType: the wrapper of a gray-frame static. With a FrameItemDef it
// hosts that dialog resource over its rectangle, just behind it; the hosted
// controls belong to the same form and are found by their ids.
#pragma once

#include "forms/Formintl.h"
#include "forms/FrmItemType.h"

class FrmFrameType : public FrmItemType {
public:
  FrmFrameType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  bool children(std::vector<FormSurface *> &hosted) override;
  FormSurface *hosted() const { return hosted_; }

private:
  QPointer<FormSurface> hosted_;
};
