// Test helpers of the firmware update: application image files made from
// the application descriptor's layout, PIC hex files made by srec_cat from
// a binary, a scripted device interface that keeps what it is sent and
// reboots on the run-time clock, a monitor that records what it is told,
// and a run-time clock whose waits pass at once.
#pragma once

#include "base/AsyncProgressMonitor.h"
#include "base/TestPeer.h"
#include "esp32/KelvarIntfStub_test.h"
#include "esp32/OtaUpdateSequence.h"
#include "runtime/RTClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace fwtest {

/// An application image of size bytes: the image and segment headers, the
/// application descriptor (magic, secure version, reserved, then the
/// version and project name texts of 32 bytes, then time, date, IDF version
/// and hash) at offset 32, then a byte pattern that differs per offset.
inline std::vector<uint8_t> AppImage(size_t size, const std::string &project, const std::string &version) {
  std::vector<uint8_t> image(size);
  for (size_t i = 0; i < size; ++i)
    image[i] = static_cast<uint8_t>((i * 7 + i / 251) & 0xFF);
  auto put = [&](size_t offset, const void *bytes, size_t n) {
    for (size_t i = 0; i < n && offset + i < size; ++i)
      image[offset + i] = static_cast<const uint8_t *>(bytes)[i];
  };
  auto putText = [&](size_t offset, const std::string &text) {
    char field[32] = {};
    std::memcpy(field, text.data(), std::min(text.size(), sizeof field));
    put(offset, field, sizeof field);
  };
  const uint8_t header[8] = {0xE9, 0x04, 0x02, 0x20, 0x00, 0x00, 0x00, 0x00};
  put(0, header, sizeof header);
  const uint8_t magic[4] = {0x32, 0x54, 0xCD, 0xAB};
  put(32, magic, sizeof magic);
  const uint8_t secureAndReserved[12] = {};
  put(36, secureAndReserved, sizeof secureAndReserved);
  putText(48, version);
  putText(80, project);
  putText(112, "12:00:00");
  putText(128, "Dec 14 2026");
  putText(144, "v5.1");
  return image;
}

inline bool WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::vector<uint8_t> ReadBytes(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline bool HaveSrecCat() {
  static const bool have = RunPeer("srec_cat -version >/dev/null 2>&1").has_value();
  return have;
}

/// Writes bytes as an Intel-hex file whose data start at address, by
/// srec_cat over a binary file; false when srec_cat failed.
inline bool WriteHexFile(const std::string &hexPath, const std::vector<uint8_t> &bytes, uint32_t address) {
  const std::string binary = hexPath + ".bin";
  if (!WriteBytes(binary, bytes))
    return false;
  const std::string command = "srec_cat '" + binary + "' -binary -offset " + std::to_string(address) + " -o '" +
                              hexPath + "' -intel 2>&1";
  const bool made = RunPeer(command).has_value();
  std::remove(binary.c_str());
  return made;
}

/// A pattern for PIC pages: page p holds bytes derived from p.
inline std::vector<uint8_t> PicBytes(size_t size, uint8_t seed) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<uint8_t>((i * 13 + seed) & 0x7F);
  return bytes;
}

/// A run-time clock whose waits end at once unless signalled at once: the
/// clock moves on by each wait's length, so minutes of pauses pass without
/// sleeping. Installs itself for its lifetime.
class JumpingClock final : public RTClock {
public:
  JumpingClock() : manual_(false, 0x01DB000000000000ll) { SetRTClock(this); }
  ~JumpingClock() override { SetRTClock(nullptr); }

  int64_t UtcNow() override { return manual_.UtcNow(); }
  int64_t LocalNow() override { return manual_.LocalNow(); }
  int64_t Milliseconds() override { return manual_.Milliseconds(); }
  bool Wait(const std::function<bool(int32_t ms)> &signalled, int32_t ms) override {
    {
      std::lock_guard<std::mutex> hold(lock_);
      waits_.push_back(ms);
    }
    if (signalled(0))
      return true;
    manual_.Advance(ms);
    return false;
  }
  /// Moves the clock as a time-out of that length would.
  void Advance(int64_t ms) { manual_.Advance(ms); }
  std::vector<int32_t> Waits() {
    std::lock_guard<std::mutex> hold(lock_);
    return waits_;
  }

private:
  ManualRTClock manual_;
  std::mutex lock_;
  std::vector<int32_t> waits_;
};

