/*
 * Splits an outgoing message into checksummed frames that fit the inner endpoint's datagrams, and
 * joins incoming frames back into whole messages. A datagram enters at OnReceive, which picks a
 * collector slot by sender, validates the frame, stores it and, once no frame is missing, hands
 * the joined bytes to the receiver. After construction the slots are touched on the receive path
 * alone and without a lock, so OnReceive calls must not overlap; the lock guards the receiver
 * pointer. Sending uses none of the slots, but its calls share one frame buffer.
 */
#include "net/UDPMulti.h"

#include "base/ConsoleMsgs.h"
#include "base/RefHolder.h"
#include "net/voErrorHandler.h"
#include "net/voSmpLock.h"
#include "net/voTime.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Shifting puts the low byte first whatever the host's byte order: signature 998 (0x03E6) goes out
// as E6 03. out needs room for 12 bytes.
void UDPMultiFrame::Write(uint8_t *out) const {
  const uint16_t fields[6] = {signature, version, index, length, count, checksum};
  for (int i = 0; i < 6; ++i) {
    out[2 * i] = static_cast<uint8_t>(fields[i]);
    out[2 * i + 1] = static_cast<uint8_t>(fields[i] >> 8);
  }
}

// Decodes without judging: Validate makes sure of the 12 bytes before calling this and checks the
// values after.
UDPMultiFrame UDPMultiFrame::Read(const uint8_t *in) {
  auto at = [in](int i) { return static_cast<uint16_t>(in[2 * i] | in[2 * i + 1] << 8); };
  UDPMultiFrame f;
  f.signature = at(0);
  f.version = at(1);
  f.index = at(2);
  f.length = at(3);
  f.count = at(4);
  f.checksum = at(5);
  return f;
}

namespace {

// The reassembly buffer of one message from one sender.
class UDPMultiCollector {
public:
  // The whole buffer is allocated up front, so a frame's place follows from its index alone and
  // frames can arrive in any order: 24 frames of 1338 bytes take 32112.
  UDPMultiCollector(int32_t maxFrames, int32_t chunk)
      : buffer_(static_cast<size_t>(maxFrames) * static_cast<size_t>(chunk)),
        received_(static_cast<size_t>(maxFrames)), lengths_(static_cast<size_t>(maxFrames)), maxFrames_(maxFrames),
        chunk_(chunk) {}

  int32_t MaxFrames() const { return maxFrames_; }
  int32_t Chunk() const { return chunk_; }
  int32_t Held() const { return count_; }
  int32_t Expected() const { return expected_; }
  // An empty collector never times out. The age counts from the last stored frame, not the first,
  // so a slow message lives on while frames keep coming.
  bool TimedOut(int64_t nowMs, int32_t timeoutMs) const { return count_ > 0 && nowMs - lastMs_ > timeoutMs; }
  float AgeSeconds(int64_t nowMs) const { return static_cast<float>(nowMs - lastMs_) / 1000.0f; }

