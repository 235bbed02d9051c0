// FrmBmpType: the wrapper of bitmap statics. setnum shows a bitmap resource,
// settext a picture file; pure green pixels show as the button face.
#pragma once

#include "forms/FrmItemType.h"

class FrmBmpType : public FrmItemType {
public:
  using FrmItemType::FrmItemType;

  /// Shows the bitmap resource of that id (none when there is no such one).
  void setnum(int32_t value, int32_t sx) override;
  /// Shows the picture file at that path ('\\' taken as '/'); none when it
  /// cannot be read.
  void settext(const char *text, int32_t sx) override;

private:
  void showimage(const QPixmap &image);
};
