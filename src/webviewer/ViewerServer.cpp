// The local web viewer's server manager with its request router: the served
// site's queue (page, value, history and set-value work), the request queue
// (static files) and the response queue (every answer but a named image's).
//
// Threads: the HTTP server's request thread parses, makes the request into
// one typed queue job and posts (a values request hands over its parsed points
// shared, kept per body for the next poll); the site thread runs the files
// and data managers;
// the request-queue thread reads static files; the response-queue thread
// writes the answers to the server. Start, Stop, SetParent and IsViewerOpen
// run on the GUI thread.
#include "webviewer/ViewerServer.h"

#include "base/Blob.h"
#include "base/ExceptionBarrier.h"
#include "base/FileKind.h"
#include "base/ProcessQueue.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/sTokens.h"
#include "base/TextHelpers.h"
#include "net/FileSet.h"
#include "net/HTTPServer.h"
#include "pages/PageDef.h"
#include "project/ProjectMgr.h"
#include "webviewer/PageFilesSetMgr.h"
#include "webviewer/VSDataMgr.h"
#include "webviewer/VSDataRecords.h"
#include "webviewer/VSDataRequests.h"
#include "webviewer/VSFilesMgr.h"
#include "webviewer/VSHistDataStreamer.h"
#include "webviewer/VSRT.h"
#include "webviewer/VSStatus.h"
#include "webviewer/ViewerSiteBuild.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace {

constexpr const char *kServiceUnavailable = "Service Unavailable";
constexpr const char *kViewerInternalError = "Internal Server Error";
constexpr const char *kViewerLogSource = "ToolsViewerServer";
constexpr int32_t kDataRecordKind = 200; // "application/octet-stream"

// ------------------------------------------------------------ URL router

// Where a text of the URL is found first decides the command.
struct CommandText {
  const char *text;
  int32_t kind;
};
constexpr CommandText kCommands[] = {
    {"/GetV", kVRValues},           {"/GetHistDataLink", kVRHistLink}, {"/GetHistData", kVRHist},
    {"/GetTxIdConIx", kVRConIx},    {"/SetData", kVRSetValue},         {"/Login", kVRLogin},
    {"/Logout", kVRLogout},         {"/Kick", kVRKick},                {"/ClosePending", kVRClosePending},
    {"/TabClosing", kVRTabClosing},
};

bool IsBlankName(const char *text) {
  for (; *text; ++text)
    if (!std::strchr(" ,\t\r\n", *text))
      return false;
  return true;
}

// ------------------------------------------------------------ jobs

// Every job a queue here carries is a struct of its kind (a ProcessWork the
// queue takes over); only an answer's payload bytes ride beside it as the
// job's one item, copied into the room the queue keeps.

// Points read by value requests: parsed once, shared by the request thread
// and the site thread, never changed.
using SharedPoints = std::shared_ptr<const std::vector<QNPointDef>>;

// A job whose processing tells the poster that every job before it is done.
struct FlushMarker {
  std::promise<void> done;
};

// Counts the jobs a queue's thread has served: each frees a place in the
// queue, which a poster facing a full queue waits for.
class ServedJobs {
public:
  uint64_t Count() const { return served_.load(); }
  void Served() {
    served_.fetch_add(1);
    if (waiters_.load() > 0) {
      std::lock_guard<std::mutex> hold(lock_);
      changed_.notify_all();
    }
  }
  /// Returns once a job was served after the count seen.
  void WaitPast(uint64_t seen) {
    waiters_.fetch_add(1);
    {
      std::unique_lock<std::mutex> hold(lock_);
      changed_.wait(hold, [&] { return served_.load() != seen; });
    }
    waiters_.fetch_sub(1);
  }

private:
  std::atomic<uint64_t> served_{0};
  std::atomic<int32_t> waiters_{0};
  std::mutex lock_;
  std::condition_variable changed_;
};

// Marks the job served when the queue's handler leaves it, however it leaves.
class ServedMark {
public:
  explicit ServedMark(ServedJobs &jobs) : jobs_(jobs) {}
  ~ServedMark() { jobs_.Served(); }
  ServedMark(const ServedMark &) = delete;
  ServedMark &operator=(const ServedMark &) = delete;

private:
  ServedJobs &jobs_;
};

// Posts a flush job (made by make) after the queue's jobs and waits until
// the queue's thread reached its marker. A full queue is drained by its
// thread meanwhile: the post is tried again each time the thread has
// served a job.
template <typename MakeJob> void Flush(ProcessQueue &queue, ServedJobs &served, MakeJob make) {
  FlushMarker marker;
  std::future<void> reached = marker.done.get_future();
  BoolResult result;
  for (;;) {
    const uint64_t seen = served.Count();
    if (queue.Post(result, make(marker)).ok)
      break;
    served.WaitPast(seen);
  }
  reached.wait();
}

// ------------------------------------------------------------ response queue

class VSResponseQueue;
class VSProcessor;

