/*
 * Sends a whole block over a socket that may be non-blocking, looks up a bound port, and runs a
 * listener's accept loop on the caller's thread. The loop repeats one wait-and-accept step whose
 * single int is either a new descriptor (0 or above) or a negative outcome. Errors leave as errno
 * values, so wording them is up to the caller.
 */
#include "net/SocketIo.h"

#include "base/OsEvent.h"
#include "net/WakePipe.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

int SendWhole(int fd, const void *data, int32_t length, int32_t stallMs) {
  if (fd < 0)
    return EBADF;
  const auto *p = static_cast<const uint8_t *>(data);
  int32_t left = length < 0 ? 0 : length;
  while (left > 0) {
    // MSG_NOSIGNAL turns a send to a closed peer into EPIPE; without it SIGPIPE could end the
    // process.
    ssize_t n = send(fd, p, static_cast<size_t>(left), MSG_NOSIGNAL);
    if (n > 0) {
      p += n;
      left -= static_cast<int32_t>(n);
      continue;
    }
    int err = n < 0 ? errno : EPIPE;
    if (err == EINTR)
      continue;
    if (err != EAGAIN && err != EWOULDBLOCK)
      return err;
    // Each wait gets the full stallMs, so the limit bounds the time without progress, not the
    // whole send.
    pollfd w{fd, POLLOUT, 0};
    int r = poll(&w, 1, stallMs);
    if (r > 0 || (r < 0 && errno == EINTR))
      continue;
    return r == 0 ? ETIMEDOUT : errno;
  }
  return 0;
}

uint16_t SocketLocalPort(int fd) {
  sockaddr_in a{};
  socklen_t length = sizeof a;
  if (fd < 0 || getsockname(fd, reinterpret_cast<sockaddr *>(&a), &length) != 0)
    return 0;
  return ntohs(a.sin_port);
}

namespace {

// What WaitAndAccept gives besides a new socket.
enum AcceptOutcome : int {
  kAcceptWoken = -1,  // the wake pipe was woken
  kAcceptAgain = -2,  // an interrupted wait, or a connection gone before it was taken
  kAcceptFailed = -3, // the wait or the accept failed: *error holds the errno value
};

int WaitAndAccept(int listenFd, const WakePipe &wake, sockaddr_in *peer, int *error) {
  pollfd p[2] = {{listenFd, POLLIN, 0}, {wake.ReadEnd(), POLLIN, 0}};
  const int r = poll(p, 2, -1);
  if (r < 0 && errno == EINTR)
    return kAcceptAgain;
  // Looked at before the listener, so a wake-up wins over connections still queued.
  if (p[1].revents)
    return kAcceptWoken;
  if (r < 0) {
    *error = errno;
    return kAcceptFailed;
  }
  socklen_t length = sizeof *peer;
  const int fd = accept4(listenFd, reinterpret_cast<sockaddr *>(peer), &length, SOCK_CLOEXEC);
  if (fd >= 0)
    return fd;
  const int err = errno;
  // None of these harms the listener, so the loop simply waits again.
  if (err == EAGAIN || err == EWOULDBLOCK || err == EINTR || err == ECONNABORTED || err == EPROTO)
    return kAcceptAgain;
  *error = err;
  return kAcceptFailed;
}

} // namespace

bool RunAcceptLoop(int listenFd, const WakePipe &wake, const OsEvent &stop,
                   const std::function<void(int socketHandle, const sockaddr_in &peer)> &onAccept, int *error) {
  for (;;) {
    sockaddr_in peer{};
    const int fd = WaitAndAccept(listenFd, wake, &peer, error);
    // stop may be set while a connection is being accepted; that socket is closed here, because
    // onAccept never takes it over.
    if (fd == kAcceptWoken || stop.IsSet()) {
      if (fd >= 0)
        close(fd);
      return true;
    }
    if (fd == kAcceptFailed)
      return false;
    if (fd >= 0)
      onAccept(fd, peer);
  }
}
