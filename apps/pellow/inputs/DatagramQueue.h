// DatagramQueue: what the UDP input's receive thread hands its handling
// thread. The receive thread adds each datagram (or receive failure) and goes
// back to its socket; the handling thread takes everything waiting in one go.
// The queue keeps at most a fixed number of entries: when it is full the
// oldest goes and is counted, so a monitor that cannot keep up loses the
// oldest records of a burst and can say how many.
#pragma once

#include "base/LogRecord.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

/// One entry: a datagram's first bytes as received, or a receive failure.
struct QueuedDatagram {
  static constexpr size_t kHostSize = 16; ///< a dotted IPv4 address and its end

  bool error = false;     ///< a receive failure; bytes hold its text
  int32_t length = 0;     ///< the bytes kept: at most a record's size
  int32_t port = 0;       ///< the sender's port
  char host[kHostSize] = {}; ///< the sender's dotted address
  uint8_t bytes[LogRecord::kSize] = {};
};

class DatagramQueue {
public:
  explicit DatagramQueue(size_t limit) : limit_(limit ? limit : 1) {}
  DatagramQueue(const DatagramQueue &) = delete;
  DatagramQueue &operator=(const DatagramQueue &) = delete;

  /// Adds a datagram: its first LogRecord::kSize bytes, which is all the
  /// monitor's rules read. True when the queue was empty, so the taker is
  /// to be woken.
  bool Push(const uint8_t *data, int32_t length, const char *host, int32_t port);
  /// Adds a receive failure with its text (cut to fit).
  bool PushError(const char *text);

  /// Takes every entry waiting: they go to batch from position first on,
  /// oldest first (batch's old content goes, its room is reused). Answers
  /// how many entries were dropped since the last Take.
  size_t Take(std::vector<QueuedDatagram> &batch, size_t &first);

  /// The entries waiting now.
  size_t Size();

private:
  /// A new entry at the end, the oldest dropped when the queue is full; the
  /// lock is held.
  QueuedDatagram &Add(bool &wasEmpty);

  std::mutex lock_;
  const size_t limit_;
  // The entries are entries_[head_...]: dropping the oldest only moves
  // head_, and the dropped ones are cleared away once there are limit_ of them.
  std::vector<QueuedDatagram> entries_;
  size_t head_ = 0;
  size_t dropped_ = 0;
};
