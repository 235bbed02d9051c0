#include "base/TextLineReader.h"

#include "base/FileServices.h"
#include "base/TextHelpers.h"

TextLineReader::TextLineReader(const char *path) : path_(path ? path : "") {}

TextLineReader::~TextLineReader() {
  if (file_)
    std::fclose(file_);
}

bool TextLineReader::Open(std::string &reason) {
  if (file_)
    return true;
  // Binary mode: the line ends (LF or CR LF) are cut off below.
  file_ = OpenFile(path_.c_str(), "rb");
  if (!file_) {
    reason = "error opening file";
    return false;
  }
  end_ = false;
  return true;
}

bool TextLineReader::ReadLine() {
  tooLong_ = false;
  if (end_ || !file_) {
    MarkEnd();
    return false;
  }
  line_.clear();
  bool cut = false; // a CR or LF was met: the rest up to LF is dropped
  bool any = false;
  int c;
  while ((c = std::getc(file_)) != EOF) {
    any = true;
    if (c == '\n')
      break;
    if (cut)
      continue;
    if (c == '\r') {
      cut = true;
      continue;
    }
    if (static_cast<int>(line_.size()) < kMaxLineLength)
      line_.push_back(static_cast<char>(c));
    else
      tooLong_ = true;
  }
  if (!any || std::ferror(file_)) {
    MarkEnd();
    return false;
  }
  // A byte-order mark that editors put before UTF-8 text is no part of the
  // first line.
  if (lineNumber_ == 0 && line_.compare(0, 3, "\xEF\xBB\xBF") == 0)
    line_.erase(0, 3);
  ++lineNumber_;
  return true;
}

bool TextLineReader::ReadDataLine() {
  // A cut line is never passed over as blank: what was cut off may hold data.
  while (ReadLine())
    if (line_[0] != '!' && (tooLong_ || !IsBlankText(line_.c_str())))
      return true;
  return false;
}

void TextLineReader::MarkEnd() {
  end_ = true;
  line_.clear();
  tooLong_ = false;
}
