// ImageMgr: the program image of an ESP32 controller during its upload. It
// holds the image, splits it into frames of the size the controller accepts
// and sends one frame per call, so the image thread of the run time can
// report progress after every frame and stop between frames.
#pragma once

#include <cstdint>

class BlocksIntf;

class ImageMgr {
public:
  /// The largest image held, plus one.
  static constexpr int32_t kImageCapacity = 0x40000;

  /// 0 empty, 1 loaded, 2 started, 3 writing, 4 completed.
  enum State : int32_t { kEmpty = 0, kLoaded = 1, kStarted = 2, kWriting = 3, kCompleted = 4 };

  virtual ~ImageMgr() = default;
  /// The state in words ("----", "Loaded: size=%d", ...); valid until the
  /// next call.
  virtual const char *StatusText() = 0;
  /// Copies the image (at most 262143 bytes, else false and nothing
  /// changes) and returns to the loaded state from any state.
  virtual bool Load(const uint8_t *data, int32_t length) = 0;
  /// Announces the image to the controller and learns its largest frame.
  /// Only when loaded. An empty image, or a controller accepting frames of
  /// 0 bytes, is refused.
  virtual bool Start(BlocksIntf *blocks, const char **error) = 0;
  /// Sends the next frame; a failed frame changes nothing.
  virtual bool WriteFrame(BlocksIntf *blocks, const char **error) = 0;
  /// Tells the controller the image is whole; only after the last frame.
  virtual bool Complete(BlocksIntf *blocks, const char **error) = 0;
  /// Frames acknowledged, frames of this upload, and whether all are sent.
  virtual void GetProgress(uint32_t &sent, uint32_t &count, bool &done) = 0;
  virtual int32_t GetState() = 0;
  virtual const uint8_t *ImageData() = 0;
  virtual int32_t ImageSize() = 0;
};

ImageMgr *CreateImageMgr();
