// Test helper: a SYSTEMTIME of calendar fields, the day of the week left 0.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

inline SYSTEMTIME CalendarTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                               int ms = 0) {
  SYSTEMTIME t;
  t.wYear = static_cast<uint16_t>(year);
  t.wMonth = static_cast<uint16_t>(month);
  t.wDay = static_cast<uint16_t>(day);
  t.wHour = static_cast<uint16_t>(hour);
  t.wMinute = static_cast<uint16_t>(minute);
  t.wSecond = static_cast<uint16_t>(second);
  t.wMilliseconds = static_cast<uint16_t>(ms);
  return t;
}
