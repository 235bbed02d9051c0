/*
 * Builds in-memory bitmaps on top of QImage, prepares a matching bitmap file header for them and
 * saves both to disk. The three factories settle the width in CheckedDibWidth and then construct
 * one class template, instantiated per pixel unit, so a caller receives either a complete section
 * or null. Drawing goes through the context from hdc() into the same memory that pixel, the run
 * searches, fill and write reach through a raw pointer, which depends on rows without padding.
 * Lookups take y from the top and convert it to a row counted from the bottom.
 */
#include "forms/DIBSect.h"

#include "base/FileServices.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {

constexpr uint32_t kDibFileHeaderSize = 14;
constexpr uint32_t kDibInfoHeaderSize = 40;
constexpr uint32_t kDibPaletteEntries = 256;
constexpr int32_t kDibPixelsPerMetre = 3780;

void DibPut16(uint8_t *p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
void DibPut32(uint8_t *p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// Entries 1 to 252 form 42 groups of six hues that darken as i grows. For i = 247, group is 246 /
// 6 = 41, v is 256 - 164 = 92 and 246 % 6 = 0 picks red.
std::array<QRgb, kDibPaletteEntries> MakeDibPalette() {
  std::array<QRgb, kDibPaletteEntries> p{};
  p[0] = qRgb(255, 255, 255);
  for (int i = 1; i <= 252; ++i) {
    const int group = (i - 1) / 6;
    const int v = std::min(255, 256 - 4 * group);
    switch ((i - 1) % 6) {
    case 0: p[static_cast<size_t>(i)] = qRgb(v, 0, 0); break;
    case 1: p[static_cast<size_t>(i)] = qRgb(0, v, 0); break;
    case 2: p[static_cast<size_t>(i)] = qRgb(v, v, 0); break;
    case 3: p[static_cast<size_t>(i)] = qRgb(0, 0, v); break;
    case 4: p[static_cast<size_t>(i)] = qRgb(v, 0, v); break;
    default: p[static_cast<size_t>(i)] = qRgb(0, v, v); break;
    }
  }
  p[253] = qRgb(88, 0, 0);
  p[254] = qRgb(0, 88, 0);
  p[255] = qRgb(0, 0, 0);
  return p;
}

// Built once on first use and kept until the program ends, so the pointers handed to DrawContext
// and to callers of DIBPalette256 stay valid.
const std::array<QRgb, kDibPaletteEntries> &Palette256() {
  static const std::array<QRgb, kDibPaletteEntries> palette = MakeDibPalette();
  return palette;
}

/// The bitmap memory and headers of the three forms; T is the pixel unit.
template <typename T> class DIBSectBase : public DIBSect {
public:
  static constexpr uint32_t kBits = 8 * sizeof(T);
  static constexpr bool kIndexed = sizeof(T) == 1;
  /// The bits of a pixel that hold its value: the 32-bit form's fourth byte
  /// is unused (drawing sets it to 0xFF, fill to its byte).
  static constexpr T kValueMask = sizeof(T) == 4 ? T(0x00FFFFFF) : T(~T(0));
  // The 8-bit form is declared as greyscale so that its bytes can hold palette indices; the image
  // itself gets no colour table, and the palette is passed separately to DrawContext.
  static constexpr QImage::Format kFormat = sizeof(T) == 1   ? QImage::Format_Grayscale8
                                            : sizeof(T) == 2 ? QImage::Format_RGB555
                                                             : QImage::Format_RGB32;

  // Expects a width already rounded to a multiple of 4 and sizes that passed CheckedDibWidth;
  // otherwise the 32-bit size sums below could wrap.
  DIBSectBase(int32_t width, int32_t height)
      : width_(width), height_(height),
        image_(width, height, kFormat) {
    // Leaving here keeps pixels_ null, which valid() reports; header_ and dc_ are null then too,
    // so such an object must not reach a caller. The row length must match exactly because the
    // class indexes the pixels as one unpadded array.
    if (image_.isNull() || image_.bytesPerLine() != static_cast<qsizetype>(static_cast<size_t>(width) * sizeof(T)))
      return;
    const uint32_t headerSize = kDibFileHeaderSize + kDibInfoHeaderSize + (kIndexed ? 4 * kDibPaletteEntries : 0);
    const uint32_t imageSize = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * sizeof(T);
    header_ = std::make_shared<std::vector<uint8_t>>(headerSize, 0);
    uint8_t *h = header_->data();
    DibPut16(h, 0x4D42);
    DibPut32(h + 2, headerSize + imageSize);
    DibPut32(h + 10, headerSize);
    uint8_t *info = h + kDibFileHeaderSize;
    DibPut32(info, kDibInfoHeaderSize);
    DibPut32(info + 4, static_cast<uint32_t>(width));
    DibPut32(info + 8, static_cast<uint32_t>(height));
    DibPut16(info + 12, 1);
    DibPut16(info + 14, kBits);
    DibPut32(info + 20, imageSize);
    DibPut32(info + 24, kDibPixelsPerMetre);
    DibPut32(info + 28, kDibPixelsPerMetre);
    // Palette entries in the file are blue, green, red and a zero byte; entry[3] keeps its initial
    // 0.
    if (kIndexed) {
      uint8_t *entry = info + kDibInfoHeaderSize;
      for (QRgb c : Palette256()) {
        entry[0] = static_cast<uint8_t>(qBlue(c));
        entry[1] = static_cast<uint8_t>(qGreen(c));
        entry[2] = static_cast<uint8_t>(qRed(c));
        entry += 4;
      }
    }
    pixels_ = reinterpret_cast<T *>(image_.bits());
    // QImage leaves new memory uninitialised. The qualified name avoids virtual dispatch while the
    // object is still under construction. Zero is white in the 8-bit form and black in the other
    // two.
    DIBSectBase::fill(0);
    dc_ = std::make_unique<DrawContext>(&image_, kIndexed ? Palette256().data() : nullptr, true, kIndexed);
  }

  bool valid() const { return pixels_ != nullptr; }

  DrawContext &hdc() override { return *dc_; }
  int32_t width() const override { return width_; }
  int32_t height() const override { return height_; }

  uint32_t pixel(int32_t x, int32_t y) const override {
    if (!inside(x, y))
      return 0;
    return at(x, y);
  }

  DIBRun hrun(int32_t x, int32_t y, uint32_t value) const override {
    DIBRun run{x, x, x};
    if (!inside(x, y))
      return run;
    const T *row = pixels_ + static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_);
    // The pixels are masked but value is not, so in the 32-bit form a value with a nonzero fourth
    // byte matches no neighbour.
    const T v = static_cast<T>(value);
    for (int32_t i = x - 1; i >= 0 && (row[i] & kValueMask) == v; --i)
      run.first = i;
    for (int32_t i = x + 1; i < width_ && (row[i] & kValueMask) == v; ++i)
      run.last = i;
    return run;
  }

  DIBRun vrun(int32_t x, int32_t y, uint32_t value) const override {
    DIBRun run{y, y, y};
    if (!inside(x, y))
      return run;
    const T v = static_cast<T>(value);
    for (int32_t i = y - 1; i >= 0 && at(x, i) == v; --i)
      run.first = i;
    for (int32_t i = y + 1; i < height_ && at(x, i) == v; ++i)
      run.last = i;
    return run;
  }

  void fill(uint8_t byte) override {
    // memset, not a loop of pixels: a large picture is written past the
    // caches, twice as fast.
    std::memset(pixels_, byte, static_cast<size_t>(width_) * static_cast<size_t>(height_) * sizeof(T));
  }

  bool write(std::FILE *file) const override {
    if (!file)
      return false;
    const size_t bytes = static_cast<size_t>(width_) * static_cast<size_t>(height_) * sizeof(T);
    return std::fwrite(header_->data(), 1, header_->size(), file) == header_->size() &&
           std::fwrite(pixels_, 1, bytes, file) == bytes;
  }

  const uint8_t *header() const override { return header_->data(); }
  uint32_t headersize() const override { return static_cast<uint32_t>(header_->size()); }
  const uint8_t *bits() const override { return reinterpret_cast<const uint8_t *>(pixels_); }

protected:
  // A negative coordinate turns into a huge unsigned number, so one comparison per axis covers
  // both ends.
  bool inside(int32_t x, int32_t y) const {
    return static_cast<uint32_t>(x) < static_cast<uint32_t>(width_) &&
           static_cast<uint32_t>(y) < static_cast<uint32_t>(height_);
  }
  T at(int32_t x, int32_t y) const {
    return pixels_[static_cast<size_t>(height_ - 1 - y) * static_cast<size_t>(width_) + static_cast<size_t>(x)] &
           kValueMask;
  }

  int32_t width_;
  int32_t height_;
  QImage image_;
  std::shared_ptr<std::vector<uint8_t>> header_;
  T *pixels_ = nullptr;
  // Declared after image_ so that it is destroyed first; it was given a pointer to that image.
  std::unique_ptr<DrawContext> dc_;
};

class DIBSectImpl16M final : public DIBSectBase<uint32_t> {
public:
  using DIBSectBase::DIBSectBase;
  ColorRef colorof(uint32_t value) const override {
    return RGBRef(static_cast<int>((value >> 16) & 0xFF), static_cast<int>((value >> 8) & 0xFF),
                  static_cast<int>(value & 0xFF));
  }
};

class DIBSectImpl64k final : public DIBSectBase<uint16_t> {
public:
  using DIBSectBase::DIBSectBase;
  // Five bits widen to eight by a shift alone, so the full value 31 becomes 248 rather than 255.
  ColorRef colorof(uint32_t value) const override {
    return RGBRef(static_cast<int>((value >> 10) & 0x1F) << 3, static_cast<int>((value >> 5) & 0x1F) << 3,
                  static_cast<int>(value & 0x1F) << 3);
  }
};

class DIBSectImpl256 final : public DIBSectBase<uint8_t> {
public:
  using DIBSectBase::DIBSectBase;
  ColorRef colorof(uint32_t value) const override { return IndexRef(static_cast<int>(value & 0xFF)); }
};

/// The rounded width, or 0 when the size is refused.
int32_t CheckedDibWidth(int32_t width, int32_t height, uint32_t unit, uint32_t headerSize) {
  // The upper bound keeps width + 3 below from overflowing.
  if (width <= 0 || height <= 0 || width > std::numeric_limits<int32_t>::max() - 3)
    return 0;
  const int32_t rounded = (width + 3) & ~3;
  // Computed in 64 bits, where no pair of positive int32_t sizes can wrap. 10 x 3 at one byte
  // gives 12 x 3 + 1078 = 1114. A single row is held to 2^30 bytes as well.
  const uint64_t bytes = static_cast<uint64_t>(rounded) * static_cast<uint64_t>(height) * unit + headerSize;
  if (bytes > std::numeric_limits<uint32_t>::max() || static_cast<uint64_t>(rounded) * unit > (1u << 30))
    return 0;
  return rounded;
}

// unit and headerSize must agree with Impl's pixel type and the header its constructor builds,
// since the size check relies on them.
template <typename Impl> std::unique_ptr<DIBSect> MakeDIBSectOf(int32_t width, int32_t height, uint32_t unit,
                                                              uint32_t headerSize) {
  const int32_t rounded = CheckedDibWidth(width, height, unit, headerSize);
  if (!rounded)
    return nullptr;
  auto dib = std::make_unique<Impl>(rounded, height);
  if (!dib->valid())
    return nullptr;
  return dib;
}

} // namespace

