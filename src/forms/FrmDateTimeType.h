// FrmDateTimeType: the wrapper of date-and-time pickers. A change the user
// makes to the date or time (to the second) raises newvalue(id, the time as a
// FILETIME in an Int64Value, 0); setint64 sets the time and settext the
// display format. The calendar fields travel as they are, without any time
// zone conversion.
#pragma once

#include "forms/FrmItemType.h"

#include <QDateTime>

/// 100-nanosecond intervals since 1 January 1601 of the calendar fields.
int64_t FileTimeOf(const QDate &date, const QTime &time);
/// The calendar fields of a FILETIME; false for a negative one or one past
/// the year 9999.
bool FileTimeFields(int64_t fileTime, QDate &date, QTime &time);
/// A picker format (d, dd, ddd, dddd, M..MMMM, y..yyyy, h, hh, H, HH, m, mm,
/// s, ss, t, tt and 'quoted text') as a Qt display format.
QString PickerFormat(const QString &format);

class FrmDateTimeType : public FrmItemType {
public:
  FrmDateTimeType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style, uint32_t exStyle);

  /// A FILETIME; raises nothing. Values that are no time are ignored.
  void setint64(int64_t value, int32_t sx) override;
  /// The display format; an empty text puts back the control's own.
  void settext(const char *text, int32_t sx) override;

  /// The time kept: the last one reported or set.
  QDateTime kept;

private:
  void changed();
  bool quiet_ = false;
};