// An answer to write: the request it answers, the processor that writes it,
// the payload's kind and bytes (or the marker of a flush).
struct AnswerJob final : ProcessWork {
  uint64_t requestId = 0;
  VSProcessor *processor = nullptr;
  int32_t type = 0;
  FlushMarker *marker = nullptr;
};

// What a processor reads: the job and its payload bytes.
struct AnswerView {
  const AnswerJob &job;
  const uint8_t *data = nullptr;
  int32_t length = 0;
};

// Writes one answer to the HTTP server on the response queue's thread.
class VSProcessor {
public:
  virtual ~VSProcessor() = default;
  virtual void Process(HTTPServer *server, const AnswerView &answer) = 0;
  /// False for a processor that writes nothing to the server.
  virtual bool Writes() const { return true; }
};

class VSResponseQueue final : public QueueProcessor {
public:
  explicit VSResponseQueue(HTTPServer *server) : server_(server), queue_(CreateProcessQueue()) {
    if (queue_)
      queue_->Sync(this);
  }
  // A job still running when Sync gives up keeps calling this queue's
  // members: the queue's thread is stopped (waited for) before any of them
  // goes.
  ~VSResponseQueue() {
    if (queue_)
      queue_->Sync(nullptr);
    queue_.reset();
  }

  /// Queues the answer; a refused one is answered 500 at once.
  void Post(uint64_t requestId, VSProcessor *processor, int32_t type, const void *data, int32_t length) {
    auto job = std::make_unique<AnswerJob>();
    job->requestId = requestId;
    job->processor = processor;
    job->type = type;
    ProcessItem payload;
    payload.data = length > 0 ? data : nullptr;
    payload.length = length > 0 ? length : 0;
    BoolResult result;
    if (!queue_)
      FormatToString(result, "Process Queue Full");
    else
      queue_->Post(result, std::move(job), std::span<const ProcessItem>(&payload, payload.length > 0 ? 1 : 0));
    if (!result.ok && server_)
      server_->SendStatus(500, result.text.c_str(), requestId);
  }

  /// Returns once every answer posted before has been written.
  void Flush();

  void Process(ProcessJob *job) override {
    const ServedMark served(served_);
    const auto *answer = dynamic_cast<const AnswerJob *>(job->Work());
    if (!answer || !answer->processor || (!server_ && answer->processor->Writes()))
      return;
    AnswerView view{*answer};
    if (job->Count() > 0) {
      view.data = static_cast<const uint8_t *>(job->Item(0).data);
      view.length = job->Item(0).length;
    }
    try {
      answer->processor->Process(server_, view);
    } catch (...) {
      LogCaughtException(kViewerLogSource, "writing a viewer answer");
      if (server_)
        server_->SendStatus(500, kViewerInternalError, answer->requestId);
    }
  }

private:
  HTTPServer *server_;
  ServedJobs served_; // before the queue, whose running job marks it
  std::unique_ptr<ProcessQueue> queue_;
};

// A file answer: the text kinds are sent up to their first zero byte.
void SendFile(HTTPServer *server, const AnswerView &a, int32_t flags) {
  int32_t length = a.length;
  if (IsTextFileKind(a.job.type) && a.data)
    length = static_cast<int32_t>(strnlen(reinterpret_cast<const char *>(a.data), static_cast<size_t>(a.length)));
  server->SendOK(a.data, length, a.job.requestId, a.job.type, flags);
}

class FileVSProcessor final : public VSProcessor {
public:
  void Process(HTTPServer *server, const AnswerView &a) override { SendFile(server, a, HTTPServer::kFlagCrossOrigin); }
};

class StaticFileVSProcessor final : public VSProcessor {
public:
  void Process(HTTPServer *server, const AnswerView &a) override {
    SendFile(server, a, HTTPServer::kFlagCrossOrigin | HTTPServer::kFlagCache);
  }
};

class DataAPIVSProcessor final : public VSProcessor {
  static constexpr int32_t kAnswerBlock = 4096;
  static constexpr int64_t kKeptBlockLimit = 64 * 1024;
  // Drops the thread's stream when an answer has grown it past the limit.
  struct StreamTrim {
    std::unique_ptr<bStreamPlus> &stream;
    ~StreamTrim() {
      if (stream && stream->Size() > kKeptBlockLimit)
        stream.reset();
    }
  };

public:
  void Process(HTTPServer *server, const AnswerView &a) override {
    // One stream per response thread, emptied for every answer; a block
    // grown by a large history answer is not kept.
    thread_local std::unique_ptr<bStreamPlus> kept;
    if (!kept)
      kept.reset(CreatebStreamPlus(kAnswerBlock));
    const std::unique_ptr<bStreamPlus> &stream = kept;
    stream->Clear();
    const StreamTrim trim{kept};
    bool written = false;
    switch (static_cast<uint32_t>(a.job.type)) {
    case kVSValuesRecord:
      written = WriteValuesResponse(stream.get(), a.data, a.length);
      break;
    case kVSOKRecord:
      written = WriteOKResponse(stream.get());
      break;
    case kVSHistRecord: {
      std::unique_ptr<VSHistDataReader> reader(CreateVSHistDataReader(a.data, a.length));
      written = reader && WriteHistResponse(stream.get(), *reader);
      break;
    }
    default:
      break;
    }
    if (!written) {
      server->SendStatus(500, "Response Write Error", a.job.requestId);
      return;
    }
    server->SendOK(stream->Data(), static_cast<int32_t>(stream->Size()), a.job.requestId, kDataRecordKind,
                   HTTPServer::kFlagCrossOrigin);
  }
};

