// FrmIconType: the wrapper of icon statics. setnum shows an icon resource;
// asking again for the icon shown already changes nothing.
#pragma once

#include "forms/FrmItemType.h"

class FrmIconType : public FrmItemType {
public:
  using FrmItemType::FrmItemType;

  /// Shows the icon resource of that id (none for 0 or a missing one).
  void setnum(int32_t value, int32_t sx) override;

  /// The icon shown; -1 until the first setnum.
  int32_t shown = -1;
};
