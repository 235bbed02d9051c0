/*
 * Keeps a sliding one-second window of login attempts for each peer. Begin drops aged attempts,
 * then records a new one under a ticket; Succeeded takes that one out again, so what remains
 * counts as failed. Report keeps its own time per peer, and one mutex guards the whole table.
 */
#include "brennic/LoginLimiter.h"

#include <algorithm>
#include <deque>
#include <mutex>
#include <new>
#include <unordered_map>

namespace {

using TimePoint = std::chrono::steady_clock::time_point;
constexpr std::chrono::seconds kWindow{1};
// Peers remembered before those with nothing left in the window are
// forgotten.
constexpr size_t kPeersKept = 256;

class LoginLimiterImpl final : public LoginLimiter {
public:
  explicit LoginLimiterImpl(Clock clock)
      : clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

  bool Begin(const std::string &peer, uint64_t *ticket) override {
    const TimePoint now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    // Cleaning only above 256 peers spares most calls the full scan; peers still active stay, so
    // the table can grow past that.
    if (peers_.size() > kPeersKept)
      Forget(now);
    Peer &p = peers_[peer];
    Expire(p, now);
    // A refused attempt is not recorded and so does not prolong the wait: after five at 0.0 to 0.4
    // s, one at 0.9 s is refused, and one at 1.0 s passes because the first has just expired.
    if (static_cast<int32_t>(p.attempts.size()) >= kFailuresPerSecond)
      return false;
    const uint64_t id = ++lastTicket_;
    p.attempts.push_back({now, id});
    if (ticket)
      *ticket = id;
    return true;
  }

  void Succeeded(const std::string &peer, uint64_t ticket) override {
    std::lock_guard<std::mutex> guard(lock_);
    auto found = peers_.find(peer);
    if (found == peers_.end())
      return;
    auto &attempts = found->second.attempts;
    attempts.erase(std::remove_if(attempts.begin(), attempts.end(),
                                  [ticket](const Attempt &a) { return a.ticket == ticket; }),
                   attempts.end());
  }

  bool Report(const std::string &peer) override {
    const TimePoint now = clock_();
    std::lock_guard<std::mutex> guard(lock_);
    Peer &p = peers_[peer];
    // The flag lets the first report through whatever the clock reads, as lastReport means nothing
    // until then.
    if (p.reported && now - p.lastReport < kWindow)
      return false;
    p.reported = true;
    p.lastReport = now;
    return true;
  }

private:
  struct Attempt {
    TimePoint at;
    uint64_t ticket;
  };
  struct Peer {
    std::deque<Attempt> attempts; // oldest first, within the window
    TimePoint lastReport{};
    bool reported = false;
  };

  static void Expire(Peer &p, TimePoint now) {
    while (!p.attempts.empty() && now - p.attempts.front().at >= kWindow)
      p.attempts.pop_front();
  }

  void Forget(TimePoint now) {
    for (auto it = peers_.begin(); it != peers_.end();) {
      Expire(it->second, now);
      // Dropping a peer reported within the last second would let Report answer true again too
      // soon.
      const bool quiet = !it->second.reported || now - it->second.lastReport >= kWindow;
      it = it->second.attempts.empty() && quiet ? peers_.erase(it) : std::next(it);
    }
  }

  Clock clock_;
  std::mutex lock_;
  std::unordered_map<std::string, Peer> peers_;
  uint64_t lastTicket_ = 0;
};

} // namespace

LoginLimiter *CreateLoginLimiter(LoginLimiter::Clock clock) {
  return new (std::nothrow) LoginLimiterImpl(std::move(clock));
}
