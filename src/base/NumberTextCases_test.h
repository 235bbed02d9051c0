// The tables of number texts the program's and the page script's are both
// held to: values, decimals and rooms with the texts they read as, and a
// point's values with the texts of its value format.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

struct NumberTextCase {
  std::string value; // as written: strtod and the script's Number() read it
  int decimals = 0;
  std::optional<size_t> room; // characters; none: any length fits
  std::optional<std::string> text; // none: no value
  std::string line;                // the row, for messages
};

/// The rows of testdata/numbers/fit_number_text.csv; empty when the file
/// cannot be read.
inline std::vector<NumberTextCase> ReadNumberTextCases() {
  std::ifstream file(QUILLON_TESTDATA_DIR "/numbers/fit_number_text.csv");
  std::vector<NumberTextCase> cases;
  std::string line;
  bool header = true;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (header) { // value,decimals,room,text
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string value, decimals, room, text;
    std::getline(fields, value, ',');
    std::getline(fields, decimals, ',');
    std::getline(fields, room, ',');
    std::getline(fields, text);
    NumberTextCase c;
    c.value = value;
    c.decimals = std::atoi(decimals.c_str());
    if (room != "any")
      c.room = static_cast<size_t>(std::strtoul(room.c_str(), nullptr, 10));
    if (text != "(none)")
      c.text = text;
    c.line = line;
    cases.push_back(std::move(c));
  }
  return cases;
}

struct FormatTextCase {
  int32_t format = 0;
  std::string value; // as written: strtof and the script's Math.fround(Number()) read it
  std::optional<std::string> item;  // a value item's text; none: no value
  std::optional<std::string> trend; // a trend read-out's text; none: no value
  std::string line;                 // the row, for messages
};

/// The rows of testdata/numbers/format_value_text.csv; empty when the file
/// cannot be read.
inline std::vector<FormatTextCase> ReadFormatTextCases() {
  std::ifstream file(QUILLON_TESTDATA_DIR "/numbers/format_value_text.csv");
  std::vector<FormatTextCase> cases;
  std::string line;
  bool header = true;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    if (header) { // format,value,item,trend
      header = false;
      continue;
    }
    std::istringstream fields(line);
    std::string format, value, item, trend;
    std::getline(fields, format, ',');
    std::getline(fields, value, ',');
    std::getline(fields, item, ',');
    std::getline(fields, trend);
    FormatTextCase c;
    c.format = std::atoi(format.c_str());
    c.value = value;
    if (item != "(none)")
      c.item = item;
    if (trend != "(none)")
      c.trend = trend;
    c.line = line;
    cases.push_back(std::move(c));
  }
  return cases;
}