/// A device interface for the firmware commands: each command answers what
/// its queue of scripted failures says (an empty text: success), else
/// succeeds; it logs every command, keeps the image frames and PIC pages it
/// took, and reboots on the installed run-time clock: after a boot command
/// the alive status fails (advancing the clock by the 3000 ms a time-out
/// takes) until rebootMs have passed, then names the other firmware.
class ScriptedOtaIntf : public KelvarIntfStub {
public:
  explicit ScriptedOtaIntf(std::string running = "kelvar-app") : running_(std::move(running)) {}

  /// Queues the answers of the next calls of a command ("OtaFrameWrite"): a
  /// non-empty text fails the call with it.
  void Script(const std::string &command, std::vector<std::string> answers) {
    std::lock_guard<std::mutex> hold(lock_);
    for (std::string &a : answers)
      script_[command].push_back(std::move(a));
  }
  void SetRebootMs(int64_t ms) {
    std::lock_guard<std::mutex> hold(lock_);
    rebootMs_ = ms;
  }
  /// Called inside every frame write (after it is logged), for a test that
  /// acts in the middle of an upload.
  std::function<void(int32_t frame)> onFrame;
  /// Called at the start of every alive-status request.
  std::function<void()> onAlive;

  std::vector<std::string> Log() {
    std::lock_guard<std::mutex> hold(lock_);
    return log_;
  }
  /// The image as it was taken: the frame data by frame number.
  std::vector<uint8_t> Image() {
    std::lock_guard<std::mutex> hold(lock_);
    return image_;
  }
  std::map<int32_t, std::vector<uint8_t>> Pages() {
    std::lock_guard<std::mutex> hold(lock_);
    return pages_;
  }
  int Count(const std::string &command) {
    std::lock_guard<std::mutex> hold(lock_);
    int n = 0;
    for (const std::string &line : log_)
      n += line.rfind(command, 0) == 0;
    return n;
  }

