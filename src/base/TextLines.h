// TextLines: a copy of a text cut into lines at line feeds and carriage
// returns; empty lines are skipped.
#pragma once

#include <cstddef>
#include <memory>

class TextLines {
public:
  /// Copies length bytes of text (null counts as empty).
  TextLines(const char *text, size_t length);

  /// The next non-empty line in out (valid while this object lives); false
  /// when no line is left.
  bool NextLine(const char *&out);
  /// Starts again from the first line.
  void Rewind() { position_ = 0; }

private:
  std::unique_ptr<char[]> bytes_;
  size_t size_;
  size_t position_ = 0;
};