  // Payload bytes and lengths stay behind; clearing the received marks is enough, because Join
  // runs only after Complete has seen a fresh mark for every index it reads.
  void Empty() {
    std::fill(received_.begin(), received_.end(), 0);
    count_ = 0;
    expected_ = 0;
  }
  void Start(int32_t count) {
    Empty();
    expected_ = count;
  }
  // Needs a frame that passed Validate: index and length are not checked here. A repeated frame
  // overwrites its payload and renews the age but is not counted twice.
  void Store(const UDPMultiFrame &f, const uint8_t *payload, int64_t nowMs) {
    std::memcpy(buffer_.data() + static_cast<size_t>(f.index) * static_cast<size_t>(chunk_), payload, f.length);
    lengths_[f.index] = f.length;
    lastMs_ = nowMs;
    if (!received_[f.index]) {
      received_[f.index] = 1;
      ++count_;
    }
  }
  bool Complete() const {
    if (count_ != expected_)
      return false;
    for (int32_t i = 0; i < expected_; ++i)
      if (!received_[static_cast<size_t>(i)])
        return false;
    return true;
  }
  // Joins the payloads in index order as they came: a frame shorter than a
  // chunk before the last leaves no gap of stale bytes. Returns the length.
  int32_t Join() {
    size_t at = 0;
    for (int32_t i = 0; i < expected_; ++i) {
      const size_t from = static_cast<size_t>(i) * static_cast<size_t>(chunk_);
      const size_t n = lengths_[static_cast<size_t>(i)];
      // Since no length exceeds the chunk, the target never lies beyond the source, and going
      // upwards overwrites no frame still to be moved. The two ranges can overlap, hence memmove:
      // after a 10-byte frame 0, a full frame 1 moves from 1338 to 10.
      if (at != from)
        std::memmove(buffer_.data() + at, buffer_.data() + from, n);
      at += n;
    }
    return static_cast<int32_t>(at);
  }
  const uint8_t *Data() const { return buffer_.data(); }

private:
  std::vector<uint8_t> buffer_;
  std::vector<uint8_t> received_;
  std::vector<uint16_t> lengths_;
  int32_t maxFrames_;
  int32_t chunk_;
  int32_t expected_ = 0;
  int32_t count_ = 0;
  int64_t lastMs_ = 0;
};

// The slot is in use while its collector holds frames; host and port mean something only then.
struct CollectorSlot {
  std::string host;
  int32_t port = 0;
  std::unique_ptr<UDPMultiCollector> collector;
};

std::string LogName(const char *name) {
  char text[64];
  std::snprintf(text, sizeof text, "UDPMulti:%.31s", name ? name : "");
  return text;
}

class UDPMultiImpl : public voUdp, public voUdpReceiver, public ConsoleMsgs, public voErrorHandler {
public:
  UDPMultiImpl(voUdp *inner, int32_t sizeIndex, int32_t collectors, const char *name, const UDPMultiTimings &timings)
      : ConsoleMsgs(LogName(name).c_str()), inner_(inner), lock_(CreatevoSmpLock(LogName(name).c_str())),
        timings_(timings) {
    sizeIndex = sizeIndex ? 1 : 0;
    pacing_ = sizeIndex == 0;
    // At least 1, since the frame counts below divide by it. An inner payload of 1350 leaves 1338
    // bytes a frame.
    chunk_ = std::max<int32_t>(1, inner->GetMaxPayload() - UDPMultiFrame::kHeaderSize);
    const int32_t limit = kUDPMultiMaxMessage[sizeIndex];
    // Rounded up to whole frames: with a chunk of 1338, 32,000 bytes give 24 frames and 1,000,000
    // give 748.
    const int32_t maxFrames = (limit + chunk_ - 1) / chunk_;
    slots_.resize(static_cast<size_t>(std::max(collectors, 0)));
    for (auto &slot : slots_)
      slot.collector = std::make_unique<UDPMultiCollector>(maxFrames, chunk_);
    frame_.resize(static_cast<size_t>(UDPMultiFrame::kHeaderSize + chunk_));
    // Last, because the inner endpoint may deliver from its own thread at once, and OnReceive
    // needs the slots ready.
    inner_->SetReceiver(this);
  }

  ~UDPMultiImpl() override {
    // Detached before the members go: slots and lock are destroyed ahead of inner_, which could
    // otherwise still call into them.
    inner_->SetReceiver(nullptr);
  }

