// Feeds arbitrary URLs into the web viewer's URL router, and arbitrary
// (URL, body) pairs into its server manager the way the HTTP server's
// request thread does, over a stand-in server that records the answers.
// The first byte is the URL's length, the rest after the URL the body.
// Every record must be sound, and every GET and every POST but the two the
// manager keeps (tab closing, close pending) answered exactly once.
#include "webviewer/PageGenFixtures_test.h"
#include "webviewer/ViewerServer.h"
#include "webviewer/ViewerServerFixtures_test.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The page templates, read once; they are never changed.
void UsePageSources() { static pagegenfixtures::ScopedPageSources sources; }

// The project, the recording server and the manager are made for each input
// and go with it: nothing one input did (answers kept, a parked request, a
// written value) reaches the next.
struct ServedProject {
  vstest::VSTestProject project{{"Plant"}};
  vstest::RecordingHTTPServer http;
  std::unique_ptr<qnViewerServerMgr> manager;

  ServedProject() {
    vstest::AddViewerPages(*theProjectMgr);
    manager.reset(CreateqnViewerServerMgr(&http, nullptr));
    const char *error = nullptr;
    if (!manager->Start(&error))
      std::abort();
  }
  ~ServedProject() {
    manager->Stop();
    manager.reset();
  }
};

// Shorter than the time scripts/fuzz.sh gives one input (-timeout=10), so a
// request left without an answer shows as that, not as a time-out.
constexpr std::chrono::seconds kAnswerWait{4};

void RequireSound(const ViewerRequest &r) {
  if (r.kind < kVRNone || r.kind > kVRHistLink || r.admin > 1 || !std::memchr(r.page, 0, sizeof r.page) ||
      !std::memchr(r.file, 0, sizeof r.file))
    std::abort();
}

void RequireAnsweredOnce(vstest::RecordingHTTPServer &http, uint64_t id) {
  if (http.WaitFor(id, kAnswerWait).status == 0 || http.Times(id) != 1)
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1 || size > 65536)
    return 0;
  const size_t urlLength = std::min<size_t>(data[0], size - 1);
  const std::string url(reinterpret_cast<const char *>(data + 1), urlLength);
  const std::string body(reinterpret_cast<const char *>(data + 1 + urlLength), size - 1 - urlLength);

  const ViewerRequest request = ParseViewerUrl(url.c_str());
  RequireSound(request);

  // No exception is caught here: one that leaves the receiver is a finding.
  UsePageSources();
  ServedProject served;
  const uint64_t get = 1;
  served.manager->Receiver()->ReceiveGet(url.c_str(), "127.0.0.1:1", get);
  RequireAnsweredOnce(served.http, get);
  const uint64_t post = 2;
  served.manager->Receiver()->ReceivePost(url.c_str(), "127.0.0.1:1", post, body.c_str(),
                                          static_cast<int32_t>(body.size()));
  if (request.kind != kVRTabClosing && request.kind != kVRClosePending)
    RequireAnsweredOnce(served.http, post);
  return 0;
}
