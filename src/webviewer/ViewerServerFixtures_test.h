// Test fixtures of the web viewer's server manager: an HTTP server stand-in
// that records every answer by request id, and the contents of an open
// project with two viewer pages (Boiler: a writable and a read-only Numeric;
// Empty: no items) and a named image, and of a static file folder.
#pragma once

#include "base/Blob.h"
#include "base/TestPeer.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"
#include "pages/PageDef.h"
#include "pages/PointItemDef.h"
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/VSFixtures_test.h"
#include "webviewer/ViewerServer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace vstest {

/// Records the answers; Start succeeds unless told to fail.
class RecordingHTTPServer final : public HTTPServer {
public:
  struct Answer {
    int32_t status = 0; // 0: no answer
    std::string body;   // the data of SendOK, the reason of SendStatus
    int32_t kind = -1;  // SendOK's content kind
    int32_t flags = 0;
  };

  bool failStart = false;
  std::atomic<int> starts{0};

  bool Start(char **error, HTTPReceiver *) override {
    ++starts;
    if (failStart) {
      *error = const_cast<char *>("Port in use");
      return false;
    }
    return true;
  }
  void Stop() override {}
  bool IsRunning() override { return true; }
  void SetTimeOut(uint32_t) override {}
  void SetRequestTimeOut(uint32_t) override {}
  bool SendOK(const void *data, int32_t length, uint64_t id, int32_t kind, int32_t flags) override {
    return Record(id, {200, std::string(static_cast<const char *>(data), static_cast<size_t>(length)), kind, flags});
  }
  bool SendStatus(int32_t status, const char *reason, uint64_t id) override {
    return Record(id, {status, reason ? reason : "", -1, 0});
  }
  int GetPort() override { return 0; }

  /// The answer of the id, waiting up to 20 s (a hang) for it.
  Answer WaitFor(uint64_t id, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait_for(hold, limit, [&] { return answers_.count(id) > 0; });
    const auto found = answers_.find(id);
    return found == answers_.end() ? Answer() : found->second;
  }
  bool Answered(uint64_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    return answers_.count(id) > 0;
  }
  /// How many times the id was answered (each id must be answered once).
  int Times(uint64_t id) {
    std::lock_guard<std::mutex> hold(mutex_);
    return times_[id];
  }

private:
  bool Record(uint64_t id, Answer answer) {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      ++times_[id];
      answers_[id] = std::move(answer);
    }
    changed_.notify_all();
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<uint64_t, Answer> answers_;
  std::map<uint64_t, int> times_;
};

/// The PNG-like bytes of the project's named image (zero bytes inside).
inline std::string ImageBytes() { return std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16); }
inline constexpr const char *kImageName = "0123ABCD.png";

/// Fills the open project: page Boiler with a writable Numeric at
/// Plant.Bus.1.Temp and a read-only one at Plant.Bus.1.Flow, page Empty
/// without items, and the named image.
inline void AddViewerPages(ProjectMgr &project) {
  PageDef *boiler = project.NewPage("Boiler");
  const auto add = [&](const char *point, bool readOnly) {
    std::unique_ptr<vPageItemDef> def(pagegenfixtures::PointItem(
        kItemNumeric, pagegenfixtures::PointCommon("Plant", "Bus", "1", point, readOnly)));
    boiler->InsertItem(RefHolder<PageItemDef>(new AnalogItemDef(boiler, dynamic_cast<vAnalogItemDef &>(*def))), -1);
  };
  add("Temp", false);
  add("Flow", true);
  project.NewPage("Empty");
  project.SetBlob(kImageName, CreateBlobCopy(ImageBytes().data(), static_cast<int32_t>(ImageBytes().size())));
}

/// The static files: a style sheet, a text file with a zero byte inside and
/// a PNG file with zero bytes.
inline void WriteStaticFiles(const TempFolder &folder) {
  folder.Write("site.css", "body { color: red; }");
  folder.Write("nul.txt", std::string("before\0after", 12));
  folder.Write("logo.png", ImageBytes());
}

} // namespace vstest
