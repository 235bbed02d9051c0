// How the tests of the items that show a value read the text they show.
#pragma once

#include <cmath>
#include <cstdlib>
#include <string>

/// Whether a value's text reads as the value: a row of '#' (marks no one
/// reads as a number), or a number that is the value to the digits it shows,
/// in the fixed or the exponent form (4000000000.0, 4.0e9, 1.0e38).
inline bool ReadsAsValue(const std::string &text, double value) {
  if (text.empty())
    return false;
  if (text.find_first_not_of('#') == std::string::npos)
    return true;
  char *end = nullptr;
  const double read = std::strtod(text.c_str(), &end);
  if (*end)
    return false;
  const size_t e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const size_t point = mantissa.find('.');
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(mantissa.size() - point - 1);
  const int exponent = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  return std::fabs(read - value) <= 0.5 * std::pow(10.0, exponent - decimals) * (1 + 1e-9);
}
