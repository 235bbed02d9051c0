// QNProgrammer: uploads one program image into one device, page by page,
// with the function-70 commands. It reads an exported program file (or takes
// an image the caller holds), checks the device's firmware and password
// against the image, and sends the pages one at a time as its caller asks;
// the caller runs the page loop on its own thread.
//
// A program file is text: lines of hexadecimal digit pairs (either case; any
// other character counts as 0; an odd last character is ignored), blank lines
// skipped, the bytes of all lines making the image. Lines end in LF or CR LF
// alike.
#pragma once

class HwProgBuf;
class qnNet;

class QNProgrammer {
public:
  virtual ~QNProgrammer() = default;
  /// Reads the program file into a new image. A file that holds no byte, or
  /// more than a device can take (255 pages of 64 bytes), is refused.
  virtual bool ReadProgramFile(const char *path, const char **error) = 0;
  /// Takes a copy of the image's bytes. False (the copy kept, but no page
  /// sent) for an image of more than 255 pages or an empty one.
  virtual bool SetProgram(const HwProgBuf &image) = 0;
  virtual void SetAddress(int address) = 0;
  /// PreConfig, then the firmware version and the password against the
  /// image.
  virtual bool CheckDevice(const char **error) = 0;
  /// (image size + 63) / 64.
  virtual int PageCount() = 0;
  /// Sends page (from 0) with the command's time-out (longer for the last).
  virtual bool SendPage(int page, const char **error) = 0;
  /// Clears the device's non-volatile values.
  virtual bool ResetNonVolatiles(const char **error) = 0;
};

/// A programmer for the device at address on transport, which stays the
/// caller's and must outlive the programmer. The caller owns the result.
QNProgrammer *CreateQNProgrammer(qnNet *transport, int address);
