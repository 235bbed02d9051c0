// The block table of a device as a CSV file, the way a user edits it in
// another program between Device > Export Device Blocks and Device > Import
// Device: its lines, their fields, a block's row and its Modbus register.
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace journey {

inline constexpr int kBlockNameColumn = 4;
inline constexpr int kModbusRegColumn = 9;
/// The fields of one CSV line (a quoted field keeps its quotes).
inline std::vector<std::string> Fields(const std::string &line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (char c : line) {
    if (c == '"')
      quoted = !quoted;
    if (c == ',' && !quoted)
      fields.emplace_back();
    else
      fields.back() += c;
  }
  return fields;
}

inline std::string Joined(const std::vector<std::string> &fields) {
  std::string line;
  for (size_t i = 0; i < fields.size(); ++i)
    line += (i ? "," : "") + fields[i];
  return line;
}

/// The file's lines without their CR LF ends.
inline std::vector<std::string> Lines(const std::string &text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos)
      end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

/// The index of the row whose block is name; -1 when none is.
inline int RowOf(const std::vector<std::string> &lines, const std::string &name) {
  for (size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> f = Fields(lines[i]);
    if (f.size() > kBlockNameColumn && (f[kBlockNameColumn] == name || f[kBlockNameColumn] == '"' + name + '"'))
      return static_cast<int>(i);
  }
  return -1;
}

/// Sets the MODBUS_REG field of the block's row to value; false when no row
/// names the block or the row is too short.
inline bool SetRegister(std::vector<std::string> &lines, const std::string &block, const std::string &value) {
  const int row = RowOf(lines, block);
  if (row < 0)
    return false;
  std::vector<std::string> fields = Fields(lines[static_cast<size_t>(row)]);
  if (fields.size() <= static_cast<size_t>(kModbusRegColumn))
    return false;
  fields[kModbusRegColumn] = value;
  lines[static_cast<size_t>(row)] = Joined(fields);
  return true;
}

/// Writes the lines with CR LF ends, as the other program saves the file.
inline void WriteLines(const std::string &path, const std::vector<std::string> &lines) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  for (const std::string &line : lines)
    out << line << "\r\n";
}

} // namespace journey
