#!/usr/bin/env python3
"""Generates the time-zone table of the shell core from one pinned tz release.

  gen-timezone-table.py [--package TGZ] [--output FILE]

The release is tz 2022a, as the npm package "tzdata" 1.0.30 carries it (the
zones and rules of the database as JSON). Without --package the script fetches
that package with `npm pack`. It writes the zones and rules back as zic
source, compiles them with the system's zic into a temporary folder, and takes
each zone's POSIX TZ string from the last line of its compiled file. The
output is the C++ source of the table (src/shell/shellcore/TimeZoneRules.cpp),
committed as it is: the program never reads a tz database at run time.

The zone set is fixed below, region by region; region Other holds the
database's Etc zones under their short names.
"""

import argparse
import datetime
import json
import os
import subprocess
import sys
import tarfile
import tempfile

PACKAGE = 'tzdata@1.0.30'
RELEASE = '2022a'

ZONES = {
    'Africa': '''Abidjan Accra Addis_Ababa Algiers Asmara Bamako Bangui Banjul Bissau Blantyre Brazzaville
        Bujumbura Cairo Casablanca Ceuta Conakry Dakar Dar_es_Salaam Djibouti Douala El_Aaiun Freetown Gaborone
        Harare Johannesburg Juba Kampala Khartoum Kigali Kinshasa Lagos Libreville Lome Luanda Lubumbashi Lusaka
        Malabo Maputo Maseru Mbabane Mogadishu Monrovia Nairobi Ndjamena Niamey Nouakchott Ouagadougou Porto-Novo
        Sao_Tome Tripoli Tunis Windhoek''',
    'America': '''Adak Anchorage Anguilla Antigua Araguaina Argentina/Buenos_Aires Argentina/Catamarca
        Argentina/Cordoba Argentina/Jujuy Argentina/La_Rioja Argentina/Mendoza Argentina/Rio_Gallegos
        Argentina/Salta Argentina/San_Juan Argentina/San_Luis Argentina/Tucuman Argentina/Ushuaia Aruba Asuncion
        Atikokan Bahia Bahia_Banderas Barbados Belem Belize Blanc-Sablon Boa_Vista Bogota Boise Cambridge_Bay
        Campo_Grande Cancun Caracas Cayenne Cayman Chicago Chihuahua Costa_Rica Creston Cuiaba Curacao
        Danmarkshavn Dawson Dawson_Creek Denver Detroit Dominica Edmonton Eirunepe El_Salvador Fort_Nelson
        Fortaleza Glace_Bay Godthab Goose_Bay Grand_Turk Grenada Guadeloupe Guatemala Guayaquil Guyana Halifax
        Havana Hermosillo Indiana/Indianapolis Indiana/Knox Indiana/Marengo Indiana/Petersburg Indiana/Tell_City
        Indiana/Vevay Indiana/Vincennes Indiana/Winamac Inuvik Iqaluit Jamaica Juneau Kentucky/Louisville
        Kentucky/Monticello Kralendijk La_Paz Lima Los_Angeles Lower_Princes Maceio Managua Manaus Marigot
        Martinique Matamoros Mazatlan Menominee Merida Metlakatla Mexico_City Miquelon Moncton Monterrey
        Montevideo Montreal Montserrat Nassau New_York Nipigon Nome Noronha North_Dakota/Beulah
        North_Dakota/Center North_Dakota/New_Salem Nuuk Ojinaga Panama Pangnirtung Paramaribo Phoenix
        Port-au-Prince Port_of_Spain Porto_Velho Puerto_Rico Punta_Arenas Rainy_River Rankin_Inlet Recife Regina
        Resolute Rio_Branco Santarem Santiago Santo_Domingo Sao_Paulo Scoresbysund Sitka St_Barthelemy St_Johns
        St_Kitts St_Lucia St_Thomas St_Vincent Swift_Current Tegucigalpa Thule Thunder_Bay Tijuana Toronto
        Tortola Vancouver Whitehorse Winnipeg Yakutat Yellowknife''',
    'Antarctica': 'Casey Davis DumontDUrville Macquarie Mawson McMurdo Palmer Rothera Syowa Troll Vostok',
    'Arctic': 'Longyearbyen',
    'Asia': '''Aden Almaty Amman Anadyr Aqtau Aqtobe Ashgabat Atyrau Baghdad Bahrain Baku Bangkok Barnaul Beirut
        Bishkek Brunei Chita Choibalsan Colombo Damascus Dhaka Dili Dubai Dushanbe Famagusta Gaza Hebron
        Ho_Chi_Minh Hong_Kong Hovd Irkutsk Jakarta Jayapura Jerusalem Kabul Kamchatka Karachi Kathmandu Khandyga
        Kolkata Krasnoyarsk Kuala_Lumpur Kuching Kuwait Macau Magadan Makassar Manila Muscat Nicosia Novokuznetsk
        Novosibirsk Omsk Oral Phnom_Penh Pontianak Pyongyang Qatar Qyzylorda Riyadh Sakhalin Samarkand Seoul
        Shanghai Singapore Srednekolymsk Taipei Tashkent Tbilisi Tehran Thimphu Tokyo Tomsk Ulaanbaatar Urumqi
        Ust-Nera Vientiane Vladivostok Yakutsk Yangon Yekaterinburg Yerevan''',
    'Atlantic': 'Azores Bermuda Canary Cape_Verde Faroe Madeira Reykjavik South_Georgia St_Helena Stanley',
    'Australia': '''Adelaide Brisbane Broken_Hill Currie Darwin Eucla Hobart Lindeman Lord_Howe Melbourne Perth
        Sydney''',
    'Europe': '''Amsterdam Andorra Astrakhan Athens Belgrade Berlin Bratislava Brussels Bucharest Budapest
        Busingen Chisinau Copenhagen Dublin Gibraltar Guernsey Helsinki Isle_of_Man Istanbul Jersey Kaliningrad
        Kiev Kirov Lisbon Ljubljana London Luxembourg Madrid Malta Mariehamn Minsk Monaco Moscow Oslo Paris
        Podgorica Prague Riga Rome Samara San_Marino Sarajevo Saratov Simferopol Skopje Sofia Stockholm Tallinn
        Tirane Ulyanovsk Uzhgorod Vaduz Vatican Vienna Vilnius Volgograd Warsaw Zagreb Zaporozhye Zurich''',
    'Indian': 'Antananarivo Chagos Christmas Cocos Comoro Kerguelen Mahe Maldives Mauritius Mayotte Reunion',
    'Other': '''GMT+0 GMT+1 GMT+10 GMT+11 GMT+12 GMT+2 GMT+3 GMT+4 GMT+5 GMT+6 GMT+7 GMT+8 GMT+9 GMT-0 GMT-1
        GMT-10 GMT-11 GMT-12 GMT-13 GMT-14 GMT-2 GMT-3 GMT-4 GMT-5 GMT-6 GMT-7 GMT-8 GMT-9 GMT0 Greenwich
        Universal Zulu''',
    'Pacific': '''Apia Auckland Bougainville Chatham Chuuk Easter Efate Enderbury Fakaofo Fiji Funafuti Galapagos
        Gambier Guadalcanal Guam Honolulu Kiritimati Kosrae Kwajalein Majuro Marquesas Midway Nauru Niue Norfolk
        Noumea Pago_Pago Palau Pitcairn Pohnpei Port_Moresby Rarotonga Saipan Tahiti Tarawa Tongatapu Wake
        Wallis''',
}