class VSRQErrorProcessor final : public VSProcessor {
public:
  void Process(HTTPServer *server, const AnswerView &a) override {
    const std::string text =
        a.data ? std::string(reinterpret_cast<const char *>(a.data),
                             strnlen(reinterpret_cast<const char *>(a.data), static_cast<size_t>(a.length)))
               : std::string();
    server->SendStatus(a.job.type, text.c_str(), a.job.requestId);
  }
};

class ConIxdmyProcessor final : public VSProcessor {
public:
  void Process(HTTPServer *server, const AnswerView &a) override {
    server->SendOK("1,1", 3, a.job.requestId, kFileKindHtml, HTTPServer::kFlagCrossOrigin);
  }
};

class FlushVSProcessor final : public VSProcessor {
public:
  bool Writes() const override { return false; }
  void Process(HTTPServer *, const AnswerView &a) override {
    if (a.job.marker)
      a.job.marker->done.set_value();
  }
};

FileVSProcessor theFileProcessor;
StaticFileVSProcessor theStaticFileProcessor;
DataAPIVSProcessor theDataProcessor;
VSRQErrorProcessor theErrorProcessor;
ConIxdmyProcessor theConIxProcessor;
FlushVSProcessor theFlushProcessor;

void VSResponseQueue::Flush() {
  if (!queue_)
    return;
  ::Flush(*queue_, served_, [](FlushMarker &marker) {
    auto job = std::make_unique<AnswerJob>();
    job->processor = &theFlushProcessor;
    job->marker = &marker;
    return job;
  });
}

/// An error answer through the response queue; text is sent as it stands.
void SendViewerText(VSResponseQueue &queue, uint64_t requestId, int32_t status, const std::string &text) {
  queue.Post(requestId, &theErrorProcessor, status, text.c_str(), static_cast<int32_t>(text.size() + 1));
}

/// The same with the text formatted (at most 4095 characters).
void SendViewerResponse(VSResponseQueue &queue, uint64_t requestId, int32_t status, const char *format, ...)
    __attribute__((format(printf, 4, 5)));
void SendViewerResponse(VSResponseQueue &queue, uint64_t requestId, int32_t status, const char *format, ...) {
  char text[4096];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  SendViewerText(queue, requestId, status, text);
}

// ------------------------------------------------------------ request queue

class VSRequestProcessor;

// A static file to read.
struct StaticFileJob final : ProcessWork {
  uint64_t requestId = 0;
  VSRequestProcessor *processor = nullptr;
  std::string name;
};

class VSRequestProcessor {
public:
  virtual ~VSRequestProcessor() = default;
  virtual void Request(const StaticFileJob &job, VSResponseQueue &responses) = 0;
};

class VSRequestQueue final : public QueueProcessor {
public:
  explicit VSRequestQueue(VSResponseQueue &responses) : responses_(responses), queue_(CreateProcessQueue()) {
    if (queue_)
      queue_->Sync(this);
  }
  ~VSRequestQueue() {
    if (queue_)
      queue_->Sync(nullptr);
    queue_.reset(); // its thread stopped while the members live
  }

  /// Posts the job; a refused one is answered 500 with the queue's text.
  void Post(std::unique_ptr<StaticFileJob> job) {
    const uint64_t requestId = job->requestId;
    BoolResult result;
    if (!queue_)
      FormatToString(result, "Process Queue Full");
    else
      queue_->Post(result, std::move(job));
    if (!result.ok)
      SendViewerText(responses_, requestId, 500, result.text);
  }

  void Process(ProcessJob *job) override {
    const auto *request = dynamic_cast<const StaticFileJob *>(job->Work());
    if (!request || !request->processor)
      return;
    try {
      request->processor->Request(*request, responses_);
    } catch (...) {
      LogCaughtException(kViewerLogSource, "reading a static file");
      SendViewerText(responses_, request->requestId, 500, kViewerInternalError);
    }
  }

private:
  VSResponseQueue &responses_;
  std::unique_ptr<ProcessQueue> queue_;
};

// Serves the names the static file set held when it was made.
class StaticFilesRequestor final : public VSRequestProcessor {
public:
  StaticFilesRequestor(VSRequestQueue &requests, FileSet *files) : requests_(requests), files_(files) {
    if (!files_)
      return;
    std::unique_ptr<MutableNameList> names(files_->GetNames());
    for (int32_t i = 0; names && i < names->Count(); ++i)
      names_.insert(names->Name(i));
  }

