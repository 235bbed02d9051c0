// CommPort: the one serial-port abstraction of the system. A port is written
// synchronously and read by a receive thread of its own, which reports each
// received burst (the bytes up to the first pause longer than the read
// interval) to a CommSink. The port frames nothing: its owner cuts bursts
// into frames.
//
// The port opens lazily: creating or configuring it opens nothing; the first
// Open, Read or Write opens the device (see SerialPorts.h for how a name
// becomes a device) with the settings last given to Configure, and
// configuring an open port closes it.
#pragma once

#include <cstdint>

/// The settings of a port.
struct CommCfgDef {
  static constexpr int kNameSize = 40;
  enum Parity : int { kParityNone = 0, kParityOdd = 1, kParityEven = 2, kParityMark = 3, kParitySpace = 4 };
  enum StopBits : int { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };

  char name[kNameSize] = "COM1"; ///< port name, at most 39 characters
  int baud = 9600;
  int parity = kParityNone;
  int dataBits = 8;          ///< 5 to 8
  int stopBits = kOneStopBit;
  int readInterval = 100;    ///< ms: the pause between characters that ends a burst

  /// The name cut to 39 characters; parity from a letter ('E'/'e' even,
  /// 'O'/'o' odd, 'M'/'m' mark, 'S'/'s' space, anything else none); data
  /// bits held to 5..8; stop bits 2 gives two, any other count one; baud and
  /// interval as given.
  void Set(const char *portName, int baudRate, int parityLetter, int dataBitCount, int stopBitCount,
           int readIntervalMs);
  /// "%s  %d-%c-%01d-%s": name, two blanks, baud, the parity's letter (N, O,
  /// E, M, S), data bits and stop bits ("1", "1.5", "2"), e.g.
  /// "COM3  19200-N-8-1". The text lives in a buffer of the calling thread
  /// that its next call overwrites.
  const char *Text() const;
};

/// The time of one character in ms, ceil(11000 / baud); 0 for a baud below 1.
int CommCharTimeMs(int baud);

/// The silence that ends an RTU frame, in microseconds: three and a half
/// characters of 11 bits up to 19200 baud, 1750 above; 0 for a baud below 1.
int CommFrameGapUs(int baud);

/// The receiver of a port's bursts. Every operation runs on the port's
/// receive thread and has an empty default.
class CommSink {
public:
  /// The first character of a burst has arrived. It must not wait for the
  /// port's owner.
  virtual void OnRxStart() {}
  /// One burst; the bytes are valid only during the call.
  virtual void OnData(const uint8_t *bytes, int length) {
    (void)bytes;
    (void)length;
  }
  /// Asked after each chunk with the burst so far: true when the bytes make
  /// a whole frame, so the burst ends at the first pause of the frame gap
  /// (CommFrameGapUs of the port's baud) instead of the read interval. More
  /// characters before that pause keep the burst going as before.
  virtual bool FrameComplete(const uint8_t *bytes, int length) {
    (void)bytes;
    (void)length;
    return false;
  }
  /// The receive failed; code is always 4, the text says why.
  virtual void OnRxError(int code, const char *text) {
    (void)code;
    (void)text;
  }

protected:
  ~CommSink() = default;
};

class CommPort {
public:
  static constexpr int kRxErrorCode = 4;
  static constexpr int kRxBufferSize = 2048;
  /// How long Wake waits for the receive thread unless told otherwise.
  static constexpr int kWakeWaitMs = 500;

  /// Stops the receive thread, then closes the device.
  virtual ~CommPort() = default;
  /// Stores the settings (as CommCfgDef::Set) and closes the port when it is
  /// open. Opens nothing.
  virtual void Configure(const char *portName, int baud, int parityLetter, int dataBits, int stopBits,
                         int readIntervalMs) = 0;
  /// CommCfgDef::Text of the current settings.
  virtual const char *SettingsText() = 0;
  /// When open: discards what waits in both directions, ends a pending
  /// receive (without a report while no character had arrived) and closes
  /// the device.
  virtual void Close() = 0;
  /// Opens the port when it is closed, then discards what waits in both
  /// directions. False with ErrorText set when the device cannot be opened.
  virtual bool Open() = 0;
  /// Opens the port if needed and writes the bytes, waiting until all are
  /// written or the write time-out (100 ms plus two character times per
  /// byte) has passed. On failure *error (when given) points at the port's
  /// error text.
  virtual bool Write(const uint8_t *bytes, int length, const char **error) = 0;
  /// Arms one receive and returns at once; its outcome reaches the sink on
  /// the receive thread. A count below 1 means 2000 bytes (at most 2048); an
  /// interval below 1 the settings' interval. When the port cannot be opened
  /// the sink's OnRxError gets the error text at once, on this thread, and
  /// nothing is armed.
  virtual void Read(CommSink *sink, int count, int readIntervalMs) = 0;
  /// Ends a pending receive (without a callback) and waits up to 500 ms (or
  /// what SetWakeWait set) for the receive thread to become idle.
  virtual void Wake() = 0;
  /// Replaces Wake's wait for the receive thread.
  virtual void SetWakeWait(int ms) = 0;
  /// True while the device is open; otherwise *error (when given) points at
  /// the reason: the last error, or "Port not open." when nothing failed.
  virtual bool IsOpen(const char **error) = 0;
  /// The text of the last failure of any operation ("" when none).
  virtual const char *ErrorText() = 0;
};

/// A new port with default settings (COM1, 9600-N-8-1, interval 100 ms) and
/// its receive thread started. The caller owns it.
CommPort *CreateCommPort();
