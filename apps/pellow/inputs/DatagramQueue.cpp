// DatagramQueue: the bounded queue between the UDP input's two threads.
#include "pellow/inputs/DatagramQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// Hands datagrams and receive failures from one thread to another through a vector whose waiting
// part starts at head_. Push and PushError both append through Add, which first makes room, and
// fill the entry before the lock is released. Take swaps the whole vector out and resets the
// position and the drop count with it.
QueuedDatagram &DatagramQueue::Add(bool &wasEmpty) {
  wasEmpty = entries_.size() == head_;
  if (entries_.size() - head_ >= limit_) {
    ++head_;
    ++dropped_;
    // Erasing in blocks avoids moving the entries on each drop: with limit 3, every third drop
    // erases three.
    if (head_ >= limit_) {
      entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
      head_ = 0;
    }
  }
  return entries_.emplace_back();
}

bool DatagramQueue::Push(const uint8_t *data, int32_t length, const char *host, int32_t port) {
  const size_t kept = data && length > 0 ? std::min<size_t>(static_cast<size_t>(length), LogRecord::kSize) : 0;
  std::lock_guard<std::mutex> hold(lock_);
  bool wasEmpty = false;
  QueuedDatagram &entry = Add(wasEmpty);
  entry.length = static_cast<int32_t>(kept);
  entry.port = port;
  std::snprintf(entry.host, sizeof entry.host, "%s", host ? host : "");
  if (kept)
    std::memcpy(entry.bytes, data, kept);
  return wasEmpty;
}

bool DatagramQueue::PushError(const char *text) {
  std::lock_guard<std::mutex> hold(lock_);
  bool wasEmpty = false;
  QueuedDatagram &entry = Add(wasEmpty);
  entry.error = true;
  std::snprintf(reinterpret_cast<char *>(entry.bytes), sizeof entry.bytes, "%s", text ? text : "");
  return wasEmpty;
}

size_t DatagramQueue::Take(std::vector<QueuedDatagram> &batch, size_t &first) {
  // Cleared before locking, so the receive thread does not wait for it.
  batch.clear();
  std::lock_guard<std::mutex> hold(lock_);
  batch.swap(entries_);
  first = head_;
  head_ = 0;
  const size_t dropped = dropped_;
  dropped_ = 0;
  return dropped;
}

size_t DatagramQueue::Size() {
  std::lock_guard<std::mutex> hold(lock_);
  return entries_.size() - head_;
}
