/*
 * Checks the time zone table in two ways. The first tests compare its regions, zone names, order
 * and selected rules with lists written out here, and try unknown names and a small hand-made
 * table. The later ones give the rules to glibc and to the date command and compare the resulting
 * UTC offsets with the host's tz database or with fixed values. Those need tools or data on the
 * host and are skipped when these are absent. Zone lookups go through the shared table, while
 * LocalAt switches the process's TZ setting for each reading.
 */
#include "shellcore/TimeZoneTable.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The zones of each region, in map order.
const std::pair<const char *, const char *> kZoneNames[] = {
    {"Africa", "Abidjan Accra Addis_Ababa Algiers Asmara Bamako Bangui Banjul Bissau Blantyre Brazzaville Bujumbura "
               "Cairo Casablanca Ceuta Conakry Dakar Dar_es_Salaam Djibouti Douala El_Aaiun Freetown Gaborone Harare "
               "Johannesburg Juba Kampala Khartoum Kigali Kinshasa Lagos Libreville Lome Luanda Lubumbashi Lusaka "
               "Malabo Maputo Maseru Mbabane Mogadishu Monrovia Nairobi Ndjamena Niamey Nouakchott Ouagadougou "
               "Porto-Novo Sao_Tome Tripoli Tunis Windhoek"},
    {"America",
     "Adak Anchorage Anguilla Antigua Araguaina Argentina/Buenos_Aires Argentina/Catamarca Argentina/Cordoba "
     "Argentina/Jujuy Argentina/La_Rioja Argentina/Mendoza Argentina/Rio_Gallegos Argentina/Salta Argentina/San_Juan "
     "Argentina/San_Luis Argentina/Tucuman Argentina/Ushuaia Aruba Asuncion Atikokan Bahia Bahia_Banderas Barbados "
     "Belem Belize Blanc-Sablon Boa_Vista Bogota Boise Cambridge_Bay Campo_Grande Cancun Caracas Cayenne Cayman "
     "Chicago Chihuahua Costa_Rica Creston Cuiaba Curacao Danmarkshavn Dawson Dawson_Creek Denver Detroit Dominica "
     "Edmonton Eirunepe El_Salvador Fort_Nelson Fortaleza Glace_Bay Godthab Goose_Bay Grand_Turk Grenada Guadeloupe "
     "Guatemala Guayaquil Guyana Halifax Havana Hermosillo Indiana/Indianapolis Indiana/Knox Indiana/Marengo "
     "Indiana/Petersburg Indiana/Tell_City Indiana/Vevay Indiana/Vincennes Indiana/Winamac Inuvik Iqaluit Jamaica "
     "Juneau Kentucky/Louisville Kentucky/Monticello Kralendijk La_Paz Lima Los_Angeles Lower_Princes Maceio Managua "
     "Manaus Marigot Martinique Matamoros Mazatlan Menominee Merida Metlakatla Mexico_City Miquelon Moncton Monterrey "
     "Montevideo Montreal Montserrat Nassau New_York Nipigon Nome Noronha North_Dakota/Beulah North_Dakota/Center "
     "North_Dakota/New_Salem Nuuk Ojinaga Panama Pangnirtung Paramaribo Phoenix Port-au-Prince Port_of_Spain "
     "Porto_Velho Puerto_Rico Punta_Arenas Rainy_River Rankin_Inlet Recife Regina Resolute Rio_Branco Santarem "
     "Santiago Santo_Domingo Sao_Paulo Scoresbysund Sitka St_Barthelemy St_Johns St_Kitts St_Lucia St_Thomas "
     "St_Vincent Swift_Current Tegucigalpa Thule Thunder_Bay Tijuana Toronto Tortola Vancouver Whitehorse Winnipeg "
     "Yakutat Yellowknife"},
    {"Antarctica", "Casey Davis DumontDUrville Macquarie Mawson McMurdo Palmer Rothera Syowa Troll Vostok"},
    {"Arctic", "Longyearbyen"},
    {"Asia", "Aden Almaty Amman Anadyr Aqtau Aqtobe Ashgabat Atyrau Baghdad Bahrain Baku Bangkok Barnaul Beirut "
             "Bishkek Brunei Chita Choibalsan Colombo Damascus Dhaka Dili Dubai Dushanbe Famagusta Gaza Hebron "
             "Ho_Chi_Minh Hong_Kong Hovd Irkutsk Jakarta Jayapura Jerusalem Kabul Kamchatka Karachi Kathmandu "
             "Khandyga Kolkata Krasnoyarsk Kuala_Lumpur Kuching Kuwait Macau Magadan Makassar Manila Muscat Nicosia "
             "Novokuznetsk Novosibirsk Omsk Oral Phnom_Penh Pontianak Pyongyang Qatar Qyzylorda Riyadh Sakhalin "
             "Samarkand Seoul Shanghai Singapore Srednekolymsk Taipei Tashkent Tbilisi Tehran Thimphu Tokyo Tomsk "
             "Ulaanbaatar Urumqi Ust-Nera Vientiane Vladivostok Yakutsk Yangon Yekaterinburg Yerevan"},
    {"Atlantic", "Azores Bermuda Canary Cape_Verde Faroe Madeira Reykjavik South_Georgia St_Helena Stanley"},
    {"Australia", "Adelaide Brisbane Broken_Hill Currie Darwin Eucla Hobart Lindeman Lord_Howe Melbourne Perth Sydney"},
    {"Europe", "Amsterdam Andorra Astrakhan Athens Belgrade Berlin Bratislava Brussels Bucharest Budapest Busingen "
               "Chisinau Copenhagen Dublin Gibraltar Guernsey Helsinki Isle_of_Man Istanbul Jersey Kaliningrad Kiev "
               "Kirov Lisbon Ljubljana London Luxembourg Madrid Malta Mariehamn Minsk Monaco Moscow Oslo Paris "
               "Podgorica Prague Riga Rome Samara San_Marino Sarajevo Saratov Simferopol Skopje Sofia Stockholm "
               "Tallinn Tirane Ulyanovsk Uzhgorod Vaduz Vatican Vienna Vilnius Volgograd Warsaw Zagreb Zaporozhye "
               "Zurich"},
    {"Indian", "Antananarivo Chagos Christmas Cocos Comoro Kerguelen Mahe Maldives Mauritius Mayotte Reunion"},
    {"Other", "GMT+0 GMT+1 GMT+10 GMT+11 GMT+12 GMT+2 GMT+3 GMT+4 GMT+5 GMT+6 GMT+7 GMT+8 GMT+9 GMT-0 GMT-1 GMT-10 "
              "GMT-11 GMT-12 GMT-13 GMT-14 GMT-2 GMT-3 GMT-4 GMT-5 GMT-6 GMT-7 GMT-8 GMT-9 GMT0 Greenwich Universal "
              "Zulu"},
    {"Pacific", "Apia Auckland Bougainville Chatham Chuuk Easter Efate Enderbury Fakaofo Fiji Funafuti Galapagos "
                "Gambier Guadalcanal Guam Honolulu Kiritimati Kosrae Kwajalein Majuro Marquesas Midway Nauru Niue "
                "Norfolk Noumea Pago_Pago Palau Pitcairn Pohnpei Port_Moresby Rarotonga Saipan Tahiti Tarawa "
                "Tongatapu Wake Wallis"},
};