  /// False when the file name is not one of the static files (case counts).
  bool TryQueue(const char *fileName, uint64_t requestId) {
    if (!names_.count(fileName))
      return false;
    auto job = std::make_unique<StaticFileJob>();
    job->requestId = requestId;
    job->processor = this;
    job->name = fileName;
    requests_.Post(std::move(job));
    return true;
  }

  void Request(const StaticFileJob &job, VSResponseQueue &responses) override {
    FileLookup file = files_ ? files_->GetFile(job.name.c_str()) : FileLookup();
    if (file.status != 0) {
      SendViewerText(responses, job.requestId, 404, file.message);
      return;
    }
    // The set counts a zero byte after every file's bytes: an image is sent
    // without it.
    responses.Post(job.requestId, &theStaticFileProcessor, file.kind, file.data, file.size > 0 ? file.size - 1 : 0);
  }

private:
  VSRequestQueue &requests_;
  FileSet *files_;
  std::set<std::string, std::less<>> names_;
};

// ------------------------------------------------------------ served site

// The site's jobs, one struct per kind.
struct FileJob {
  std::string page;
  std::string file;
};
struct ValuesJob {
  SharedPoints points;
};
struct HistJob {
  int64_t start = 0;
  int64_t end = 0;
  int32_t sampleCount = 0;
  std::vector<QNPointDef> points;
};
struct SetValueJob {
  QNPointDef point;
  float value = 0;
  uint8_t admin = 0;
  std::string page;
};
// The release's marker: every job before it has been served.
struct FlushJob {
  FlushMarker *marker = nullptr;
};

struct SiteJob final : ProcessWork {
  using Kind = std::variant<FileJob, ValuesJob, HistJob, SetValueJob, FlushJob>;
  SiteJob(uint64_t id, Kind what) : requestId(id), kind(std::move(what)) {}
  uint64_t requestId = 0;
  Kind kind;
};

template <typename... F> struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F> Overloaded(F...) -> Overloaded<F...>;

// How long the site thread waits for the GUI thread's copy of a page.
constexpr auto kPageCopyWait = std::chrono::seconds(10);

// The page source of the local site: the open project's viewer pages.
//
// The GUI thread adds, renames and deletes pages and edits their items in
// place, so the site thread never reads a project page: the GUI thread
// copies the page between two of its events (the site page holds copies of
// the page's items), and the site thread works on the copy.
class qnViewerSiteDEFS final : public ViewerSiteDEFS {
public:
  vPageDef *GetPage(const char *name) override {
    const std::string page = name ? name : "";
    if (OnProjectThread())
      return CopyPage(page).release();
    auto call = std::make_shared<PageCopy>();
    std::shared_ptr<Waits> waits = waits_;
    if (!PostToProjectThread([call, waits, page] {
          std::unique_ptr<vPageDef> copy = CopyPage(page);
          std::lock_guard<std::mutex> hold(waits->lock);
          call->page = std::move(copy);
          call->done = true;
          waits->changed.notify_all();
        }))
      return nullptr;
    std::unique_lock<std::mutex> hold(waits->lock);
    waits->changed.wait_for(hold, kPageCopyWait, [&] { return call->done || waits->cancelled; });
    return call->page.release();
  }
  // A page's built files are kept while this stays the same. Read on the
  // project's thread, as the page itself is (0 when it does not answer).
  int32_t GetPageVersion(const char *name) override {
    const std::string page = name ? name : "";
    if (OnProjectThread())
      return PageVersion(page);
    auto call = std::make_shared<VersionCall>();
    std::shared_ptr<Waits> waits = waits_;
    if (!PostToProjectThread([call, waits, page] {
          const int32_t version = PageVersion(page);
          std::lock_guard<std::mutex> hold(waits->lock);
          call->version = version;
          call->done = true;
          waits->changed.notify_all();
        }))
      return 0;
    std::unique_lock<std::mutex> hold(waits->lock);
    waits->changed.wait_for(hold, kPageCopyWait, [&] { return call->done || waits->cancelled; });
    return call->done ? call->version : 0;
  }
  const char *GetSiteName() override { return "The Site"; }

  /// Ends every wait for the GUI thread, now and from now on (the site is
  /// being released, perhaps by the GUI thread itself); those pages are not
  /// found.
  void Cancel() {
    std::lock_guard<std::mutex> hold(waits_->lock);
    waits_->cancelled = true;
    waits_->changed.notify_all();
  }

private:
  struct PageCopy {
    std::unique_ptr<vPageDef> page;
    bool done = false;
  };
  struct VersionCall {
    int32_t version = 0;
    bool done = false;
  };
  struct Waits {
    std::mutex lock; // guards the calls' results and the flag
    std::condition_variable changed;
    bool cancelled = false;
  };

  // On the project's thread.
  static int32_t PageVersion(const std::string &name) {
    RefHolder<ProjectMgr> project = HoldOpenProject();
    if (!project)
      return 0;
    const int32_t index = project->FindPage(name.c_str());
    PageDef *page = index < 0 ? nullptr : project->GetPage(index);
    return page ? ViewerSitePageVersion(*page) : 0;
  }

