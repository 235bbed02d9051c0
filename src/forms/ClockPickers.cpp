/*
 * Connects a calendar and a time control to one SYSTEMTIME, passing values as FILETIME and merging
 * back only the fields the changed control stands for.
 */
#include "forms/ClockPickers.h"

#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmItemType.h"
#include "forms/ScaledFont.h"

#include <QWidget>

void EnlargeClockTimeFont(Form &form, int32_t timeId) {
  if (FrmItemType *picker = form.intl() ? form.intl()->item(timeId) : nullptr)
    if (picker->window)
      picker->window->setFont(CreatePointFont(picker->window.data(), "arial", 20, 0));
}

void ShowClockPickers(Form &form, int32_t calendarId, int32_t timeId, const SYSTEMTIME &clock) {
  FILETIME time = 0;
  // A clock that cannot be converted leaves both controls as they are.
  if (!SystemTimeToFileTime(clock, time))
    return;
  form.setint64(calendarId, static_cast<int64_t>(time));
  form.setint64(timeId, static_cast<int64_t>(time));
}

bool TakePickedClock(int32_t id, const FormValue *value, int32_t calendarId, int32_t timeId, SYSTEMTIME &clock) {
  if (!value || (id != calendarId && id != timeId))
    return false;
  SYSTEMTIME picked;
  // The event still belongs to the pickers, so it counts as handled although the clock keeps its
  // value.
  if (!FileTimeToSystemTime(static_cast<FILETIME>(value->getint64()), picked))
    return true;
  if (id == calendarId) {
    clock.wYear = picked.wYear;
    clock.wMonth = picked.wMonth;
    clock.wDay = picked.wDay;
    // The weekday follows from the date, so it has to change together with it.
    clock.wDayOfWeek = picked.wDayOfWeek;
  } else {
    clock.wHour = picked.wHour;
    clock.wMinute = picked.wMinute;
    clock.wSecond = picked.wSecond;
  }
  return true;
}
