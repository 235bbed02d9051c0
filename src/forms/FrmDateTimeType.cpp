/*
 * Converts between FILETIME counts, Qt dates and picker format strings, and reports the user's
 * edits of a QDateTimeEdit to the form. An edit is cut to whole seconds and compared with the kept
 * value, so only a real difference is raised. The form's own changes run with the quiet flag set.
 * The conversions take date and time as they stand, with no time zone shift.
 */
#include "forms/FrmDateTimeType.h"

#include "forms/FormValue.h"
#include "forms/Formintl.h"

#include <QDateTimeEdit>

namespace {
constexpr int64_t kTicksPerMs = 10000;
constexpr int64_t kMsPerDay = 86400000;
const int64_t kEpochDay = QDate(1601, 1, 1).toJulianDay();

// Drops the milliseconds and rebuilds the value in UTC, so that two values compare by their
// visible fields and local clock changes play no part.
QDateTime Fields(const QDateTime &t) {
  return QDateTime(t.date(), QTime(t.time().hour(), t.time().minute(), t.time().second()), Qt::UTC);
}
} // namespace

// Counts 100-nanosecond ticks from the start of 1601: one second past midnight on 2 January 1601
// is (86400000 + 1000) * 10000 = 864010000000.
int64_t FileTimeOf(const QDate &date, const QTime &time) {
  const int64_t days = date.toJulianDay() - kEpochDay;
  return (days * kMsPerDay + time.msecsSinceStartOfDay()) * kTicksPerMs;
}

// On false, for a negative count or a day after the year 9999, date and time are left untouched.
// Ticks below a millisecond are cut off.
bool FileTimeFields(int64_t fileTime, QDate &date, QTime &time) {
  if (fileTime < 0)
    return false;
  const int64_t ms = fileTime / kTicksPerMs;
  const QDate day = QDate::fromJulianDay(kEpochDay + ms / kMsPerDay);
  if (!day.isValid() || day.year() > 9999)
    return false;
  date = day;
  time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms % kMsPerDay));
  return true;
}

// Rewrites a Windows picker format for Qt, one run of equal characters at a time: "h:mm tt"
// becomes "h:mm AP", and "yyy" becomes "yyyy".
QString PickerFormat(const QString &format) {
  QString out;
  for (qsizetype i = 0; i < format.size();) {
    const QChar c = format[i];
    if (c == '\'') { // quoted text, '' a quote
      // A doubled quote inside quoted text needs no special case: 'o''clock' is copied as two
      // quoted pieces side by side, which Qt reads as one quote between them.
      qsizetype end = format.indexOf('\'', i + 1);
      if (end < 0)
        end = format.size();
      out += format.mid(i, end - i + 1);
      // Quoted text left open runs to the end of the format and gets its closing quote here.
      if (end == format.size())
        out += '\'';
      i = end + 1;
      continue;
    }
    qsizetype run = 1;
    while (i + run < format.size() && format[i + run] == c)
      ++run;
    const QString letters = format.mid(i, run);
    switch (c.unicode()) {
    case 'd':
    case 'M':
    case 'h':
    case 'H':
    case 'm':
    // Longer runs are cut to what Qt knows as one field, so "hhh" becomes "hh" and "ddddd" becomes
    // "dddd".
    case 's': out += letters.left(c == 'd' || c == 'M' ? 4 : 2); break;
    case 'y': out += run <= 2 ? QStringLiteral("yy") : QStringLiteral("yyyy"); break;
    case 't': out += QStringLiteral("AP"); break;
    default:
      if (c.isLetter()) // a letter Qt would read as a field is shown as it is
        out += '\'' + letters + '\'';
      else
        out += letters;
    }
    i += run;
  }
  return out;
}

FrmDateTimeType::FrmDateTimeType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                                 uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  auto *edit = dynamic_cast<QDateTimeEdit *>(window);
  if (!edit)
    return;
  kept = Fields(edit->dateTime());
  QObject::connect(edit, &QDateTimeEdit::dateTimeChanged, context(), [this] {
    if (!quiet_)
      changed();
  });
}

void FrmDateTimeType::changed() {
  auto *edit = dynamic_cast<QDateTimeEdit *>(window.data());
  if (!edit)
    return;
  const QDateTime now = Fields(edit->dateTime());
  // A change in the milliseconds alone ends here unreported.
  if (now == kept)
    return;
  kept = now;
  Int64Value value(FileTimeOf(now.date(), now.time()), kFormValueDateTime);
  owner->form->newvalue(id, &value, 0);
}

void FrmDateTimeType::setint64(int64_t value, int32_t /*sx*/) {
  auto *edit = dynamic_cast<QDateTimeEdit *>(window.data());
  QDate date;
  QTime time;
  if (!edit || !FileTimeFields(value, date, time))
    return;
  quiet_ = true;
  edit->setDateTime(QDateTime(date, time, Qt::UTC));
  quiet_ = false;
  // Read back from the widget, which may have limited the value to its own range; the next edit is
  // compared with what it really holds.
  kept = Fields(edit->dateTime());
}

void FrmDateTimeType::settext(const char *text, int32_t /*sx*/) {
  auto *edit = dynamic_cast<QDateTimeEdit *>(window.data());
  if (!edit)
    return;
  const QString format = FromText(text);
  quiet_ = true;
  // An empty text returns to the format stored in the widget's defaultFormat property, which is
  // used without conversion.
  edit->setDisplayFormat(format.isEmpty() ? edit->property("defaultFormat").toString() : PickerFormat(format));
  quiet_ = false;
}
