/*
 * Converts between floating-point values and 16-bit register numbers, and looks up texts for
 * exception and function codes, with a fallback text for codes outside the tables.
 */
#include "base/ModbusValues.h"

#include <cmath>

int ScaleToInt16(float value, float scale) {
  float product = value * scale;
  // A NaN (a formula's 0/0, infinity times 0) has no integer; it reads as 0,
  // as a formula's NaN output does. Infinities saturate below.
  if (std::isnan(product))
    return 0;
  // Adding 0.5 away from zero and then truncating gives 2.5 -> 3 and -2.5 -> -3. The sum is made
  // in double because a float just below 0.5 would round up to 1. Limits are tested before the
  // cast, which is undefined for values an int cannot hold.
  double rounded = product > 0 ? static_cast<double>(product) + 0.5 : static_cast<double>(product) - 0.5;
  if (rounded >= 32767)
    return 32767;
  if (rounded <= -32768)
    return -32768;
  return static_cast<int>(rounded);
}

// The scale comes first here, but second in ScaleToInt16. Raw 25 with scale 10 gives 2.5.
double ScaleFromInt16(float scale, int raw) { return raw / static_cast<double>(scale); }

const char *ModbusExceptionName(int code) {
  static const char *const names[] = {
      "Unknown Exception 00", "ILLEGAL FUNCTION",     "ILLEGAL DATA ADDRESS",     "ILLEGAL DATA VALUE",
      "SLAVE DEVICE FAILURE", "ACKNOWLEDGE",          "SLAVE DEVICE BUSY",        "Unknown Exception 07",
      "MEMORY PARITY ERROR",  "Unknown Exception 09", "GATEWAY PATH UNAVAILABLE", "No Responce",
  };
  if (code < 0 || code >= static_cast<int>(sizeof names / sizeof names[0]))
    return "Unknown Exception code";
  return names[code];
}

const char *ModbusFunctionName(int code) {
  static const char *const names[] = {
      "Undefined Function 00", "READ_COIL",
      "READ_DISCRETE_INPUT",   "READ_HOLDING_REG",
      "READ_INPUT_REG",        "WRITE_SINGLE_COIL",
      "WRITE_SINGLE_REG",      "Undefined Function 07",
      "Undefined Function 08", "Undefined Function 09",
      "Undefined Function 10", "Undefined Function 11",
      "Undefined Function 12", "Undefined Function 13",
      "Undefined Function 14", "Undefined Function 15",
      "WRITE_MULTIPLE_REG",
  };
  // Tested before the range check, since 70 lies beyond the table's last code, 16.
  if (code == 70)
    return "QUILLON_CMD";
  if (code < 0 || code >= static_cast<int>(sizeof names / sizeof names[0]))
    return "Unknown Function code";
  return names[code];
}
