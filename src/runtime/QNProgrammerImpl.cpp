/*
 * Turns a hexadecimal program file, or an image the caller holds, into 64-byte pages and sends
 * them to one device. ReadProgramFile streams the file through ProgramTextDecoder, while
 * SetProgram copies an existing image; both leave the result in image_, which the page and device
 * checks then read. Failures are put into words with SetError and handed out through Failed.
 * CheckDevice and SendPage refuse to talk to the device without a usable image, but SendPage does
 * not require that CheckDevice has run, so that order is up to the caller.
 */
#include "runtime/QNProgrammer.h"

#include "base/ErrorHandler.h"
#include "base/NumberText.h"
#include "base/RefHolder.h"
#include "compiler/HwProgBuf.h"
#include "runtime/DevCommands.h"
#include "project/RTResultCodes.h"
#include "runtime/qnNet.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kMaxUploadBytes = kMaxProgramPages * 64;
/// From this program version on, the image names the firmware it needs.
constexpr int kFirstDeviceVersionImage = 24;

/// A hexadecimal digit's value; any other character counts as 0.
int ProgramDigitValue(int c) { return std::max(0, HexDigitOrNone(static_cast<char>(c))); }

/// Decodes a program file as a stream of characters, line by line.
class ProgramTextDecoder {
public:
  explicit ProgramTextDecoder(int limit) : limit_(limit) {}

  /// False once the bytes exceed the limit.
  bool Feed(const char *chars, size_t count) {
    // Stops at the first byte over the limit; the rest of the chunk is dropped, since the file is
    // refused anyway.
    for (size_t i = 0; i < count && !tooLarge_; ++i)
      FeedChar(static_cast<unsigned char>(chars[i]));
    return !tooLarge_;
  }
  /// Ends the last line (one without a line end).
  void Finish() {
    // A CR as the very last character is still held back here. No LF can follow, so it counts as
    // an ordinary character: "0a0" and a CR give 0A 00.
    if (pendingCR_)
      FeedPlain('\r');
    pendingCR_ = false;
    EndLine(false);
  }
  const std::vector<uint8_t> &Bytes() const { return bytes_; }
  bool TooLarge() const { return tooLarge_; }

private:
  void FeedChar(int c) {
    // CR LF reads as LF, as a text-mode read gives it.
    if (pendingCR_) {
      // Cleared before c is looked at, so that of two CRs before an LF the first is decoded as a
      // character and the second is held back in its turn.
      pendingCR_ = false;
      if (c == '\n') {
        EndLine(true);
        return;
      }
      FeedPlain('\r');
    }
    if (c == '\r')
      pendingCR_ = true;
    else if (c == '\n')
      EndLine(true);
    else
      FeedPlain(c);
  }
  void FeedPlain(int c) {
    // Leading white space is only counted, because the line may yet prove blank and must then add
    // nothing. A counter also keeps a long run of spaces from taking memory.
    if (blank_ && std::isspace(c)) {
      ++leadingSpace_;
      return;
    }
    if (blank_) {
      // The white space before the first digit counts as zeros, as in a line
      // decoded whole.
      blank_ = false;
      // For " 1 2" the one space becomes the high digit 0 and pairs with 1 to give 01; the inner
      // space then pairs with 2 to give 02. The tooLarge_ test ends the loop early when the run is
      // very long.
      for (; leadingSpace_ > 0 && !tooLarge_; --leadingSpace_)
        Digit(0);
    }
    Digit(ProgramDigitValue(c));
  }
  void Digit(int value) {
    if (!haveHigh_) {
      high_ = value;
      haveHigh_ = true;
      return;
    }
    haveHigh_ = false;
    // Tested only once a pair is complete, so exactly limit_ bytes pass and a single digit beyond
    // them does no harm. The flag is never cleared, so a decoder serves one file.
    if (static_cast<int>(bytes_.size()) >= limit_) {
      tooLarge_ = true;
      return;
    }
    bytes_.push_back(static_cast<uint8_t>(high_ << 4 | value));
  }
  // With "0a0" and an LF, the line end acts as a zero digit and completes the byte 00. After
  // "0a0B" it would be a lone high digit, which clearing haveHigh_ discards. At the end of the
  // file there is no such character, so "0a0" gives 0A only.
  void EndLine(bool lineEnd) {
    // The line end is the line's last character; left without a partner it
    // is ignored, as is any odd last digit.
    if (!blank_ && lineEnd)
      Digit(0);
    haveHigh_ = false;
    blank_ = true;
    leadingSpace_ = 0;
  }

  const int limit_;
  std::vector<uint8_t> bytes_;
  bool pendingCR_ = false;
  bool blank_ = true;
  unsigned long long leadingSpace_ = 0;
  bool haveHigh_ = false;
  int high_ = 0;
  bool tooLarge_ = false;
};

class QNProgrammerImpl : public QNProgrammer, private ErrorHandler {
public:
  QNProgrammerImpl(qnNet *transport, int address) : transport_(transport), address_(address) {}

