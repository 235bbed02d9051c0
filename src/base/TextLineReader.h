// TextLineReader: reads a text file line by line, optionally passing over
// blank and comment lines, for importers of hand-edited tables.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

class TextLineReader {
public:
  /// The longest line kept, in characters (CR and LF not counted).
  static constexpr int kMaxLineLength = 1023;

  /// Nothing is opened yet: the reader is at its end until Open succeeds.
  explicit TextLineReader(const char *path);
  ~TextLineReader();
  TextLineReader(const TextLineReader &) = delete;
  TextLineReader &operator=(const TextLineReader &) = delete;

  /// Opens the file for reading; true at once when it is already open. On
  /// failure the reason is "error opening file".
  bool Open(std::string &reason);

  /// The next line, cut at its first CR or LF. False (with an empty line) at
  /// the end of the file or on a read error, and on every call after that.
  ///
  /// A line longer than kMaxLineLength comes back as its first
  /// kMaxLineLength characters with LineTooLong set; the rest of it is passed
  /// over, so it never comes back as a line of its own. A UTF-8 byte-order
  /// mark at the start of the file is dropped.
  bool ReadLine();
  /// ReadLine, passing over lines that are empty or made only of spaces,
  /// commas, tabs, CR and LF, and lines whose first character is '!' (a line
  /// with separators before its '!' is kept). A line cut for its length is
  /// kept unless it is a comment.
  bool ReadDataLine();

  bool IsEnd() const { return end_; }
  /// The current line.
  const char *Line() const { return line_.c_str(); }
  /// The current line was longer than kMaxLineLength and has been cut.
  bool LineTooLong() const { return tooLong_; }
  /// The number of the current line in the file, counted from 1 (0 before
  /// the first line).
  int32_t LineNumber() const { return lineNumber_; }
  /// Ends the reading (the file stays open): at end, empty line.
  void MarkEnd();

private:
  bool end_ = true;
  std::string path_;
  std::FILE *file_ = nullptr;
  std::string line_;
  bool tooLong_ = false;
  int32_t lineNumber_ = 0;
};