  // On the project's thread.
  static std::unique_ptr<vPageDef> CopyPage(const std::string &name) {
    RefHolder<ProjectMgr> project = HoldOpenProject();
    if (!project)
      return nullptr;
    PageDef *page = project->GetPage(project->FindPage(name.c_str()));
    return page ? BuildViewerSitePage(*page) : nullptr;
  }

  std::shared_ptr<Waits> waits_ = std::make_shared<Waits>();
};

// One served site: its queue and thread, its files and data managers.
class ViewerSite final : public QueueProcessor {
public:
  ViewerSite(std::shared_ptr<PageFilesSetMgr> pages, std::shared_ptr<VSRTmgr> readers, VSResponseQueue &responses)
      : pages_(std::move(pages)), readers_(std::move(readers)), responses_(responses), queue_(CreateProcessQueue()),
        files_(CreateVSFilesMgr(pages_.get())), data_(CreateVSDataMgr(readers_.get(), files_.get())) {
    if (queue_)
      queue_->Sync(this);
  }

  // Waiting jobs are answered 503 "Service Unavailable"; the one in
  // progress finishes first.
  /// From now on every job is answered 503 "Service Unavailable".
  void BeginRelease() { released_.store(true, std::memory_order_release); }

  ~ViewerSite() {
    if (!queue_)
      return;
    BeginRelease();
    ::Flush(*queue_, served_, [](FlushMarker &marker) { return std::make_unique<SiteJob>(0, FlushJob{&marker}); });
    queue_->Sync(nullptr);
    queue_.reset();
  }

  BoolResult &QueueFile(BoolResult &out, const char *page, const char *file, uint64_t requestId) {
    return Post(out, requestId, FileJob{page, file});
  }
  /// The job carries the shared points, not a copy of them.
  BoolResult &QueueValues(BoolResult &out, const SharedPoints &points, uint64_t requestId) {
    return Post(out, requestId, ValuesJob{points});
  }
  BoolResult &QueueHist(BoolResult &out, VSHistRequest &&request, uint64_t requestId) {
    return Post(out, requestId, HistJob{request.start, request.end, request.sampleCount, std::move(request.points)});
  }
  BoolResult &QueueSetValue(BoolResult &out, const VSSetVRequest &request, uint64_t requestId) {
    char page[kVSPageNameSize];
    SafeStrCopy(page, request.pageName, sizeof page);
    return Post(out, requestId, SetValueJob{request.point, request.value, request.admin, page});
  }

  void Process(ProcessJob *job) override {
    const ServedMark served(served_);
    const auto *site = dynamic_cast<const SiteJob *>(job->Work());
    if (!site)
      return;
    // A request whose work throws is answered 500; the site serves the next.
    try {
      Serve(*site);
    } catch (...) {
      LogCaughtException(kViewerLogSource, "serving a site request");
      if (!std::holds_alternative<FlushJob>(site->kind))
        SendViewerText(responses_, site->requestId, 500, kViewerInternalError);
    }
  }

private:
  void Serve(const SiteJob &job) {
    if (const auto *flush = std::get_if<FlushJob>(&job.kind)) {
      flush->marker->done.set_value();
      return;
    }
    const uint64_t id = job.requestId;
    if (released_.load(std::memory_order_acquire)) {
      SendViewerText(responses_, id, 503, kServiceUnavailable);
      return;
    }
    std::visit(Overloaded{
                   [&](const FileJob &f) { File(id, f.page, f.file); },
                   [&](const ValuesJob &v) { Answer(id, data_->GetSharedValues(v.points), kVSValuesRecord); },
                   [&](const HistJob &h) {
                     Answer(id, data_->GetHist(h.points, h.start, h.end, h.sampleCount), kVSHistRecord);
                   },
                   [&](const SetValueJob &s) {
                     Answer(id, data_->SetValue(s.point, s.value, s.admin, s.page.c_str()), kVSOKRecord);
                   },
                   [](const FlushJob &) {},
               },
               job.kind);
  }

  BoolResult &Post(BoolResult &out, uint64_t requestId, SiteJob::Kind kind) {
    if (!queue_)
      return FormatToString(out, "Process Queue Full");
    return queue_->Post(out, std::make_unique<SiteJob>(requestId, std::move(kind)));
  }

  void File(uint64_t id, const std::string &page, const std::string &file) {
    VSFilesRsp *response = files_->GetFile(page.c_str(), file.c_str());
    if (!response->IsOK()) {
      SendViewerText(responses_, id, 404, response->Text());
      return;
    }
    responses_.Post(id, &theFileProcessor, response->Kind(), response->Data(), response->Size());
  }

  void Answer(uint64_t id, VSDataRsp *response, uint32_t record) {
    if (!response->IsOK()) {
      SendViewerText(responses_, id, 404, response->ErrorText());
      return;
    }
    responses_.Post(id, &theDataProcessor, static_cast<int32_t>(record), response->Data(), response->Size());
  }

