// TimeZoneTable: the time zones an ESP32-based controller can be set to, by
// region, each with its POSIX TZ rule (the form a C library's TZ variable
// takes). The clock settings list the regions, then the zones of the chosen
// region, and hand the chosen zone's rule to the controller.
//
// The rules come from one tz release, generated into TimeZoneRules.cpp by
// scripts/gen-timezone-table.py; the host's tz database is never read. A rule
// has up to 44 characters: readers take it as a whole string.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

/// One zone of the generated rows.
struct TimeZoneRow {
  const char *region; ///< "Africa" ... "Pacific"; "Other" for the Etc zones
  const char *zone;   ///< the zone's name without its region ("Argentina/Salta")
  const char *rule;   ///< POSIX TZ rule, no blanks
};

extern const TimeZoneRow kTimeZoneRows[];
extern const size_t kTimeZoneRowCount;

class TimeZoneTable {
public:
  /// Zone name to rule, and region name to zones, both in byte order.
  using ZoneMap = std::map<std::string, std::string, std::less<>>;
  using RegionMap = std::map<std::string, ZoneMap, std::less<>>;

  explicit TimeZoneTable(const TimeZoneRow *rows, size_t count);

  /// Every region in order, each with its zones in order.
  const RegionMap &Regions() const { return regions_; }
  /// The zones of a region; null when there is no region of that name.
  const ZoneMap *FindRegion(std::string_view region) const;
  /// The rule of a zone; null when the region or the zone is not known.
  const std::string *FindRule(std::string_view region, std::string_view zone) const;

private:
  RegionMap regions_;
};

/// The program's table, built from the generated rows on first use.
const TimeZoneTable &theTimeZoneTable();