MONTHS = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec']


def database_name(region, zone):
    return ('Etc/' if region == 'Other' else region + '/') + zone


def clock(seconds):
    """[-]H:MM:SS of a count of seconds."""
    sign = '-' if seconds < 0 else ''
    seconds = abs(seconds)
    return f'{sign}{seconds // 3600}:{seconds // 60 % 60:02d}:{seconds % 60:02d}'


def minutes(text):
    """A JSON amount in minutes (a decimal text) as whole seconds."""
    return round(float(text) * 60)


def zic_source(data):
    """The zic source of the package's rules, zones and links."""
    lines = []
    for name, rules in sorted(data['rules'].items()):
        for start, end, _, month, day, at, save, letter in (rule[:8] for rule in rules):
            hours, mins, secs, suffix = at
            time = clock(int(hours) * 3600 + int(mins) * 60 + int(secs)) + (suffix or '')
            lines.append(f'Rule {name} {start} {end} - {month} {day} {time} {clock(minutes(save))} {letter}')
    for name, entries in sorted(data['zones'].items()):
        if isinstance(entries, str):
            lines.append(f'Link {entries} {name}')
            continue
        previous = None
        for index, (offset, rules, form, until) in enumerate(entries):
            # Offsets are stored negated (minutes west of Greenwich).
            line = f'{"Zone " + name if index == 0 else ""}\t{clock(-minutes(offset))}\t{rules}\t{form}'
            if until is not None:
                at = datetime.datetime(1970, 1, 1) + datetime.timedelta(milliseconds=int(until))
                # The package turns an end given as a year alone into the
                # year's last day; the end is the year's first moment.
                if (at.month, at.day, at.time()) == (12, 31, datetime.time()):
                    at = at.replace(month=1, day=1)
                # Each end must follow the one before; only the last zone
                # line and its rules make the POSIX string, so a historic
                # end moved by a second changes nothing the table holds.
                if previous is not None and at <= previous:
                    at = previous + datetime.timedelta(seconds=1)
                previous = at
                line += f'\t{at.year} {MONTHS[at.month - 1]} {at.day} {at.hour}:{at.minute:02d}:{at.second:02d}'
            lines.append(line)
    return '\n'.join(lines) + '\n'