  bool SendTo(const uint8_t *data, int32_t length, const char *host, uint16_t port, const char **error) override {
    if (!data || length < 1) {
      SetError("Empty message");
      return Fail(error);
    }
    // Rounds up in 64 bits, so a length near the int32 maximum cannot overflow. With a chunk of
    // 1338, 3000 bytes make 3 frames of 1338, 1338 and 324.
    const int64_t count = (static_cast<int64_t>(length) + chunk_ - 1) / chunk_;
    // Index and count are 16-bit fields in the header.
    if (count > 0xFFFF) {
      SetError("Message of %d bytes needs more than 65535 frames", length);
      return Fail(error);
    }
    UDPMultiFrame f;
    f.count = static_cast<uint16_t>(count);
    for (int64_t i = 0; i < count; ++i) {
      const int64_t offset = i * chunk_;
      f.index = static_cast<uint16_t>(i);
      f.length = static_cast<uint16_t>(std::min<int64_t>(chunk_, length - offset));
      f.checksum = f.Sum();
      f.Write(frame_.data());
      std::memcpy(frame_.data() + UDPMultiFrame::kHeaderSize, data + offset, f.length);
      // The pause also comes before the first frame, so three frames at 15 ms take at least 45 ms.
      // Messages of one or two frames go out unpaced.
      if (pacing_ && count > 2 && timings_.pacingMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(timings_.pacingMs));
      // The inner endpoint fills in error itself. Frames already sent stay sent; the far side is
      // left with a partial message.
      if (!inner_->SendTo(frame_.data(), UDPMultiFrame::kHeaderSize + f.length, host, port, error))
        return false;
    }
    return true;
  }

  void SetReceiver(voUdpReceiver *receiver) override {
    voSmpLockGuard guard(lock_.get());
    receiver_ = receiver;
  }

  bool Query(const char *target) override { return inner_->Query(target); }
  int32_t GetMaxPayload() override { return inner_->GetMaxPayload(); }

  void OnReceive(const uint8_t *data, int32_t n, const char *host, int32_t port, const char *) override {
    const char *sender = host ? host : "";
    const int64_t now = voMonotonicMilliseconds();
    CollectorSlot *slot = Choose(sender, port, now);
    if (!slot) {
      Printf(kConsoleWarning, "No collector available for(%s%d)", sender, port);
      return;
    }
    UDPMultiCollector &c = *slot->collector;
    const char *problem = Validate(data, n, c);
    if (problem) {
      Printf(kConsoleError, "Error(%s) Processing Receive from(%s:%d)", problem, sender, port);
      // One bad frame costs the sender everything collected so far, not just that frame.
      Free(*slot);
      return;
    }
    const UDPMultiFrame f = UDPMultiFrame::Read(data);
    // Any index may open a message, but a frame 0 that comes later restarts it and drops what was
    // held. Frames may thus arrive out of order only after frame 0.
    if (c.Held() == 0) {
      c.Start(f.count);
    } else if (f.index == 0) {
      Printf(kConsoleWarning, "Unexpected first frame, were %d of %d frames from %s:%d", c.Held(), c.Expected(),
             sender, port);
      c.Start(f.count);
    }
    c.Store(f, data + UDPMultiFrame::kHeaderSize, now);
    if (!c.Complete())
      return;
    const int32_t length = c.Join();
    {
      // Held across the callback, so SetReceiver on another thread waits until a running delivery
      // is over. Without a receiver the finished message is dropped.
      voSmpLockGuard guard(lock_.get());
      if (receiver_)
        receiver_->OnReceive(c.Data(), length, sender, port, voUdpEmptyExtra);
    }
    // Freed only after the callback, which reads straight from the collector's buffer; a receiver
    // must copy what it wants to keep.
    Free(*slot);
  }

  void OnError(const char *text) override {
    voSmpLockGuard guard(lock_.get());
    if (receiver_)
      receiver_->OnError(text);
  }

  void OnClose() override {
    voSmpLockGuard guard(lock_.get());
    if (receiver_)
      receiver_->OnClose();
  }

private:
  bool Fail(const char **error) {
    if (error)
      *error = voErrorHandler::ErrorText();
    return false;
  }