  std::shared_ptr<PageFilesSetMgr> pages_;
  std::shared_ptr<VSRTmgr> readers_;
  VSResponseQueue &responses_;
  std::unique_ptr<ProcessQueue> queue_;
  std::unique_ptr<VSFilesMgr> files_;
  std::unique_ptr<VSDataMgr> data_;
  std::atomic<bool> released_{false};
  ServedJobs served_;
};

// ------------------------------------------------------------ the manager

class qnViewerServerMgrImpl final : public qnViewerServerMgr, public HTTPReceiver {
public:
  qnViewerServerMgrImpl(HTTPServer *server, FileSet *staticFiles)
      : server_(server), responses_(server), requests_(responses_), statics_(requests_, staticFiles) {}

  ~qnViewerServerMgrImpl() override {
    if (defs_)
      defs_->Cancel();
    std::unique_ptr<ViewerSite> site;
    {
      std::lock_guard<std::mutex> hold(siteLock_);
      site = std::move(site_);
    }
    site.reset();
    responses_.Flush();
  }

  bool Start(const char **errorText) override {
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      closing_ = false;
    }
    pageServed_.store(false);
    std::unique_ptr<ViewerSite> previous;
    {
      std::lock_guard<std::mutex> hold(siteLock_);
      if (site_)
        site_->BeginRelease();
      previous = std::move(site_);
    }
    // Its waiting requests are answered before the server restarts; a page
    // it waits for from this (the GUI) thread is not found.
    if (defs_)
      defs_->Cancel();
    previous.reset();
    responses_.Flush();
    readers_.reset(CreateLocalVSRTMgr());
    defs_ = std::make_shared<qnViewerSiteDEFS>();
    pages_.reset(CreatePageFilesSetMgr(defs_));
    auto site = std::make_unique<ViewerSite>(pages_, readers_, responses_);
    {
      std::lock_guard<std::mutex> hold(siteLock_);
      site_ = std::move(site);
    }
    char *error = nullptr;
    const bool started = server_ && server_->Start(&error, this);
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      running_.store(started);
    }
    if (errorText)
      *errorText = started ? "" : (error ? error : "No HTTP server");
    return started;
  }

  void Stop() override {
    // Every open view learns the end: each close request it holds is
    // answered, and none is parked from now on.
    std::vector<OpenView> views;
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      running_.store(false);
      views.swap(views_);
      closing_ = false;
    }
    for (const OpenView &view : views)
      SendViewerText(responses_, view.parked, 503, kServiceUnavailable);
  }

  void SetParent(qnViewerServerMgrParent *parent) override { parent_ = parent; }
  HTTPReceiver *Receiver() override { return this; }

  bool IsViewerOpen() override {
    std::lock_guard<std::mutex> hold(viewLock_);
    if (!closing_)
      return true;
    ++closingChecks_;
    return closingChecks_ < kClosingChecks || std::chrono::steady_clock::now() - closingSince_ < kClosingGrace;
  }

  bool PageServed() const override { return pageServed_.load(); }

  void ReceiveGet(const char *url, const char *, uint64_t requestId) override {
    KeepOpen();
    const ViewerRequest request = ParseViewerUrl(url);
    // The page's own address reads as no kind, its file as "page.html".
    if (std::strcmp(request.file, "page.html") == 0)
      pageServed_.store(true);
    if (RefHolder<ProjectMgr> project = HoldOpenProject()) {
      if (RefHolder<Blob> image = project->HoldBlob(request.file)) {
        server_->SendOK(image->Data(), image->Size(), requestId, kFileKindPng, HTTPServer::kFlagCrossOrigin);
        return;
      }
    }
    if (statics_.TryQueue(request.file, requestId))
      return;
    std::lock_guard<std::mutex> hold(siteLock_);
    if (!site_) {
      SendViewerText(responses_, requestId, 404, "Site Not Found");
      return;
    }
    BoolResult result;
    if (!site_->QueueFile(result, request.page, request.file, requestId).ok)
      SendViewerResponse(responses_, requestId, 500, "Queue VS File Request Error:%s", result.text.c_str());
  }

  void ReceivePost(const char *url, const char *, uint64_t requestId, const char *body, int32_t length) override {
    const ViewerRequest request = ParseViewerUrl(url);
    if (request.kind != kVRTabClosing)
      KeepOpen();
    if (!running_.load()) {
      SendViewerText(responses_, requestId, 503, kServiceUnavailable);
      return;
    }
    switch (request.kind) {
    case kVRTabClosing:
      // Answered at once: the page that sent it is going, and its
      // connection must not wait for an answer that never comes.
      CloseView(ViewName(body, length));
      SendViewerText(responses_, requestId, 204, "");
      return;
    case kVRClosePending:
      OpenViewHolding(ViewName(body, length), requestId);
      return;
    case kVRConIx:
      responses_.Post(requestId, &theConIxProcessor, 0, nullptr, 0);
      return;
    default:
      break;
    }
    std::lock_guard<std::mutex> hold(siteLock_);
    if (!site_) {
      SendViewerText(responses_, requestId, 404, "Site Not Found");
      return;
    }
    ProcessDataReq(*site_, request, body ? body : "", requestId);
  }

