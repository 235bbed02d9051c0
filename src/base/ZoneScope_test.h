// Test helper: TZ set for the scope of a test, the old value put back after.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

class ZoneScope {
public:
  explicit ZoneScope(const char *zone) {
    const char *old = std::getenv("TZ");
    hadOld_ = old != nullptr;
    if (old)
      old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (hadOld_)
      setenv("TZ", old_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  ZoneScope(const ZoneScope &) = delete;
  ZoneScope &operator=(const ZoneScope &) = delete;

private:
  bool hadOld_ = false;
  std::string old_;
};

/// A zone (POSIX form, "QNZ-hh:mm") in which the local time of day now is
/// minuteOfDay (0 to 1439), to the minute: for texts of the clock now at a
/// chosen hour.
inline std::string ZoneWhereNowIs(int minuteOfDay) {
  const int utcMinute = static_cast<int>((std::time(nullptr) / 60) % 1440);
  int east = (minuteOfDay - utcMinute) % 1440; // local = UTC + east
  if (east > 720)
    east -= 1440;
  if (east <= -720)
    east += 1440;
  // POSIX counts the hours west of Greenwich.
  const int west = -east;
  char zone[32];
  std::snprintf(zone, sizeof zone, "QNZ%c%02d:%02d", west < 0 ? '-' : '+', std::abs(west) / 60, std::abs(west) % 60);
  return zone;
}