  // A busy slot of this sender, else the first free or abandoned one.
  CollectorSlot *Choose(const char *host, int32_t port, int64_t now) {
    // The sender's own live slot has to be looked for across all slots first, or its next frame
    // could land in a free slot ahead of it and split the message.
    for (auto &slot : slots_)
      if (slot.collector->Held() > 0 && !slot.collector->TimedOut(now, timings_.collectorTimeoutMs) &&
          slot.port == port && slot.host == host)
        return &slot;
    for (auto &slot : slots_) {
      UDPMultiCollector &c = *slot.collector;
      // Nothing expires by timer: an abandoned message is noticed, logged and dropped only when
      // this search reaches its slot.
      if (c.TimedOut(now, timings_.collectorTimeoutMs)) {
        Printf(kConsoleWarning, "Frame Buffer Timeout(%f sec) got %d of %d frames, from %s:%d",
               static_cast<double>(c.AgeSeconds(now)), c.Held(), c.Expected(), slot.host.c_str(), slot.port);
        c.Empty();
      }
      if (c.Held() == 0) {
        slot.host.assign(host, strnlen(host, 63));
        slot.port = port;
        return &slot;
      }
    }
    return nullptr;
  }

  static void Free(CollectorSlot &slot) {
    slot.host.clear();
    slot.port = 0;
    slot.collector->Empty();
  }

  // The first check the frame fails, or null.
  const char *Validate(const uint8_t *data, int32_t n, const UDPMultiCollector &c) {
    // Must come first, as Read takes 12 bytes unconditionally.
    if (!data || n <= 11)
      return "Frame len < UDPMheader";
    if (n >= UDPMultiFrame::kMaxDatagram + 1)
      return "Frame len > MAX_USER_UDP_BUFFER";
    const UDPMultiFrame f = UDPMultiFrame::Read(data);
    if (f.signature != UDPMultiFrame::kSignature)
      return "Frame Signature Error";
    if (f.version >= 2)
      return "Frame Version Error";
    // The sum covers the header fields only; damaged payload bytes pass.
    if (f.checksum != f.Sum())
      return "Frame checksum Error";
    if (f.count == 0)
      return "zero nframes";
    // Together with the index and chunk checks below, this keeps Store inside the buffer.
    if (f.count > c.MaxFrames())
      return "nframes exceeds max frames ";
    if (f.index >= f.count)
      return "frame index out of bounds";
    // Two surplus bytes are tolerated and never copied: for a length of 5, datagrams of 17 and 19
    // bytes pass, 18 does not.
    if (n != f.length + UDPMultiFrame::kHeaderSize && n != f.length + UDPMultiFrame::kHeaderSize + 2) {
      std::snprintf(receiveText_, sizeof receiveText_, "Frame len mismatch %d/%d+%d", n, UDPMultiFrame::kHeaderSize,
                    f.length);
      return receiveText_;
    }
    // Every frame lands at index x chunk: a longer payload would spill into
    // the next frame's place (possible only over an endpoint of smaller
    // datagrams than the sender's).
    if (f.length > c.Chunk()) {
      std::snprintf(receiveText_, sizeof receiveText_, "Frame payload %d exceeds chunk %d", f.length, c.Chunk());
      return receiveText_;
    }
    // Frame 0 is exempt because it restarts the message with its own count.
    if (c.Held() > 0 && f.index != 0 && f.count != c.Expected())
      return "Frame nframes mismatch";
    return nullptr;
  }

  RefHolder<voUdp> inner_;
  std::unique_ptr<voSmpLock> lock_;
  voUdpReceiver *receiver_ = nullptr;
  UDPMultiTimings timings_;
  bool pacing_ = false;
  int32_t chunk_ = 0;
  // Scratch space for one outgoing frame, reused by each SendTo, so sends must not run at the same
  // time.
  std::vector<uint8_t> frame_;
  std::vector<CollectorSlot> slots_;
  char receiveText_[96] = {}; // the receive thread's own error text
};

} // namespace

voUdp *CreateUDPMultiWith(voUdp *inner, int32_t sizeIndex, int32_t collectors, const char *name,
                          const UDPMultiTimings &timings) {
  if (!inner)
    return nullptr;
  return new UDPMultiImpl(inner, sizeIndex, collectors, name, timings);
}

voUdp *CreateUDPMulti(voUdp *inner, int32_t sizeIndex, int32_t collectors, const char *name) {
  return CreateUDPMultiWith(inner, sizeIndex, collectors, name, UDPMultiTimings{});
}
