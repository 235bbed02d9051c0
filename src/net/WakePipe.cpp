/*
 * Signals through a non-blocking pipe: Wake returns even when the pipe is full, and Drain stops
 * once it is empty.
 */
#include "net/WakePipe.h"

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

WakePipe::WakePipe() {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
    fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
  for (int fd : fds_)
    if (fd >= 0)
      close(fd);
}

void WakePipe::Wake() {
  uint8_t b = 1;
  if (fds_[1] >= 0)
    (void)!write(fds_[1], &b, 1);
}

void WakePipe::Drain() {
  uint8_t buffer[64];
  while (fds_[0] >= 0 && read(fds_[0], buffer, sizeof buffer) > 0) {
  }
}