  AliveStatus *GetEsp32AliveStatus(const char **error) override {
    if (onAlive)
      onAlive();
    std::unique_lock<std::mutex> hold(lock_);
    log_.push_back("GetEsp32AliveStatus");
    const bool silent = GetRTClock().Milliseconds() < silentUntil_;
    if (silent || Failed("GetEsp32AliveStatus", error)) {
      if (silent && error)
        *error = "GET ESP32 ALIVE STATUS:Timeout";
      hold.unlock();
      // The real interface waits out its 3000 ms time-out.
      GetRTClock().Wait([](int32_t) { return false; }, 3000);
      return nullptr;
    }
    std::snprintf(alive_.runningName, sizeof alive_.runningName, "%s", running_.c_str());
    return &alive_;
  }
  bool FactoryBootloader(const char **error) override { return Boot("FactoryBootloader", "KELVAR-FACTORY", error); }
  bool OtaBootFromApp(const char **error) override { return Boot("OtaBootFromApp", "kelvar-app", error); }
  bool OtaBegin(uint32_t size, const char **error) override {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back("OtaBegin(" + std::to_string(size) + ")");
    if (Failed("OtaBegin", error))
      return false;
    image_.assign(size, 0);
    return true;
  }
  bool OtaFrameWrite(const uint8_t *bytes, int32_t size, const char **error) override {
    int32_t number = 0;
    std::memcpy(&number, bytes, 4);
    {
      std::lock_guard<std::mutex> hold(lock_);
      log_.push_back("OtaFrameWrite(" + std::to_string(number) + ", " + std::to_string(size) + ")");
    }
    if (onFrame)
      onFrame(number);
    std::lock_guard<std::mutex> hold(lock_);
    if (Failed("OtaFrameWrite", error))
      return false;
    const size_t data = static_cast<size_t>(size - 4);
    const size_t at = static_cast<size_t>(number - 1) * data;
    if (number >= 1 && at + data <= image_.size())
      std::memcpy(image_.data() + at, bytes + 4, data);
    return true;
  }
  bool OtaComplete(const char **error) override { return Plain("OtaComplete", error); }
  bool OtaPicBegin(uint32_t value, const char **error) override {
    return Plain("OtaPicBegin(" + std::to_string(value) + ")", error, "OtaPicBegin");
  }
  bool OtaPicPageWrite(int32_t page, const uint8_t *bytes, int32_t size, const char **error) override {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back("OtaPicPageWrite(" + std::to_string(page) + ", " + std::to_string(size) + ")");
    if (Failed("OtaPicPageWrite", error))
      return false;
    pages_[page].assign(bytes, bytes + size);
    return true;
  }
  bool OtaPicComplete(const char **error) override { return Plain("OtaPicComplete", error); }
  bool OtaBootPicApp(const char **error) override { return Plain("OtaBootPicApp", error); }

private:
  // Under the lock: takes the next scripted answer of the command.
  bool Failed(const std::string &command, const char **error) {
    auto it = script_.find(command);
    if (it == script_.end() || it->second.empty())
      return false;
    failure_ = it->second.front();
    it->second.pop_front();
    if (failure_.empty())
      return false;
    if (error)
      *error = failure_.c_str();
    return true;
  }
  bool Plain(const std::string &line, const char **error, const std::string &command = "") {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(line);
    return !Failed(command.empty() ? line : command, error);
  }
  bool Boot(const std::string &command, const std::string &runs, const char **error) {
    std::lock_guard<std::mutex> hold(lock_);
    log_.push_back(command);
    if (Failed(command, error))
      return false;
    running_ = runs;
    silentUntil_ = GetRTClock().Milliseconds() + rebootMs_;
    return true;
  }

  std::mutex lock_;
  std::string running_;
  int64_t rebootMs_ = 2000;
  int64_t silentUntil_ = 0;
  std::map<std::string, std::deque<std::string>> script_;
  std::string failure_;
  std::vector<std::string> log_;
  std::vector<uint8_t> image_;
  std::map<int32_t, std::vector<uint8_t>> pages_;
  AliveStatus alive_;
};

/// A monitor, and the parent of a sequence, that records every call as a
/// line ("Status(Uploading..., 0, 0)", "Progress(1, 2)", "Error(text, 0,
/// 0)", "Done", "ShowOtaError(caption, text)").
class RecordingOtaParent : public OtaSequenceParent {
public:
  void Progress(int32_t done, int32_t total) override {
    Add("Progress(" + std::to_string(done) + ", " + std::to_string(total) + ")");
  }
  void Error(const char *text, int32_t a, int32_t b) override {
    Add("Error(" + std::string(text) + ", " + std::to_string(a) + ", " + std::to_string(b) + ")");
  }
  void Done() override { Add("Done"); }
  void Status(const char *text, int32_t a, int32_t b) override {
    Add("Status(" + std::string(text) + ", " + std::to_string(a) + ", " + std::to_string(b) + ")");
  }
  void ShowOtaError(const char *caption, const char *text) override {
    Add("ShowOtaError(" + std::string(caption) + ", " + std::string(text) + ")");
  }

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> hold(lock_);
    return lines_;
  }
  /// The lines that begin with prefix.
  std::vector<std::string> Lines(const std::string &prefix) {
    std::vector<std::string> out;
    for (const std::string &line : Lines())
      if (line.rfind(prefix, 0) == 0)
        out.push_back(line);
    return out;
  }

  /// Waits until a line beginning with prefix was recorded; false when none
  /// came within a limit only a hang reaches.
  bool WaitFor(const std::string &prefix) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, std::chrono::seconds(60), [&] {
      for (const std::string &line : lines_)
        if (line.rfind(prefix, 0) == 0)
          return true;
      return false;
    });
  }

private:
  void Add(std::string line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(std::move(line));
    changed_.notify_all();
  }
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

} // namespace fwtest
