// Publishing a hosted site: a project whose home page shows 20 MB of images,
// built and uploaded (request 40003) to the stand-in web-sites server on
// loopback, beside the same number of bytes written to a plain TCP socket
// whose reader discards them, in the same run. The counters give the
// upload's bytes; the gap is the protocol's own cost: building and writing
// the site record, enciphering, the server's checks and its decoding.
#include "base/Blob.h"
#include "base/RefHolder.h"
#include "cloud/ServerHosts.h"
#include "cloud/testkit/WebSitesServerKit.h"
#include "net/TcpTestPeer.h"
#include "pages/PageDef.h"
#include "pages/PageItemDef.h"
#include "pages/vPageItemDef.h"
#include "pages/vSiteDef.h"
#include "project/ProjectMgr.h"
#include "webviewer/ViewerSiteBuild.h"
#include "webviewer/WebSitesClient.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kImages = 20;
constexpr int32_t kImageBytes = 1 << 20;

// The open project: a home page with one image item per image.
void MakeProject() {
  theProjectMgr.reset(CreateProjectMgr());
  PageDef *home = theProjectMgr->NewPage("Home");
  std::vector<uint8_t> bytes(static_cast<size_t>(kImageBytes));
  uint32_t seed = 12345;
  for (int i = 0; i < kImages; ++i) {
    for (uint8_t &b : bytes) {
      seed = seed * 1103515245u + 12345u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    char name[32];
    std::snprintf(name, sizeof name, "IMG%02d.png", i);
    theProjectMgr->SetBlob(name, CreateBlobCopy(bytes.data(), kImageBytes));
    vImgItemDef image(1, 1 + i, 10, 10);
    std::snprintf(image.BlobName, sizeof image.BlobName, "%s", name);
    home->InsertItem(RefHolder<PageItemDef>(new ImgItemDef(home, image)), -1);
  }
}

void BM_PublishSite(benchmark::State &state) {
  MakeProject();
  WebSitesServerKit server;
  KitSite site;
  site.account = "bench@example.com";
  site.project = "Bench";
  site.site = "Images";
  server.AddSite(site);
  SetViewServerHost("127.0.0.1");
  MoveFixedServerPort(FixedServerPort::kWebSites, server.Port());
  std::unique_ptr<WebSitesServerIntf> client(CreateWebSitesServerIntf());
  size_t bytes = 0;
  for (auto _ : state) {
    const std::unique_ptr<vSiteDef> def = BuildViewerSiteDef("Home");
    def->Header().Set("bench@example.com", "Bench", "Images", "Home", "", "", 2);
    if (!client->UploadSite("bench@example.com", 0, *def).IsSuccess()) {
      state.SkipWithError("the upload failed");
      break;
    }
  }
  const std::vector<KitSitesRequest> requests = server.Requests();
  if (!requests.empty())
    bytes = requests.back().size;
  state.counters["upload_bytes"] = static_cast<double>(bytes);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  client.reset();
  RestoreFixedServerPorts();
  ResetServerLookups();
  theProjectMgr.reset();
}

// The same bytes as the upload's record, written to a socket whose reader
// throws them away.
void BM_PlainTcp(benchmark::State &state) {
  const size_t size = static_cast<size_t>(kImages) * static_cast<size_t>(kImageBytes) + 4096;
  LoopbackListener listener;
  const int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(listener.Port()));
  if (connect(client, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
    state.SkipWithError("no connection");
    return;
  }
  const int reader = listener.Accept();
  std::thread discard([reader] {
    std::vector<char> buffer(1 << 16);
    while (recv(reader, buffer.data(), buffer.size(), 0) > 0) {
    }
  });
  const std::vector<char> payload(size, 'x');
  for (auto _ : state) {
    size_t sent = 0;
    while (sent < size) {
      const ssize_t n = send(client, payload.data() + sent, size - sent, MSG_NOSIGNAL);
      if (n <= 0)
        break;
      sent += static_cast<size_t>(n);
    }
  }
  shutdown(client, SHUT_WR);
  discard.join();
  close(client);
  close(reader);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * size));
}

} // namespace

BENCHMARK(BM_PublishSite)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainTcp)->Unit(benchmark::kMillisecond)->UseRealTime();
