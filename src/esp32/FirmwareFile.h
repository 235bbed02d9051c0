// FirmwareFile: an ESP32 application image file (".bin") read in numbered
// frames for the over-the-air upload. The whole file travels byte for byte;
// only the application's version and project name are read from the
// application descriptor at file offset 32, for display.
#pragma once

#include <cstdint>

class FirmwareFileMgr {
public:
  /// Largest frame data size; a frame record adds its 4-byte number.
  static constexpr int32_t kMaxFrameSize = 4080;
  /// The requested frame size of CreateFirmwareFile().
  static constexpr int32_t kDefaultFrameRequest = 4096;
  /// Where the descriptor and its two texts lie in the file.
  static constexpr int32_t kDescriptorOffset = 32;
  static constexpr int32_t kDescriptorSize = 256;
  static constexpr int32_t kVersionOffset = 48;
  static constexpr int32_t kProjectNameOffset = 80;
  /// Each text shows at most this many characters.
  static constexpr int32_t kDescriptorTextMax = 31;
  static constexpr int32_t kDescriptionSize = 128;

  /// Closes the file.
  virtual ~FirmwareFileMgr() = default;
  /// Opens the file (closing one opened before), counts its frames and reads
  /// its description; then Rewind. False with "Error(%s) opening %s" (the
  /// system's text, the path) in *error when it cannot be opened.
  virtual bool Open(const char *path, const char **error) = 0;
  /// Frame count × frame size: what the controller is told to expect.
  virtual int32_t PaddedSize() = 0;
  /// "<project name> Ver <version> (<padded size> Bytes)".
  virtual const char *Description() = 0;
  /// The next frame is frame 1 again.
  virtual void Rewind() = 0;
  /// Reads the next frame into the frame record (nothing when no file is
  /// open). Bytes of the last frame past the end of the file are 0xFF, the
  /// value of erased flash.
  virtual void NextFrame() = 0;
  /// The frame record: the i32 frame number (little-endian), then the data.
  virtual const uint8_t *FrameRecord() = 0;
  /// Frame size + 4.
  virtual int32_t FrameLength() = 0;
  /// Number of the frame last read, from 1; 0 after Rewind.
  virtual int32_t CurrentFrame() = 0;
  virtual int32_t FrameCount() = 0;
  /// True when no file is open, every byte of it was read, or the last
  /// frame was read.
  virtual bool AtEnd() = 0;
};

/// The frame data size for a requested size: cut to 4092, then rounded down
/// to a multiple of 16 when above 15, else 16.
int32_t FirmwareFrameSize(int32_t requested);

/// A firmware file with frames of FirmwareFrameSize(requested) bytes; the
/// caller owns it.
FirmwareFileMgr *CreateFirmwareFile(int32_t requested = FirmwareFileMgr::kDefaultFrameRequest);
