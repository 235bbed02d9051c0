/*
 * Groups zone rows by region into nested ordered maps and answers lookups with pointers into them,
 * null for an unknown name.
 */
#include "shellcore/TimeZoneTable.h"

TimeZoneTable::TimeZoneTable(const TimeZoneRow *rows, size_t count) {
  // If a region repeats a zone, emplace keeps the first rule.
  for (size_t i = 0; i < count; ++i)
    regions_[rows[i].region].emplace(rows[i].zone, rows[i].rule);
}

const TimeZoneTable::ZoneMap *TimeZoneTable::FindRegion(std::string_view region) const {
  auto found = regions_.find(region);
  return found == regions_.end() ? nullptr : &found->second;
}

const std::string *TimeZoneTable::FindRule(std::string_view region, std::string_view zone) const {
  const ZoneMap *zones = FindRegion(region);
  if (!zones)
    return nullptr;
  auto found = zones->find(zone);
  return found == zones->end() ? nullptr : &found->second;
}

const TimeZoneTable &theTimeZoneTable() {
  static const TimeZoneTable table(kTimeZoneRows, kTimeZoneRowCount);
  return table;
}
