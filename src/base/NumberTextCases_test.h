// The table of values, decimals and rooms with the texts they read as, which
// the program's number texts and the page script's are both held to.
#pragma once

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
