// DIBSect: off-screen bitmaps that are drawn through a DrawContext and read
// back directly, pixel by pixel, from their own pixel memory: a 32-bit form
// (8 bits each of red, green and blue, the fourth byte unused), a 16-bit
// form (5 bits each) and an 8-bit form with a fixed 256-entry palette. Pick
// buffers draw shapes in colour codes and read the code under the pointer.
// Rows are addressed top-down; the pixel memory and the bitmap file hold
// them bottom-up.
#pragma once

#include "forms/DrawContext.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

/// The run of equal pixels around a point: along a row {x, left, right},
/// along a column {y, top, bottom}.
struct DIBRun {
  int32_t at;
  int32_t first;
  int32_t last;
  bool operator==(const DIBRun &) const = default;
};

class DIBSect {
public:
  virtual ~DIBSect() = default;
  /// The drawing context the bitmap is selected into, kept for its life.
  virtual DrawContext &hdc() = 0;
  /// The colour reference that draws the pixel value.
  virtual ColorRef colorof(uint32_t value) const = 0;
  /// The run of pixels equal to value on row y left and right of column x
  /// (the pixel at x itself is not compared); {x, x, x} outside the bitmap.
  virtual DIBRun hrun(int32_t x, int32_t y, uint32_t value) const = 0;
  /// The same along column x, above and below row y.
  virtual DIBRun vrun(int32_t x, int32_t y, uint32_t value) const = 0;
  virtual int32_t width() const = 0;
  virtual int32_t height() const = 0;
  /// The pixel value; 0 outside the bitmap.
  virtual uint32_t pixel(int32_t x, int32_t y) const = 0;
  /// Sets every byte of the pixel data.
  virtual void fill(uint8_t byte) = 0;
  /// Writes the bitmap file (header block, then the pixel data) at the
  /// file's position; false when not all of it was written.
  virtual bool write(std::FILE *file) const = 0;

  /// The file header, information header and (8-bit form) palette.
  virtual const uint8_t *header() const = 0;
  virtual uint32_t headersize() const = 0;
  /// The pixel memory, bottom row first.
  virtual const uint8_t *bits() const = 0;
};

/// A bitmap of 32-bit pixels whose values are 0xRRGGBB (the fourth byte is
/// not part of a value); width rounded up to a multiple of 4. Null for sizes
/// of no pixels or whose file would not fit 32-bit sizes.
std::unique_ptr<DIBSect> NewDIBSect16M(int32_t width, int32_t height);
/// A bitmap of 16-bit 5-5-5 pixels; width rounded up to a multiple of 4.
/// Null for sizes of no pixels or whose file would not fit 32-bit sizes.
std::unique_ptr<DIBSect> NewDIBSect64k(int32_t width, int32_t height);
/// A bitmap of 8-bit palette pixels (palette DIBPalette256); the same rules.
std::unique_ptr<DIBSect> NewDIBSect256(int32_t width, int32_t height);

/// The fixed palette of the 8-bit form: 0 white; 1-252 six hues (red,
/// green, yellow, blue, magenta, cyan) per group k at intensity
/// min(255, 256 - 4k); 253 and 254 red and green at 88; 255 black.
const QRgb *DIBPalette256();

/// Writes the bitmap to a file through a temporary file and a rename; false
/// with the reason in error.
bool SaveDIBSect(const DIBSect &dib, const char *path, std::string &error);
