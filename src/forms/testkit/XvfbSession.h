// A display of its own for a test that drives a built program as a person
// does: Xvfb on a display number the server picks, and xdotool to click,
// type and press keys in it. The events reach the program as the window
// system delivers them (focus changes, key presses into the widget with the
// focus), which the form harness, calling controls directly, does not model.
#pragma once

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>

class XvfbSession {
public:
  /// True when Xvfb and xdotool are installed.
  static bool Available() {
    return RunPeer("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1 && echo ok")
        .value_or("")
        .find("ok") != std::string::npos;
  }

  /// Starts the server on a 1280 × 1024 screen without a window manager;
  /// Started says whether it came up.
  XvfbSession() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
      return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The server writes the display number it took into descriptor 3.
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    char xvfb[] = "Xvfb", displayfd[] = "-displayfd", three[] = "3", screen[] = "-screen", zero[] = "0",
         size[] = "1280x1024x24", nolisten[] = "-nolisten", tcp[] = "tcp", noreset[] = "-noreset";
    char *argv[] = {xvfb, displayfd, three, screen, zero, size, nolisten, tcp, noreset, nullptr};
    const FreshSignalsSpawn fresh;
    if (posix_spawnp(&pid_, "Xvfb", &actions, fresh.get(), argv, environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    pollfd wait{fds[0], POLLIN, 0};
    while (pid_ > 0 && ::poll(&wait, 1, 20000) > 0) {
      char c = 0;
      if (::read(fds[0], &c, 1) != 1 || c == '\n')
        break;
      number += c;
    }
    ::close(fds[0]);
    if (!number.empty())
      display_ = ":" + number;
  }
  ~XvfbSession() {
    std::string seen;
    if (pid_ > 0 && !SignalAndReap(pid_, SIGTERM, kChildEndLimit, &seen))
      ADD_FAILURE() << NotEndedText("Xvfb", pid_, SIGTERM, kChildEndLimit, seen);
  }
  XvfbSession(const XvfbSession &) = delete;
  XvfbSession &operator=(const XvfbSession &) = delete;

  bool Started() const { return !display_.empty(); }
  /// The value of DISPLAY for the programs shown on it (":N").
  const std::string &Display() const { return display_; }

  /// Runs xdotool with the arguments on this display; its output, or
  /// nothing when it failed.
  std::optional<std::string> XDoTool(const std::string &arguments) const {
    std::optional<std::string> out = RunPeer("DISPLAY=" + display_ + " xdotool " + arguments + " 2>/dev/null && echo '#ok'");
    if (!out || out->find("#ok") == std::string::npos)
      return std::nullopt;
    return out->substr(0, out->find("#ok"));
  }
  /// The id of the visible window of that process, waited for up to the
  /// limit; empty when none came.
  std::string WaitForWindow(int pid, std::chrono::seconds limit = std::chrono::seconds(60)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const std::string found = XDoTool("search --onlyvisible --pid " + std::to_string(pid)).value_or("");
      if (!found.empty())
        return found.substr(0, found.find('\n'));
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return {};
  }
  /// A click with the left button at (x, y) inside the window.
  bool Click(const std::string &window, int x, int y) const {
    return XDoTool("mousemove --sync --window " + window + " " + std::to_string(x) + " " + std::to_string(y) +
                   " click 1")
        .has_value();
  }
  /// Key presses and releases, as xdotool names them ("ctrl+a", "Tab").
  bool Key(const std::string &keys) const { return XDoTool("key --delay 20 " + keys).has_value(); }
  /// The text typed key by key (letters, digits, ',' and '-').
  bool Type(const std::string &text) const { return XDoTool("type --delay 20 '" + text + "'").has_value(); }
  /// Clicks into the field at (x, y), selects what it holds and types the
  /// text in its place. One more round trip through the server follows, so
  /// the program has read every key when this returns.
  bool TypeInto(const std::string &window, int x, int y, const std::string &text) const {
    return Click(window, x, y) && Key("ctrl+a") && Type(text) && XDoTool("sleep 0.5").has_value();
  }
  /// Whether the window is shown at that size: the places a test clicks
  /// were taken from a window laid out in the test's own process.
  bool ShownAtSize(const std::string &window, int width, int height) const {
    const std::string geometry = XDoTool("getwindowgeometry " + window).value_or("");
    return geometry.find("Geometry: " + std::to_string(width) + "x" + std::to_string(height)) != std::string::npos;
  }

private:
  pid_t pid_ = -1;
  std::string display_;
};
