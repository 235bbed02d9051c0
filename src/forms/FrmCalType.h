// FrmCalType: the wrapper of month calendars. The user's choice of another
// day raises newvalue(id, the day at midnight as a FILETIME in an
// Int64Value, 0); setint64 selects a day.
#pragma once

#include "forms/FrmItemType.h"

#include <QDateTime>

class FrmCalType : public FrmItemType {
public:
  FrmCalType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A FILETIME: selects its day; raises nothing.
  void setint64(int64_t value, int32_t sx) override;

  /// The day kept: the last one reported or set.
  QDate kept;

private:
  void changed();
  bool quiet_ = false;
};