// Splits at white space, which works because zone names use underscores instead of blanks. Where a
// list runs over several literals, each piece needs a blank at its end, or two names would merge
// into one.
std::vector<std::string> Words(const char *text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

TEST(TimeZoneTableTest, RegionsAndZonesInMapOrder) {
  const TimeZoneTable::RegionMap &regions = theTimeZoneTable().Regions();
  std::vector<std::string> regionNames;
  for (const auto &[region, zones] : regions)
    regionNames.push_back(region);
  EXPECT_EQ(regionNames, (std::vector<std::string>{"Africa", "America", "Antarctica", "Arctic", "Asia", "Atlantic",
                                                   "Australia", "Europe", "Indian", "Other", "Pacific"}));

  // Kept apart from the name lists, so a zone dropped by mistake from both the table and its list
  // still fails the count.
  const std::map<std::string, size_t> counts = {
      {"Africa", 52}, {"America", 149}, {"Antarctica", 11}, {"Arctic", 1}, {"Asia", 82},   {"Atlantic", 10},
      {"Australia", 12}, {"Europe", 60}, {"Indian", 11},    {"Other", 32}, {"Pacific", 38},
  };
  size_t total = 0;
  for (const auto &[region, names] : kZoneNames) {
    const TimeZoneTable::ZoneMap *zones = theTimeZoneTable().FindRegion(region);
    // Stops the test here, since the loop below dereferences the pointer.
    ASSERT_NE(zones, nullptr) << region;
    std::vector<std::string> got;
    for (const auto &[zone, rule] : *zones)
      got.push_back(zone);
    // Compares sequences, not sets, so a wrong order fails as well as a wrong name.
    EXPECT_EQ(got, Words(names)) << region;
    EXPECT_EQ(zones->size(), counts.at(region)) << region;
    total += zones->size();
  }
  EXPECT_EQ(total, 458u);
  // The map drops a repeated zone, so a duplicate row would make the row count larger than the
  // total of 458 zones summed above.
  EXPECT_EQ(kTimeZoneRowCount, 458u); // no zone given twice
}

TEST(TimeZoneTableTest, ZonesAreOrderedByteWise) {
  const TimeZoneTable::ZoneMap &america = *theTimeZoneTable().FindRegion("America");
  // Gives a zone's position in the map. A name that is not found gives the map's size, one past
  // the last position.
  auto at = [&](const char *zone) { return std::distance(america.begin(), america.find(zone)); };
  // In ASCII "-" comes before "_", and "_" before the lower-case letters, which gives
  // Port-au-Prince, Port_of_Spain, Porto_Velho. A locale-aware sort could order them differently.
  EXPECT_LT(at("Port-au-Prince"), at("Port_of_Spain"));
  EXPECT_LT(at("Port_of_Spain"), at("Porto_Velho"));
  EXPECT_EQ(at("Porto_Velho") + 1, at("Puerto_Rico"));
}

TEST(TimeZoneTableTest, TellingRows) {
  // POSIX offsets count westward, so "EET-2" is two hours ahead of UTC and the zone GMT+1 is one
  // hour behind it. Abbreviations with digits or signs stand in angle brackets. Among the samples
  // are change times of 24 hours and more, day-of-year dates and offsets with minutes.
  const char *const rows[][3] = {
      {"Africa", "Abidjan", "GMT0"},
      {"Africa", "Cairo", "EET-2"},
      {"America", "Adak", "HST10HDT,M3.2.0,M11.1.0"},
      {"Antarctica", "Troll", "<+00>0<+02>-2,M3.5.0/1,M10.5.0/3"},
      {"Arctic", "Longyearbyen", "CET-1CEST,M3.5.0,M10.5.0/3"},
      {"Asia", "Amman", "EET-2EEST,M2.5.4/24,M10.5.5/1"},
      {"Asia", "Tehran", "<+0330>-3:30<+0430>,J79/24,J263/24"},
      {"Australia", "Adelaide", "ACST-9:30ACDT,M10.1.0,M4.1.0/3"},
      {"Australia", "Lord_Howe", "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0"},
      {"Other", "GMT-1", "<+01>-1"},
      {"Other", "GMT+1", "<-01>1"},
      {"Other", "Universal", "UTC0"},
      {"Pacific", "Chatham", "<+1245>-12:45<+1345>,M9.5.0/2:45,M4.1.0/3:45"},
      {"Pacific", "Fiji", "<+12>-12<+13>,M11.2.0,M1.2.3/99"},
      {"Pacific", "Saipan", "ChST-10"},
  };
  for (const auto &row : rows) {
    const std::string *rule = theTimeZoneTable().FindRule(row[0], row[1]);
    ASSERT_NE(rule, nullptr) << row[0] << "/" << row[1];
    EXPECT_EQ(*rule, row[2]) << row[0] << "/" << row[1];
  }
}

TEST(TimeZoneTableTest, RulesAreWholeAndAtMost44Characters) {
  // Collects the zones whose rule exceeds 31 characters, so that the exact set is pinned and not
  // just the maximum.
  std::set<std::string> longer;
  size_t longest = 0;
  for (const auto &[region, zones] : theTimeZoneTable().Regions())
    for (const auto &[zone, rule] : zones) {
      EXPECT_FALSE(rule.empty()) << region << "/" << zone;
      // White space inside a rule would point to a damaged row, since the table promises rules
      // without blanks.
      EXPECT_EQ(rule.find_first_of(" \t\r\n"), std::string::npos) << region << "/" << zone;
      // The limit is reached by names such as "North_Dakota/New_Salem", which has exactly 22
      // characters.
      EXPECT_LE(zone.size(), 22u) << region << "/" << zone;
      longest = std::max(longest, rule.size());
      if (rule.size() > 31)
        longer.insert(zone);
    }
  // Chatham's rule is one that reaches this length, as both its offsets and both its change times
  // carry minutes.
  EXPECT_EQ(longest, 44u);
  EXPECT_EQ(longer, (std::set<std::string>{"Godthab", "Nuuk", "Troll", "Tehran", "Lord_Howe", "Chatham"}));
}

TEST(TimeZoneTableTest, UnknownRegionsAndZonesAreNotFound) {
  const TimeZoneTable &table = theTimeZoneTable();
  EXPECT_EQ(table.FindRegion("Nowhere"), nullptr);
  EXPECT_EQ(table.FindRegion("africa"), nullptr); // names are case-sensitive
  EXPECT_EQ(table.FindRegion(""), nullptr);
  EXPECT_EQ(table.FindRule("Nowhere", "Cairo"), nullptr);
  EXPECT_EQ(table.FindRule("Africa", "Paris"), nullptr); // a zone of another region
  EXPECT_EQ(table.FindRule("Africa", "cairo"), nullptr);
  // "Argentina" is just the first part of longer zone names; a lookup needs the whole name, as the
  // last check shows.
  EXPECT_EQ(table.FindRule("America", "Argentina"), nullptr);
  // The region has "Universal" but no zone called "UTC".
  EXPECT_EQ(table.FindRule("Other", "UTC"), nullptr);
  ASSERT_NE(table.FindRule("America", "Argentina/Salta"), nullptr);
}

TEST(TimeZoneTableTest, BuildsFromAnyRows) {
  // The rows are out of order and region B is split around A, so the table has to both sort and
  // group them.
  const TimeZoneRow rows[] = {{"B", "z", "UTC0"}, {"A", "y", "GMT0"}, {"B", "a", "EET-2"}};
  TimeZoneTable table(rows, 3);
  ASSERT_EQ(table.Regions().size(), 2u);
  EXPECT_EQ(table.Regions().begin()->first, "A");
  EXPECT_EQ(table.FindRegion("B")->begin()->first, "a");
  EXPECT_EQ(*table.FindRule("B", "z"), "UTC0");
}

// --- glibc as an independent reader of both forms --------------------------

struct LocalTime {
  // Seconds east of UTC, the opposite sign to a POSIX rule: "EET-2" gives +7200.
  long offset = 0;
  // 1 while daylight saving time is in force, otherwise 0.
  int dst = 0;
  bool operator==(const LocalTime &) const = default;
};

// Reads an instant as local time under the given TZ value, which may be a rule or a database name
// with a leading colon. It changes the environment of the whole process, so it must not run while
// other threads use local time.
LocalTime LocalAt(const std::string &tz, time_t when) {
  ScopedEnv env("TZ", tz);
  // localtime_r is not required to look at TZ again, so the new value has to be loaded explicitly.
  tzset();
  struct tm local {};
  localtime_r(&when, &local);
  // A negative tm_isdst means unknown and counts as no daylight saving time here.
  LocalTime result{local.tm_gmtoff, local.tm_isdst > 0};
  return result;
}

// Words a reading for failure messages: an offset of -32400 with daylight saving time becomes
// "UTC-32400s DST".
std::string Describe(const LocalTime &t) {
  return "UTC" + std::string(t.offset < 0 ? "-" : "+") + std::to_string(std::labs(t.offset)) + "s" +
         (t.dst ? " DST" : "");
}

// Follows TZDIR as glibc does, so the file checks look in the folder glibc reads from. An empty
// TZDIR counts as not set.
const char *ZoneInfoFolder() {
  const char *folder = std::getenv("TZDIR");
  return folder && *folder ? folder : "/usr/share/zoneinfo";
}

// Zones whose pinned rule and the host's tz database disagree at the two
// instants, each with the reason. Keep it short and reviewed: an entry that
// stops disagreeing fails the test.
const std::map<std::string, const char *> kExpectedDisagreements = {
    {"Antarctica/Casey", "later releases record the station's moves between +11 and +08 in 2022"},
    {"Antarctica/Vostok", "later releases put the station on +07 from 1994, not +06"},
};

TEST(TimeZoneTableTest, GlibcReadsOurRulesAsTheHostDatabase) {
  SKIP_WITHOUT_PEER(std::filesystem::exists(std::string(ZoneInfoFolder()) + "/Etc/UTC"), "the tz database (tzdata)");
  // One instant in each half of the year, so a zone with a summer change is normally read both
  // with and without it.
  const time_t instants[] = {1646092800 /* 2022-03-01 */, 1656633600 /* 2022-07-01 */};
  std::set<std::string> disagreeing;
  for (const auto &[region, zones] : theTimeZoneTable().Regions())
    for (const auto &[zone, rule] : zones) {
      // The table's "Other" region is the database's Etc folder: "Other/GMT+1" becomes
      // "Etc/GMT+1".
      const std::string name = (region == "Other" ? "Etc" : region) + "/" + zone;
      bool expected = kExpectedDisagreements.count(name) > 0;
      // glibc falls back to UTC for a name it cannot find, without reporting an error, so a
      // missing file would otherwise look like a wrong rule or even pass for a zone at UTC.
      if (!std::filesystem::exists(std::string(ZoneInfoFolder()) + "/" + name)) {
        ADD_FAILURE() << name << " is not in the host's tz database";
        continue;
      }
      for (time_t when : instants) {
        LocalTime ours = LocalAt(rule, when);
        // The leading colon makes glibc take the text as a file name in the database and not as a
        // rule.
        LocalTime host = LocalAt(":" + name, when);
        if (ours == host)
          continue;
        // Recorded for expected zones too, as the loop at the end needs to know which of them
        // still differ. One differing instant is enough.
        disagreeing.insert(name);
        if (!expected)
          ADD_FAILURE() << name << " at " << when << ": rule \"" << rule << "\" gives " << Describe(ours)
                        << ", the host's database " << Describe(host);
      }
    }
  for (const auto &[name, reason] : kExpectedDisagreements)
    EXPECT_TRUE(disagreeing.count(name)) << name << " now agrees with the host's database (" << reason
                                         << "): remove it from the expected disagreements";
}

TEST(TimeZoneTableTest, DateReadsTheTellingRules) {
  SKIP_WITHOUT_PEER(RunPeer("date -u -d @0 +%z 2>/dev/null").has_value(), "date (coreutils)");
  // The offset is written the way date prints %z, so Lord_Howe's half-hour summer shift shows as
  // "+1030" against "+1100". Fiji's end of summer time, M1.2.3/99, is 99 hours after the start of
  // the second Wednesday in January: from 12 January 2022 that leads to 03:00 on the 16th, between
  // the two instants tried.
  struct Case {
    const char *region, *zone;
    time_t when;
    const char *offset;
  } cases[] = {
      {"Africa", "Cairo", 1656633600, "+0200"},          // no daylight saving time in summer
      {"America", "Adak", 1641038400, "-1000"},          // 2022-01-01
      {"America", "Adak", 1656633600, "-0900"},
      {"Antarctica", "Troll", 1656633600, "+0200"},
      {"Asia", "Amman", 1645660800, "+0200"},            // 2022-02-24 00:00 UTC, before the change at 24:00
      {"Asia", "Amman", 1646092800, "+0300"},
      {"Asia", "Tehran", 1641038400, "+0330"},
      {"Asia", "Tehran", 1656633600, "+0430"},
      {"Australia", "Lord_Howe", 1641038400, "+1100"},
      {"Australia", "Lord_Howe", 1656633600, "+1030"},
      {"Other", "GMT-1", 1656633600, "+0100"},
      {"Other", "GMT+1", 1656633600, "-0100"},
      {"Pacific", "Chatham", 1641038400, "+1345"},
      {"Pacific", "Chatham", 1656633600, "+1245"},
      {"Pacific", "Fiji", 1641340800, "+1300"},          // 2022-01-05: still summer time until Jan 16
      {"Pacific", "Fiji", 1643673600, "+1200"},          // 2022-02-01
  };
  for (const Case &c : cases) {
    const std::string *rule = theTimeZoneTable().FindRule(c.region, c.zone);
    ASSERT_NE(rule, nullptr) << c.zone;
    // The single quotes keep a shell from taking the angle brackets of a rule such as "<+01>-1" as
    // redirections.
    auto out = RunPeer("TZ='" + *rule + "' date -d @" + std::to_string(c.when) + " +%z");
    ASSERT_TRUE(out.has_value()) << c.zone;
    // date ends its output with a line feed, which RunPeer's result still contains.
    EXPECT_EQ(*out, std::string(c.offset) + "\n") << c.region << "/" << c.zone << " at " << c.when;
  }
}

} // namespace
