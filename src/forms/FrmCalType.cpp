/*
 * Passes day changes between a QCalendarWidget and the form. The kept day decides whether a
 * selection signal is news, and the quiet flag mutes the signal while the form itself sets the
 * day.
 */
#include "forms/FrmCalType.h"

#include "forms/FormValue.h"
#include "forms/Formintl.h"
#include "forms/FrmDateTimeType.h"

#include <QCalendarWidget>

FrmCalType::FrmCalType(Formintl *owner, QWidget *window, int32_t id, const ItemDef *def, uint32_t style,
                       uint32_t exStyle)
    : FrmItemType(owner, window, id, def, style, exStyle) {
  auto *cal = dynamic_cast<QCalendarWidget *>(window);
  if (!cal)
    return;
  kept = cal->selectedDate();
  QObject::connect(cal, &QCalendarWidget::selectionChanged, context(), [this] {
    if (!quiet_)
      changed();
  });
}

void FrmCalType::changed() {
  auto *cal = dynamic_cast<QCalendarWidget *>(window.data());
  if (!cal || cal->selectedDate() == kept)
    return;
  // Stored before the form is called, so a handler already finds the new day in kept.
  kept = cal->selectedDate();
  Int64Value value(FileTimeOf(kept, QTime(0, 0)), kFormValueDateTime);
  owner->form->newvalue(id, &value, 0);
}

void FrmCalType::setint64(int64_t value, int32_t /*sx*/) {
  auto *cal = dynamic_cast<QCalendarWidget *>(window.data());
  QDate date;
  QTime time;
  if (!cal || !FileTimeFields(value, date, time))
    return;
  quiet_ = true;
  cal->setSelectedDate(date);
  quiet_ = false;
  // Read back from the widget, because a calendar with a date range may settle on another day than
  // the one asked for.
  kept = cal->selectedDate();
}