private:
  // A view of the preview: one page open in a browser tab, known by the
  // name its page posts with its close and tab-closing requests, and the
  // close request it holds open (answered when the preview stops).
  struct OpenView {
    std::string name;
    uint64_t parked = 0;
  };
  // How many views are held; past it the one registered longest ago is let
  // go (its close request answered 204, so a page still open asks again).
  static constexpr size_t kMaxOpenViews = 64;
  // The longest view name kept (a page's own is much shorter).
  static constexpr int32_t kViewNameLength = 64;
  // Once the last view has gone, the preview ends at the third check and no
  // sooner than this: the page that follows it in the tab (a link, Back,
  // Forward) makes itself known first.
  static constexpr int32_t kClosingChecks = 3;
  static constexpr std::chrono::milliseconds kClosingGrace{2000};

  static std::string ViewName(const char *body, int32_t length) {
    if (!body || length <= 0)
      return {};
    return std::string(body, strnlen(body, static_cast<size_t>(std::min(length, kViewNameLength))));
  }

  // Any request but a tab closing: a page of the preview is there.
  void KeepOpen() {
    std::lock_guard<std::mutex> hold(viewLock_);
    closing_ = false;
  }

  // The view's close request is held until the preview stops; a request it
  // held before is answered 204 (the page no longer waits for it).
  void OpenViewHolding(const std::string &name, uint64_t requestId) {
    uint64_t released = 0;
    bool running = false;
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      running = running_.load();
      if (running) {
        auto view = std::find_if(views_.begin(), views_.end(), [&](const OpenView &v) { return v.name == name; });
        if (view == views_.end() && views_.size() >= kMaxOpenViews)
          view = views_.begin();
        if (view != views_.end()) {
          released = view->parked;
          views_.erase(view);
        }
        views_.push_back({name, requestId});
        closing_ = false;
      }
    }
    // Stopped since the request came in: it learns the end at once.
    if (!running)
      SendReleased(requestId, 503);
    SendReleased(released, 204);
  }

  // The view's page is going: when no view is left, the preview is closing.
  void CloseView(const std::string &name) {
    uint64_t released = 0;
    {
      std::lock_guard<std::mutex> hold(viewLock_);
      auto view = std::find_if(views_.begin(), views_.end(), [&](const OpenView &v) { return v.name == name; });
      if (view != views_.end()) {
        released = view->parked;
        views_.erase(view);
      }
      if (views_.empty()) {
        closing_ = true;
        closingChecks_ = 0;
        closingSince_ = std::chrono::steady_clock::now();
      }
    }
    SendReleased(released, 204);
  }

  void SendReleased(uint64_t requestId, int32_t status) {
    if (requestId)
      SendViewerText(responses_, requestId, status, status == 503 ? kServiceUnavailable : "");
  }

  // On the request thread, under siteLock_.
  void ProcessDataReq(ViewerSite &site, const ViewerRequest &request, const char *body, uint64_t requestId) {
    VSStatus status;
    BoolResult queued;
    switch (request.kind) {
    case kVRValues: {
      // A page asks for the same points at every poll: the points of the
      // last bodies that parsed are kept for the next request with one of
      // them. The site reads them shared, and keeps its grouping of them
      // while the same points come again.
      auto kept = std::find_if(keptBodies_.begin(), keptBodies_.end(),
                               [&](const KeptBody &k) { return k.body == body; });
      if (kept == keptBodies_.end()) {
        std::vector<QNPointDef> points;
        if (!ExtractVSValuesRequest(status, body, points).ok)
          return SendViewerResponse(responses_, requestId, 500, "ExtractVSValuesRequest Error:%s",
                                    status.text.c_str());
        KeptBody fresh{body, std::make_shared<const std::vector<QNPointDef>>(std::move(points))};
        // It takes the place of the body used longest ago.
        if (keptBodies_.size() < kVSKeptValueLists)
          keptBodies_.emplace_back();
        kept = keptBodies_.end() - 1;
        *kept = std::move(fresh);
      }
      std::rotate(keptBodies_.begin(), kept, kept + 1); // the latest first
      if (!site.QueueValues(queued, keptBodies_.front().points, requestId).ok)
        SendViewerResponse(responses_, requestId, 500, "QueueRequestValues Error:%s", queued.text.c_str());
      return;
    }
    case kVRHist:
    case kVRHistLink: {
      VSHistRequest hist;
      if (!ExtractVSHistRequest(status, body, hist).ok)
        return SendViewerResponse(responses_, requestId, 500, "ExtractVSHistRequest Error:%s", status.text.c_str());
      const bool link = request.kind == kVRHistLink;
      if (!site.QueueHist(queued, std::move(hist), requestId).ok)
        SendViewerResponse(responses_, requestId, 500, link ? "QueueRequestHistLink Error::%s"
                                                            : "QueueRequestHist Error::%s",
                           queued.text.c_str());
      return;
    }
    case kVRSetValue: {
      // The page shows a refusal to the user as its text stands.
      VSSetVRequest set;
      if (!ExtractVSSetVRequest(status, body, set).ok)
        return SendViewerText(responses_, requestId, 500, status.text);
      // No right comes from the request: every browser write is checked
      // against the page's writable points.
      set.admin = 0;
      SafeStrCopy(set.pageName, request.page, sizeof set.pageName);
      if (!site.QueueSetValue(queued, set, requestId).ok)
        SendViewerResponse(responses_, requestId, 500, "The value was not written: %s", queued.text.c_str());
      return;
    }
    default:
      SendViewerResponse(responses_, requestId, 500, "ProcessDataReq:Unknown VSData req:%d", request.kind);
      return;
    }
  }

  HTTPServer *server_;
  // Built in this order, released backwards: the site's answers go through
  // the response queue, which lives longest.
  VSResponseQueue responses_;
  VSRequestQueue requests_;
  StaticFilesRequestor statics_;
  std::mutex siteLock_; // held while the request thread posts to the site
  std::unique_ptr<ViewerSite> site_;
  // Under siteLock_: the last /GetV bodies that parsed and their points,
  // the latest first (each browser tab polls its page's body).
  struct KeptBody {
    std::string body;
    SharedPoints points;
  };
  std::vector<KeptBody> keptBodies_;
  std::shared_ptr<VSRTmgr> readers_;
  std::shared_ptr<qnViewerSiteDEFS> defs_;
  std::shared_ptr<PageFilesSetMgr> pages_;
  std::atomic<bool> running_{false}; // set and cleared under viewLock_
  std::mutex viewLock_;              // guards the views and the closing state
  std::vector<OpenView> views_;      // the one registered longest ago first
  bool closing_ = false;             // the last view went, nothing came since
  int32_t closingChecks_ = 0;
  std::chrono::steady_clock::time_point closingSince_;
  std::atomic<bool> pageServed_{false};
  qnViewerServerMgrParent *parent_ = nullptr;
};

