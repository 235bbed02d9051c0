// voRS485_UART: the portable layer's RS-485 line. Open it with a port name
// and a baud rate, send raw bytes, and get every received burst through
// voRS485Receiver callbacks. The process has two current lines,
// theRS485UART1 and theRS485UART2, which stand on a null object until a line
// is opened through OpenvoRS485_UART1 or OpenvoRS485_UART2.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

/// Whoever wants the received bytes of a line. Callbacks run on the line's
/// receive thread.
class voRS485Receiver {
public:
  /// One received burst, valid only during the call.
  virtual void OnData(const uint8_t *bytes, int length) = 0;
  /// The line reported a receive error.
  virtual void OnError(const char *text) = 0;

protected:
  ~voRS485Receiver() = default;
};

class voRS485_UART {
public:
  virtual ~voRS485_UART() = default;
  /// Opens (or reopens with new settings) the line on the port. False with
  /// *error (when given) set when the port cannot be opened.
  virtual bool Open(int baud, int dataBits, int parity, int stopBits, const char *portName,
                    const char **error) = 0;
  /// Whether the line's port is open; when not, *error (when given) says why.
  /// The first argument is not used.
  virtual bool IsOpen(int unused, const char **error) = 0;
  /// Sends the bytes; false with *error (when given) on failure.
  virtual bool Send(const uint8_t *bytes, int length, const char **error) = 0;
  /// Closes the line's port, so the device is free for others; receivers
  /// stay registered. Until the next Open, Send fails with "Port not open."
  /// and nothing is received.
  virtual void Close() = 0;
  /// The one primary receiver (null clears it); it gets every burst first.
  virtual void SetReceiver(voRS485Receiver *receiver) = 0;
  /// Adds a further receiver, called after the primary one in the order added.
  virtual void AddListener(voRS485Receiver *receiver) = 0;
  /// Removes the first listener equal to receiver; nothing when absent.
  /// Waits for a delivery in progress on another thread.
  virtual void RemoveListener(voRS485Receiver *receiver) = 0;
};

/// The null line: Open, IsOpen and Send fail with "RS485TransMgr not
/// initialized."; Close and the receiver operations do nothing.
class voRS485_UARTDummy : public voRS485_UART {
public:
  static constexpr const char *kNotInitialized = "RS485TransMgr not initialized.";
  bool Open(int, int, int, int, const char *, const char **error) override { return Fail(error); }
  bool IsOpen(int, const char **error) override { return Fail(error); }
  bool Send(const uint8_t *, int, const char **error) override { return Fail(error); }
  void Close() override {}
  void SetReceiver(voRS485Receiver *) override {}
  void AddListener(voRS485Receiver *) override {}
  void RemoveListener(voRS485Receiver *) override {}

private:
  static bool Fail(const char **error) {
    if (error)
      *error = kNotInitialized;
    return false;
  }
};

/// A new line on a serial port of its own, not yet open.
/// With noListeners set, AddListener ignores new listeners. Open configures
/// the port with the name and the baud, no parity, 8 data bits, one stop bit
/// and a read interval of 20 ms (the other settings given to Open are not
/// used).
std::unique_ptr<voRS485_UART> CreatevoRS485_UART(bool noListeners);

/// The process's two current lines: the shared null line until a line is
/// opened, then that line for the rest of the process.
extern std::atomic<voRS485_UART *> theRS485UART1;
extern std::atomic<voRS485_UART *> theRS485UART2;

/// When this function made its line before, opens that line again with the
/// given values (the flag is then ignored) and returns the result. Otherwise
/// makes a line with the flag and opens it: on success it becomes the
/// current line and the result is true; on failure it is dropped, the
/// current line stays, and *error (when given) points at a process-wide copy
/// of the reason.
bool OpenvoRS485_UART1(int baud, int dataBits, int parity, int stopBits, const char *portName, bool noListeners,
                       const char **error);
bool OpenvoRS485_UART2(int baud, int dataBits, int parity, int stopBits, const char *portName, bool noListeners,
                       const char **error);
