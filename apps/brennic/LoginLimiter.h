// LoginLimiter: the server gateway's limit on failed logins per peer address.
// Every salt handed out is a login attempt; it counts as failed unless a
// login on it is accepted. Once a peer has five such attempts within the
// last second, the salts it gets meanwhile are spent: a login on one is
// refused without computing its digest. A captured salt and digest can then
// only be replayed by asking for salts until the captured one comes again,
// at five useful salts a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

class LoginLimiter {
public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  /// Failed attempts a peer may have within any one second.
  static constexpr int32_t kFailuresPerSecond = 5;

  virtual ~LoginLimiter() = default;
  /// A salt goes to peer (its address text). True when a login on it may be
  /// tried; it then counts as a failed attempt until Succeeded gives it back
  /// with the ticket. False when peer has used up its attempts: the salt is
  /// spent.
  virtual bool Begin(const std::string &peer, uint64_t *ticket) = 0;
  /// The login on the ticket's salt was accepted.
  virtual void Succeeded(const std::string &peer, uint64_t ticket) = 0;
  /// True when a refusal for peer should be logged now: at most once a
  /// second for each peer.
  virtual bool Report(const std::string &peer) = 0;
};

/// A limiter reading clock (the steady clock when empty); safe to share
/// between the connections' threads.
LoginLimiter *CreateLoginLimiter(LoginLimiter::Clock clock = {});