std::atomic<qnViewerServerMgr *> theViewerServerMgr{nullptr};

} // namespace

namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

/// A page name as the browser sends it: "%" and two hexadecimal digits
/// stand for a byte (the preview opens "Main Hall" as "Main%20Hall"). A
/// separator or a zero byte so written stays as written.
void DecodePageName(char *name) {
  char *out = name;
  for (const char *in = name; *in; ++in) {
    const int high = in[0] == '%' ? HexDigit(in[1]) : -1;
    const int low = high >= 0 ? HexDigit(in[2]) : -1;
    const int byte = high * 16 + low;
    if (high >= 0 && low >= 0 && byte != 0 && byte != '/' && byte != '\\') {
      *out++ = static_cast<char>(byte);
      in += 2;
    } else {
      *out++ = *in;
    }
  }
  *out = 0;
}

ViewerRequest ParseUrl(const char *url) {
  ViewerRequest request;
  if (!url)
    return request;
  sTokens segments(url, "/", true);
  const int32_t count = segments.Count();
  if (count < 5)
    return request;
  request.kind = kVRFile;
  SafeStrCopy(request.page, segments.Token(5), sizeof request.page);
  DecodePageName(request.page);
  if (count == 5) {
    SafeStrCopy(request.file, "page.html", sizeof request.file);
    return request;
  }
  SafeStrCopy(request.file, segments.Token(6), sizeof request.file);
  if (IsBlankName(request.file))
    SafeStrCopy(request.file, "page.html", sizeof request.file);
  if (std::strstr(request.file, "?admin")) {
    request.admin = 1;
    SafeStrCopy(request.file, "page.html", sizeof request.file);
  }
  if (FileKindFromName(url) != kFileKindText)
    return request;
  request.kind = kVRNone;
  for (const CommandText &command : kCommands)
    if (std::strstr(url, command.text)) {
      request.kind = command.kind;
      break;
    }
  return request;
}

} // namespace

ViewerRequest ParseViewerUrl(const char *url) {
  // A page polls the same URL again and again: each thread keeps the record
  // of the last URL it parsed (of a usual length).
  constexpr size_t kKeptUrlLength = 2048;
  thread_local std::string lastUrl;
  thread_local ViewerRequest lastRequest;
  thread_local bool kept = false;
  if (!url)
    return ParseUrl(url);
  if (kept && lastUrl == url)
    return lastRequest;
  const ViewerRequest request = ParseUrl(url);
  kept = false;
  if (std::strlen(url) <= kKeptUrlLength) {
    lastUrl = url;
    lastRequest = request;
    kept = true;
  }
  return request;
}

qnViewerServerMgr *CreateqnViewerServerMgr(HTTPServer *server, FileSet *staticFiles) {
  return new qnViewerServerMgrImpl(server, staticFiles);
}

qnViewerServerMgr *TheViewerServerMgr() { return theViewerServerMgr.load(); }
void SetViewerServerMgr(qnViewerServerMgr *manager) { theViewerServerMgr.store(manager); }
