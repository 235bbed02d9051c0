// FirmwareFile: the application image file read frame by frame.
#include "esp32/FirmwareFile.h"

#include "base/ErrorHandler.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FileCloser {
  void operator()(std::FILE *file) const { std::fclose(file); }
};

// The text of a descriptor field: up to its terminator, at most 31 characters.
std::string DescriptorText(const uint8_t *field) {
  // Only the first 31 bytes are searched, so a text without a terminator there gives exactly 31
  // characters and the read stays inside the field.
  const void *end = std::memchr(field, 0, FirmwareFileMgr::kDescriptorTextMax);
  const size_t length = end ? static_cast<size_t>(static_cast<const uint8_t *>(end) - field)
                            : static_cast<size_t>(FirmwareFileMgr::kDescriptorTextMax);
  return std::string(reinterpret_cast<const char *>(field), length);
}

class FirmwareFile final : public FirmwareFileMgr, public ErrorHandler {
public:
  explicit FirmwareFile(int32_t requested)
      : frameSize_(FirmwareFrameSize(requested)), frameLength_(frameSize_ + 4),
        frame_(static_cast<size_t>(frameLength_), 0) {}

  bool Open(const char *path, const char **error) override {
    const char *name = path ? path : "";
    struct stat info {};
    // A failed stat counts as size 0 and is not reported here; the fopen below decides whether
    // Open fails.
    const int64_t size = ::stat(name, &info) == 0 ? static_cast<int64_t>(info.st_size) : 0;
    // The controller takes 32-bit sizes; a larger file is no image of it.
    const int64_t frames = (size + frameSize_ - 1) / frameSize_;
    // The division above rounds up: 1000000 bytes in frames of 4080 give 246. The cap keeps
    // frameCount_ * frameSize_ within an int32_t; at 4080 bytes it is 526344 frames.
    frameCount_ = static_cast<int32_t>(std::min<int64_t>(frames, INT32_MAX / frameSize_));
    paddedSize_ = frameCount_ * frameSize_;
    fileSize_ = std::min<int64_t>(size, paddedSize_);
    description_[0] = 0;
    // The new file is opened before reset closes the old one. On failure file_ is null, which
    // makes AtEnd true and NextFrame do nothing, whatever the counts above say.
    file_.reset(std::fopen(name, "rb"));
    if (!file_) {
      SetError("Error(%s) opening %s", std::strerror(errno), name);
      if (error)
        *error = ErrorText();
      return false;
    }
    Rewind();
    uint8_t descriptor[kDescriptorSize];
    std::string version, project;
    // The descriptor must be there in full, so a file under 288 bytes (32 + 256) keeps both texts
    // empty. Open still succeeds, with a description such as " Ver  (4080 Bytes)".
    if (std::fseek(file_.get(), kDescriptorOffset, SEEK_SET) == 0 &&
        std::fread(descriptor, 1, sizeof descriptor, file_.get()) == sizeof descriptor) {
      version = DescriptorText(descriptor + (kVersionOffset - kDescriptorOffset));
      project = DescriptorText(descriptor + (kProjectNameOffset - kDescriptorOffset));
    }
    std::snprintf(description_, sizeof description_, "%s Ver %s (%d Bytes)", project.c_str(), version.c_str(),
                  paddedSize_);
    return true;
  }

  int32_t PaddedSize() override { return paddedSize_; }
  const char *Description() override { return description_; }

  void Rewind() override {
    currentFrame_ = 0;
    fileOffset_ = 0;
  }

  void NextFrame() override {
    if (!file_)
      return;
    currentFrame_ += 1;
    for (int i = 0; i < 4; ++i)
      frame_[static_cast<size_t>(i)] = static_cast<uint8_t>(static_cast<uint32_t>(currentFrame_) >> (8 * i));
    uint8_t *data = frame_.data() + 4;
    size_t got = 0;
    // Seeking on each call makes the read independent of where Open left the file position after
    // the descriptor.
    if (std::fseek(file_.get(), static_cast<long>(fileOffset_), SEEK_SET) == 0)
      got = std::fread(data, 1, static_cast<size_t>(frameSize_), file_.get());
    // The buffer is reused, so the bytes after a short read would otherwise still be those of the
    // frame before.
    std::fill(data + got, data + frameSize_, uint8_t{0xFF});
    // Moves on by a whole frame even after a short read, which takes the offset to or past
    // fileSize_ and so lets AtEnd turn true.
    fileOffset_ += frameSize_;
  }

  const uint8_t *FrameRecord() override { return frame_.data(); }
  int32_t FrameLength() override { return frameLength_; }
  int32_t CurrentFrame() override { return currentFrame_; }
  int32_t FrameCount() override { return frameCount_; }
  bool AtEnd() override { return !file_ || fileOffset_ >= fileSize_ || currentFrame_ >= frameCount_; }

private:
  // The order of these three members matters: frameLength_ is initialised from frameSize_, and
  // frame_ from frameLength_.
  const int32_t frameSize_;
  const int32_t frameLength_;
  std::vector<uint8_t> frame_;
  std::unique_ptr<std::FILE, FileCloser> file_;
  int32_t frameCount_ = 0;
  int32_t paddedSize_ = 0;
  int64_t fileSize_ = 0;
  int32_t currentFrame_ = 0;
  int64_t fileOffset_ = 0;
  char description_[kDescriptionSize] = {};
};

} // namespace

int32_t FirmwareFrameSize(int32_t requested) {
  // With 4096 requested, the cut gives 4092 and 4092 / 16 * 16 gives 4080. A request of 40 gives
  // 32, while 15, 0 and negative values give 16.
  const int32_t n = std::min(requested, int32_t{4092});
  return n > 15 ? n / 16 * 16 : 16;
}

FirmwareFileMgr *CreateFirmwareFile(int32_t requested) { return new FirmwareFile(requested); }
