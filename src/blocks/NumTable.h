// The lookup tables of the table blocks: NumTable maps a number to a number
// (TBL), TxtTable a number to a text (TXT). Each keeps the user's editable
// text and the parsed entries, sorted by their first column without repeats;
// only the entries are stored, as record 1005.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class pStreamW;
class pStreamReader;

inline constexpr uint32_t kTableRecordType = 1005;
inline constexpr uint32_t kTableRecordVersion = 101;
/// The editable text holds at most this many characters.
inline constexpr size_t kTableTextMax = 8191;

struct NumTablePoint {
  float Input = 0;
  float Output = 0;
};

/// The "Table Points List": lines "Input value,  Output value".
class NumTable {
public:
  std::string Text;
  std::vector<NumTablePoint> Points;

  /// Takes text (cut to 8191 characters) as the table's text and rebuilds
  /// the points from it: one point per line whose first two tokens (split at
  /// spaces and commas) are numbers, sorted by input; a point whose input
  /// equals the one before it is dropped, so the first line wins.
  void Parse(const char *text);
  /// Rebuilds the text from the points, one line "%f,  %f\r\n" each, cut to
  /// 8191 characters; returns it.
  const std::string &ToText();

  /// Record 1005 version 101 nested in the parent: i32 count, then each
  /// point as two floats.
  void Write(pStreamW &parent) const;
  /// Reads the parent's next nested record; the points end where the record
  /// does, whatever count it claims.
  void Read(pStreamReader &parent);
};

/// Reads token (spaces and tabs around it aside) as one decimal number a
/// float holds: digits with an optional sign, point and exponent. Hex,
/// infinities, NaN and a bare exponent are no such numbers.
bool ReadTableNumber(const char *token, float &value);

struct TxtTableEntry {
  static constexpr int kTextSize = 256;
  float Value = 0;
  char Text[kTextSize] = {};
};

/// The text table: lines "Input value ,  Output Text".
class TxtTable {
public:
  std::string Text;
  std::vector<TxtTableEntry> Entries;

  /// As NumTable::Parse with lines split at commas only: a line whose first
  /// token is a number gives an entry with the second token (cut to 255
  /// characters) as its text.
  void Parse(const char *text);
  /// One line "%f,  %s\r\n" per entry, cut to 8191 characters; returns it.
  const std::string &ToText();
  /// The first line of text (cut to 8191 characters) that Parse would skip
  /// though it is not blank: its value is no decimal number a float holds,
  /// or it has no text. Empty when Parse takes every line that is not blank.
  static std::string UnreadableLine(const char *text);

  /// Record 1005 version 101: i32 count, then each entry as a float and the
  /// 256-byte text buffer.
  void Write(pStreamW &parent) const;
  void Read(pStreamReader &parent);
};