  bool ReadProgramFile(const char *path, const char **error) override;
  bool SetProgram(const HwProgBuf &image) override;
  void SetAddress(int address) override { address_ = address; }
  bool CheckDevice(const char **error) override;
  // Rounds up, so a partly filled last page counts: 130 bytes give 193 / 64 = 3 pages.
  int PageCount() override { return image_ ? (image_->Size() + 63) / 64 : 0; }
  bool SendPage(int page, const char **error) override;
  bool ResetNonVolatiles(const char **error) override;

private:
  // The result is false in every case, so callers can set the error and return in one step. error
  // may be null when the caller does not want the text.
  bool Failed(const char **error) {
    if (error)
      *error = ErrorText();
    return false;
  }
  /// False with the error set when the image cannot be uploaded.
  bool CheckImage() {
    if (!image_ || image_->Size() < 1) {
      SetError("No QN program loaded");
      return false;
    }
    if (PageCount() > kMaxProgramPages) {
      SetError("QN program of %d bytes is too large: a device takes at most %d pages of 64 bytes", image_->Size(),
               kMaxProgramPages);
      return false;
    }
    return true;
  }

  RefHolder<HwProgBuf> image_;
  qnNet *transport_;
  int address_;
};

bool QNProgrammerImpl::ReadProgramFile(const char *path, const char **error) {
  // A null path becomes an empty one, as neither fopen nor the %s in the messages may be given
  // null.
  const char *name = path ? path : "";
  std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(name, "rb"), std::fclose);
  if (!file) {
    SetError("Can't read QN program file %s", name);
    return Failed(error);
  }
  ProgramTextDecoder decoder(kMaxUploadBytes);
  char chunk[8192];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file.get())) > 0)
    if (!decoder.Feed(chunk, n))
      break;
  // fread returns 0 at a read error as well as at the end of the file. Without this check, the
  // part read so far would pass for the whole program.
  if (!decoder.TooLarge() && std::ferror(file.get())) {
    SetError("Can't read QN program file %s", name);
    return Failed(error);
  }
  // Must come before the size check: the last line may complete its final byte only here, and that
  // byte can be the one over the limit.
  decoder.Finish();
  if (decoder.TooLarge()) {
    SetError("QN program file %s is too large: a device takes at most %d bytes (%d pages of 64)", name,
             kMaxUploadBytes, kMaxProgramPages);
    return Failed(error);
  }
  const std::vector<uint8_t> &bytes = decoder.Bytes();
  if (bytes.empty()) {
    SetError("Blank QN program file %s", name);
    return Failed(error);
  }
  // Replaced only after every check has passed, so a refused file leaves the earlier image in
  // place.
  image_.reset(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
  return true;
}

bool QNProgrammerImpl::SetProgram(const HwProgBuf &image) {
  // Here the old image goes even when the new one is refused. CheckImage then stops each later
  // SendPage and CheckDevice until a usable image is set.
  image_.reset(CreateHwProgBufFromBytes(image.Data(), image.Size()));
  return CheckImage();
}

bool QNProgrammerImpl::CheckDevice(const char **error) {
  if (!CheckImage())
    return Failed(error);
  DevPreConfigInfo info;
  StatusResult status = PreConfig(*transport_, address_, info);
  if (status.code != kRTOK) {
    SetError("%s, Getting Device Preconfig", status.text);
    return Failed(error);
  }
  // The names cross over: ImageVersion() gives what the message below prints as V, and
  // ProgramVersion() what it prints as DV.
  int programVersion = image_->ImageVersion();
  int deviceVersion = image_->ProgramVersion();
  // A V24/DV25 image wants firmware 25, while a V23/DV25 image wants firmware 23.
  int wanted = programVersion >= kFirstDeviceVersionImage ? deviceVersion : programVersion;
  if (info.firmwareVersion != wanted) {
    SetError("Program File(V%d/DV%d) not compatible with device firmware(V%d).", programVersion, deviceVersion,
             info.firmwareVersion);
    return Failed(error);
  }
  // Compared only: the device's password is never written anywhere.
  if (std::strcmp(info.password, image_->Password()) != 0) {
    SetError("Device is password protected.");
    return Failed(error);
  }
  return true;
}

bool QNProgrammerImpl::SendPage(int page, const char **error) {
  if (!CheckImage())
    return Failed(error);
  int count = PageCount();
  StatusResult status = DevProgramUpload(*transport_, address_, HwProgBuf::PageData(*image_, page),
                                         HwProgBuf::PageSize(*image_, page), page, count);
  if (status.code != kRTOK) {
    SetError("Error:%s, Sending QN Program Page %d of %d", status.text, page, count);
    return Failed(error);
  }
  return true;
}

// Needs no image, so it works before any program has been loaded.
bool QNProgrammerImpl::ResetNonVolatiles(const char **error) {
  StatusResult status = DevClearNV(*transport_, address_);
  if (status.code != kRTOK) {
    SetError("Error:%s, Reseting Non-Volatile on Dev(%d)", status.text, address_);
    return Failed(error);
  }
  return true;
}

} // namespace

QNProgrammer *CreateQNProgrammer(qnNet *transport, int address) {
  return transport ? new QNProgrammerImpl(transport, address) : nullptr;
}