std::unique_ptr<DIBSect> NewDIBSect16M(int32_t width, int32_t height) {
  return MakeDIBSectOf<DIBSectImpl16M>(width, height, 4, kDibFileHeaderSize + kDibInfoHeaderSize);
}

std::unique_ptr<DIBSect> NewDIBSect64k(int32_t width, int32_t height) {
  return MakeDIBSectOf<DIBSectImpl64k>(width, height, 2, kDibFileHeaderSize + kDibInfoHeaderSize);
}

std::unique_ptr<DIBSect> NewDIBSect256(int32_t width, int32_t height) {
  return MakeDIBSectOf<DIBSectImpl256>(width, height, 1, kDibFileHeaderSize + kDibInfoHeaderSize + 4 * kDibPaletteEntries);
}

const QRgb *DIBPalette256() { return Palette256().data(); }

// The first failing step, opening, writing or committing, ends the save with its own message;
// Commit is reached only after header and pixels were written in full.
bool SaveDIBSect(const DIBSect &dib, const char *path, std::string &error) {
  AtomicFile file(path);
  if (!file.File()) {
    error = file.Error();
    return false;
  }
  if (!dib.write(file.File())) {
    error = std::string("Cannot write ") + path;
    return false;
  }
  if (!file.Commit()) {
    error = file.Error();
    return false;
  }
  return true;
}
