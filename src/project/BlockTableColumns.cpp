/*
 * Converts between a function block and the texts of its CSV row. On export, BlockTableRow walks
 * the column numbers in order and joins what BlockTableValue returns for each. On import,
 * FindBlockTableColumn turns a header name into a column number and SetBlockTableValue applies one
 * field's text to the block. Both directions switch on the same column numbers and share the scale
 * and decimal-step helpers. Nothing is kept between calls: the data lives in the block, and edits
 * are announced through the device's Changed.
 */
#include "project/BlockTableColumns.h"

#include "base/NumberText.h"
#include "blocks/FncBlkDef.h"
#include "project/DeviceDef.h"
#include "project/DeviceModels.h"

#include <cctype>
#include <charconv>
#include <cstring>
#include <limits>
#include <strings.h>

namespace {

// Indexed by BlockTableColumn, so the order must match the enum: entry 5 is DESCRIPTION because
// kColDescription is 5. An entry left out at the end would be a null pointer, which the name
// search and the header cannot take.
constexpr const char *kColumnNames[kBlockTableColumns] = {
    "CONTROLLER_NAME", "COMM_NAME",       "DEVICE_NAME",           "DEVICE_ADDRESS", "BLOCK_NAME",
    "DESCRIPTION",     "BLOCK_TYPE",      "IS_DIGITAL",            "IO_CHANNEL",     "MODBUS_REG",
    "MODBUS_REG_TYPE", "ALLOW_MANUAL_OVERRIDE", "READ_ONLY_COM1", "READ_ONLY_COM2", "ACCEPT_BROADCAST",
    "UNITS",           "DECIMAL_POINT",   "SCALE_LOW",             "SCALE_HIGH",     "USER_REF",
};

// The marker of an unset scale end.
constexpr float kNoScale = -1e37f;

// A number as printf's "%f" (fixed, 6 decimals) or "%.9g" (general, 9
// digits) would write it in the C locale, whatever locale the program runs in.
std::string Printed(std::chars_format format, int precision, double value) {
  char text[400]; // the widest float in fixed notation takes 46
  const auto result = std::to_chars(text, text + sizeof text, value, format, precision);
  // to_chars writes no terminating null, so the length comes from result.ptr.
  return std::string(text, result.ptr);
}
std::string Fixed6(double value) { return Printed(std::chars_format::fixed, 6, value); }

// A scale end as "%f"; a value that six decimals would change (such as
// 1e-7) is written in full instead, so an export read back changes nothing.
std::string ScaleText(float value) {
  std::string text = Fixed6(value);
  double back = 0;
  std::from_chars(text.data(), text.data() + text.size(), back);
  // The comparison is made in float, because 0.1f prints as "0.100000" and equals the original
  // only after narrowing. 1e-7f prints as "0.000000", reads back as 0 and so takes the 9-digit
  // form; nine significant digits are enough to identify any float.
  if (static_cast<float>(back) != value)
    text = Printed(std::chars_format::general, 9, value);
  return text;
}

const char *TrueFalse(uint8_t value) { return value ? "true" : "false"; }

// Type 0 and numbers from kBlkTypeCount on are unknown; BlockTableValue then writes "unknown"
// without asking for a name or a digital flag.
bool IsKnownType(int32_t type) { return type >= 1 && type < kBlkTypeCount; }

// 1 / scale factor of a format index, in single precision.
float DecimalStep(int32_t formatIndex) { return 1.0f / static_cast<float>(ValueFormat::ScaleOf(formatIndex)); }

// The terminal label of an I/O block's channel, "" for every other block.
std::string TerminalLabel(DeviceDef &device, FncBlkDef &block) {
  if (!(block.TypeFlags() & kBlkPhysicalMask))
    return "";
  int kind;
  switch (block.GetType()) {
  // These three input types share label group 0. The groups run 0 to 3 in the order of the cases
  // here.
  case kBlkAI:
  case kBlkCI:
  case kBlkFI:
    kind = 0;
    break;
  case kBlkAO:
    kind = 1;
    break;
  case kBlkDI:
    kind = 2;
    break;
  case kBlkDO:
    kind = 3;
    break;
  default:
    return "";
  }
  // Channel belongs to IOFncBlkDef, so the cast must succeed before it is read. A negative
  // channel, such as -3, has no terminal and gives "".
  auto *io = dynamic_cast<IOFncBlkDef *>(&block);
  if (!io || io->Channel < 0 || io->Channel >= kIOLabelChannels)
    return "";
  // The lookup takes the model number less 3, so model 3 asks for 0. A null result means there is
  // no label.
  const char *label = IOBlockLabel(device.GetModelType() - 3, kind, io->Channel);
  return label ? label : "";
}

// The value of a number text as a float: leading white space skipped, then
// a decimal number. False when the text does not start with one.
bool NumberValue(const char *text, float &out) {
  while (*text && std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  double value = 0;
  const int used = ParseDouble(value, text, 0);
  bool digit = false;
  for (int i = 0; i < used; ++i)
    digit = digit || (text[i] >= '0' && text[i] <= '9');
  // A used part without a digit is no number. On failure out is left unwritten, so callers must
  // test the result before reading it.
  if (!digit)
    return false;
  constexpr double kMax = std::numeric_limits<float>::max();
  // Tested while still a double, because converting an out-of-range value such as 1e300 to float
  // is undefined.
  if (value > kMax || value < -kMax) // no float holds it
    return false;
  out = static_cast<float>(value);
  return true;
}

// Tells a written zero from a text without a number, since BlockTableInt returns 0 for both. "
// +412x" passes, "abc" does not.
bool HasLeadingDigits(const char *text) {
  while (*text && std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  if (*text == '+' || *text == '-')
    ++text;
  return *text >= '0' && *text <= '9';
}

// DESCRIPTION and USER_REF: "BLANK" empties the text.
bool SetText(DeviceDef &device, std::string &field, const char *text, int32_t flags) {
  // The match is case-sensitive: "Blank" is stored as an ordinary text.
  const char *value = std::strcmp(text, "BLANK") == 0 ? "" : text;
  if (field == value)
    return false;
  field = value;
  device.Changed(flags);
  return true;
}

// Any text but "true" in any case means false, so "yes" clears a set flag.
bool SetFlag(DeviceDef &device, uint8_t &field, const char *text) {
  const bool value = strcasecmp(text, "true") == 0;
  if ((field != 0) == value)
    return false;
  field = value ? 1 : 0;
  device.Changed(kChangeBlocks);
  return true;
}

} // namespace

const char *BlockTableColumnName(int column) {
  return column >= 0 && column < kBlockTableColumns ? kColumnNames[column] : "";
}

int FindBlockTableColumn(const char *name) {
  if (!name)
    return -1;
  // The whole name must match and nothing is trimmed: "UNITS " with its trailing space is not
  // found.
  for (int i = 0; i < kBlockTableColumns; ++i)
    if (strcasecmp(name, kColumnNames[i]) == 0)
      return i;
  return -1;
}

std::string BlockTableHeader() {
  std::string header;
  for (int i = 0; i < kBlockTableColumns; ++i) {
    if (i)
      header += ',';
    header += kColumnNames[i];
  }
  return header;
}

std::string CsvQuoted(const std::string &text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    if (c == '"')
      out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// key.device must not be null, as it is dereferenced for every column; a null controller or comm
// name gives an empty quoted text.
std::string BlockTableValue(int column, const BlockTableRowKey &key, FncBlkDef &block) {
  DeviceDef &device = *key.device;
  const ValueFormat &format = block.Format;
  const int32_t type = block.GetType();
  switch (column) {
  case kColControllerName:
    return CsvQuoted(key.controller ? key.controller : "");
  case kColCommName:
    return CsvQuoted(key.comm ? key.comm : "");
  case kColDeviceName:
    return CsvQuoted(device.GetName());
  case kColDeviceAddress:
    return std::to_string(device.GetAddress());
  case kColBlockName:
    return CsvQuoted(block.GetName());
  case kColDescription:
    return CsvQuoted(block.Description);
  case kColBlockType:
    return IsKnownType(type) ? BlkTypeShortName(type) : "unknown";
  case kColIsDigital:
    return IsKnownType(type) ? TrueFalse(block.IsDigital()) : "unknown";
  case kColIOChannel:
    return CsvQuoted(TerminalLabel(device, block));
  case kColModbusReg:
    // Numbers outside 1 to 65536, including 0 and kNoRegister, leave the field empty.
    return block.Register >= 1 && block.Register <= 65536 ? std::to_string(block.Register) : "";
  case kColModbusRegType:
    return block.ValueType == FncBlkDef::kValueInt16     ? "Int16"
           : block.ValueType == FncBlkDef::kValueFloat32 ? "Float32"
                                                         : "";
  case kColAllowManualOverride:
    return TrueFalse(block.ManualOverride);
  case kColReadOnlyCom1:
    return TrueFalse(block.ReadOnly1);
  case kColReadOnlyCom2:
    return TrueFalse(block.ReadOnly2);
  case kColAcceptBroadcast:
    return TrueFalse(block.AcceptBroadcasts);
  case kColUnits:
    return CsvQuoted(format.GetUnits());
  case kColDecimalPoint:
    return Fixed6(DecimalStep(format.GetFormatIndex()));
  case kColScaleLow:
    // Exact equality is meant here: only the marker value itself counts as unset, and it gives an
    // empty field.
    return format.GetMin() == kNoScale ? "" : ScaleText(format.GetMin());
  case kColScaleHigh:
    return format.GetMax() == kNoScale ? "" : ScaleText(format.GetMax());
  case kColUserRef:
    return CsvQuoted(block.SecondText);
  default:
    return "";
  }
}

std::string BlockTableRow(const BlockTableRowKey &key, FncBlkDef &block) {
  std::string row;
  for (int i = 0; i < kBlockTableColumns; ++i) {
    if (i)
      row += ',';
    // Free texts arrive already quoted, so a comma inside one does not split the row; quoting here
    // again would double their quotes.
    row += BlockTableValue(i, key, block);
  }
  return row;
}

bool IsBlockTableSetColumn(int column) {
  return column == kColDescription || (column >= kColModbusReg && column < kBlockTableColumns);
}

int BlockTableInt(const char *text) {
  if (!text)
    return 0;
  while (*text && std::isspace(static_cast<unsigned char>(*text)))
    ++text;
  int value = 0;
  // The result is not looked at: value starts at 0 and stays so when there are no digits.
  ParseInt(value, text, 0, 10);
  return value;
}

// Each case parses the text, compares it with the current value, stores it and only then calls
// Changed, so the device is told after the block holds the new value. True goes with exactly one
// Changed call; false means that neither the block nor the device was touched.
bool SetBlockTableValue(int column, DeviceDef &device, FncBlkDef &block, const char *text) {
  if (!text)
    return false;
  ValueFormat &format = block.Format;
  switch (column) {
  case kColDescription:
    return SetText(device, block.Description, text, kChangeBlocks);
  case kColModbusReg: {
    int value = 0;
    // BLANK stores 0, which the export writes as an empty field.
    if (std::strcmp(text, "BLANK") != 0) {
      if (!HasLeadingDigits(text)) // not a number: the register stays
        return false;
      value = BlockTableInt(text);
    }
    if (block.Register == value)
      return false;
    block.Register = value;
    // The register of a kBlkSNP block is reported as a block change, that of other types as
    // another device change.
    device.Changed(block.GetType() == kBlkSNP ? kChangeBlocks : kChangeDeviceOther);
    return true;
  }
  case kColModbusRegType: {
    int32_t value;
    if (strcasecmp(text, "Int16") == 0)
      value = FncBlkDef::kValueInt16;
    else if (strcasecmp(text, "Float32") == 0)
      value = FncBlkDef::kValueFloat32;
    else
      return false;
    if (block.ValueType == value)
      return false;
    block.ValueType = value;
    device.Changed(kChangeBlocks);
    return true;
  }
  case kColAllowManualOverride:
    return SetFlag(device, block.ManualOverride, text);
  case kColReadOnlyCom1:
    return SetFlag(device, block.ReadOnly1, text);
  case kColReadOnlyCom2:
    return SetFlag(device, block.ReadOnly2, text);
  case kColAcceptBroadcast:
    return SetFlag(device, block.AcceptBroadcasts, text);
  case kColUnits: {
    // "BLANK" empties the units and always counts as a change. Any other
    // text is compared as it would be stored (cut to the units' width), so a
    // longer text that is already there reads as no change.
    const bool blank = std::strcmp(text, "BLANK") == 0;
    // One character of kUnitsSize is kept for the terminating null.
    const std::string value = blank ? std::string() : std::string(text).substr(0, ValueFormat::kUnitsSize - 1);
    if (!blank && value == format.GetUnits())
      return false;
    format.SetUnits(value.c_str());
    device.Changed(kChangeBlocks);
    return true;
  }
  case kColDecimalPoint: {
    float value;
    // Steps are compared, not indexes. With index 4 and the text "0.1" the step is already equal,
    // so the index stays 4.
    if (!NumberValue(text, value) || value == DecimalStep(format.GetFormatIndex()))
      return false;
    // Several indexes can share a step and the lowest one wins: "1" selects 0 and "0.001" selects
    // 6. A step that no index has, such as 0.5, changes nothing.
    for (int32_t i = 0; i < ValueFormat::kFormatCount; ++i) {
      if (DecimalStep(i) == value) {
        format.SetFormatIndex(i);
        device.Changed(kChangeBlocks);
        return true;
      }
    }
    return false;
  }
  case kColScaleLow:
  case kColScaleHigh: {
    float value;
    if (!NumberValue(text, value))
      return false;
    const bool low = column == kColScaleLow;
    if ((low ? format.GetMin() : format.GetMax()) == value)
      return false;
    // SetRange takes both ends, so the other one is passed back as it is.
    if (low)
      format.SetRange(value, format.GetMax());
    else
      format.SetRange(format.GetMin(), value);
    device.Changed(kChangeBlocks);
    return true;
  }
  case kColUserRef:
    // The flags are 0, yet a changed reference still makes one Changed call.
    return SetText(device, block.SecondText, text, 0);
  default:
    return false;
  }
}
