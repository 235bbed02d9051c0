// ImageMgrImpl: the program image and its frame bookkeeping.
#include "esp32rt/ImageMgr.h"

#include "base/ErrorHandler.h"
#include "esp32/KelvarIntf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Holds one program image and walks it through an upload: Load, Start, WriteFrame until every
// frame is sent, then Complete. The state guards the order, so a call out of turn is refused
// before the controller is reached. Start fixes the frame size and count from the controller's
// answer, and WriteFrame moves a frame count and a byte offset forward together. State and counts
// change only after the controller has accepted a step, so a failed step can be called again.
class ImageMgrImpl : public ImageMgr, public ErrorHandler {
public:
  // The buffer gets its full size once and is never resized, so the address ImageData gives stays
  // the same across loads.
  ImageMgrImpl() : image_(kImageCapacity) {}

  const char *StatusText() override {
    switch (state_) {
    case kEmpty:
      std::snprintf(statusText_, sizeof statusText_, "----");
      break;
    case kLoaded:
      std::snprintf(statusText_, sizeof statusText_, "Loaded: size=%d", imageSize_);
      break;
    case kStarted:
      std::snprintf(statusText_, sizeof statusText_, "Started: %d frames of %d bytes", static_cast<int>(frameCount_),
                    static_cast<int>(frameSize_));
      break;
    case kWriting:
      std::snprintf(statusText_, sizeof statusText_, "Writing: frame %d of %d", static_cast<int>(framesSent_),
                    static_cast<int>(frameCount_));
      break;
    case kCompleted:
      std::snprintf(statusText_, sizeof statusText_, "Completed");
      break;
    default:
      statusText_[0] = 0;
      break;
    }
    return statusText_;
  }

  bool Load(const uint8_t *data, int32_t length) override {
    // Null data is accepted only with length 0; such an empty image counts as loaded, and Start
    // refuses it.
    if (length < 0 || length >= kImageCapacity || (length > 0 && !data))
      return false;
    if (length > 0)
      std::memcpy(image_.data(), data, static_cast<size_t>(length));
    imageSize_ = length;
    state_ = kLoaded;
    return true;
  }

  bool Start(BlocksIntf *blocks, const char **error) override {
    if (state_ != kLoaded)
      return Fail(error, "project file not loaded");
    if (imageSize_ <= 0)
      return Fail(error, "project image is empty");
    uint32_t largest = 0;
    if (!blocks->ImageStart(static_cast<uint32_t>(imageSize_), largest, error))
      return false;
    if (largest == 0)
      return Fail(error, "controller accepts no image frames");
    maxFrame_ = largest;
    const auto size = static_cast<uint32_t>(imageSize_);
    // A frame is never larger than the image: 2500 bytes with a limit of 4096 make one frame of
    // 2500.
    frameSize_ = maxFrame_ < size ? maxFrame_ : size;
    // Rounds up so that a partial last frame counts: 2500 bytes in frames of 1024 give (2500 +
    // 1023) / 1024 = 3. The checks above keep frameSize_ from being 0 here.
    frameCount_ = (size + frameSize_ - 1) / frameSize_;
    framesSent_ = 0;
    bytesSent_ = 0;
    state_ = kStarted;
    return true;
  }

  bool WriteFrame(BlocksIntf *blocks, const char **error) override {
    if (state_ != kStarted && state_ != kWriting)
      return Fail(error, "project upload not started");
    if (framesSent_ >= frameCount_)
      return Fail(error, "no more frames to send");
    // The last frame carries what is left: after two frames of 1024 out of 2500 bytes, 452.
    const uint32_t n = std::min(frameSize_, static_cast<uint32_t>(imageSize_) - bytesSent_);
    // Frames are numbered from 0, so the count of frames sent is also the next frame's number.
    if (!blocks->ImageWrite(static_cast<int32_t>(framesSent_), image_.data() + bytesSent_, static_cast<int32_t>(n),
                            error))
      return false;
    bytesSent_ += n;
    ++framesSent_;
    state_ = kWriting;
    return true;
  }

  bool Complete(BlocksIntf *blocks, const char **error) override {
    if (state_ != kWriting || framesSent_ < frameCount_)
      return Fail(error, "project upload not completed");
    if (!blocks->ImageComplete(error))
      return false;
    state_ = kCompleted;
    return true;
  }

  void GetProgress(uint32_t &sent, uint32_t &count, bool &done) override {
    sent = framesSent_;
    count = frameCount_;
    // Means something only once Start has set the count; before the first Start both are 0 and
    // this is true.
    done = framesSent_ >= frameCount_;
  }

  int32_t GetState() override { return state_; }
  const uint8_t *ImageData() override { return image_.data(); }
  int32_t ImageSize() override { return imageSize_; }

private:
  // For this class's own refusals. The caller's pointer refers to text held by this object; when
  // the interface fails instead, its error is passed through untouched.
  bool Fail(const char **error, const char *text) {
    SetError("%s", text);
    if (error)
      *error = ErrorText();
    return false;
  }

  int32_t state_ = kEmpty;
  std::vector<uint8_t> image_;
  int32_t imageSize_ = 0;
  uint32_t maxFrame_ = 0;
  uint32_t frameSize_ = 0;
  uint32_t frameCount_ = 0;
  uint32_t framesSent_ = 0;
  uint32_t bytesSent_ = 0;
  char statusText_[128] = {};
};

} // namespace

ImageMgr *CreateImageMgr() { return new ImageMgrImpl(); }
