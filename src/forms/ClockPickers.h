// ClockPickers: the date and the time control of a clock dialog, both over
// one local clock. Each control takes the clock's fields as a FILETIME; the
// calendar sets the date of the clock, the time control its time of day.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

class Form;
class FormValue;

/// Shows the time of day in the time control in a large (20 point) font.
void EnlargeClockTimeFont(Form &form, int32_t timeId);

/// Shows the clock in both controls; nothing when it is no valid date.
void ShowClockPickers(Form &form, int32_t calendarId, int32_t timeId, const SYSTEMTIME &clock);

/// Takes a value picked in one of the two controls into the clock: the
/// date from the calendar, the time of day from the time control. False
/// when the value is none or comes from another control (then the clock is
/// untouched); a value that is no valid time is passed over.
bool TakePickedClock(int32_t id, const FormValue *value, int32_t calendarId, int32_t timeId, SYSTEMTIME &clock);