def posix_rule(path):
    """The POSIX TZ string of a compiled zone file: its last line."""
    with open(path, 'rb') as f:
        tail = f.read().rstrip(b'\n').rsplit(b'\n', 1)[-1]
    return tail.decode('ascii')


def cpp_text(text):
    return '"' + text.replace('\\', '\\\\').replace('"', '\\"') + '"'


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument('--package', help=f'the packed {PACKAGE} (fetched with npm pack when not given)')
    parser.add_argument('--output', default=os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                                         'src', 'shell', 'shellcore', 'TimeZoneRules.cpp'))
    args = parser.parse_args()

    with tempfile.TemporaryDirectory() as work:
        package = args.package
        if not package:
            name = subprocess.run(['npm', 'pack', PACKAGE, '--silent'], cwd=work, check=True,
                                  capture_output=True, text=True).stdout.strip().splitlines()[-1]
            package = os.path.join(work, name)
        with tarfile.open(package) as tar:
            readme = tar.extractfile('package/README.md').read().decode('utf-8')
            data = json.load(tar.extractfile('package/timezone-data.json'))
        if f'\n{RELEASE}\n' not in readme:
            sys.exit(f'{package}: not tz release {RELEASE}')
        source = os.path.join(work, 'tz.zi')
        with open(source, 'w', encoding='ascii') as f:
            f.write(zic_source(data))
        compiled = os.path.join(work, 'zoneinfo')
        subprocess.run(['zic', '-d', compiled, source], check=True)

        rows = []
        for region, names in ZONES.items():
            for zone in names.split():
                rule = posix_rule(os.path.join(compiled, database_name(region, zone)))
                if not rule or any(c.isspace() for c in rule):
                    sys.exit(f'{region}/{zone}: no usable rule ({rule!r})')
                rows.append((region, zone, rule))

    out = [
        f'// Generated by scripts/gen-timezone-table.py from tz release {RELEASE}; do not edit.',
        '// The POSIX TZ rule of every zone the controllers\' clock settings offer.',
        '#include "shellcore/TimeZoneTable.h"',
        '',
        'const TimeZoneRow kTimeZoneRows[] = {',
    ]
    out += [f'    {{{cpp_text(region)}, {cpp_text(zone)}, {cpp_text(rule)}}},' for region, zone, rule in rows]
    out += ['};', '', 'const size_t kTimeZoneRowCount = sizeof kTimeZoneRows / sizeof kTimeZoneRows[0];', '']
    with open(args.output, 'w', encoding='ascii') as f:
        f.write('\n'.join(out))
    print(f'{len(rows)} zones written to {args.output}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
