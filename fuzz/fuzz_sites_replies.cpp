// Feeds arbitrary reply bodies to the web-sites client's reply readers: the
// first byte picks the reader (the site list, the site costs, the site
// values), the rest is the reply record. Whatever the bytes, a reader
// returns; every text of a site header it fills stays terminated within its
// field, and a failed read leaves the caller's values as they were.
#include "base/pStreamRecord.h"
#include "pages/vSiteHeader.h"
#include "webviewer/WebSitesClient.h"

#include "FuzzChecks.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

void CheckHeader(const vSiteHeader &h) {
  RequireEnded(h.account, sizeof h.account);
  RequireEnded(h.project, sizeof h.project);
  RequireEnded(h.site, sizeof h.site);
  RequireEnded(h.homePage, sizeof h.homePage);
  RequireEnded(h.sitePassword, sizeof h.sitePassword);
  RequireEnded(h.adminPassword, sizeof h.adminPassword);
}

void Read(uint8_t which, const uint8_t *data, size_t size) {
  pStreamReader reply = TopLevelRecord(data, static_cast<int64_t>(size));
  switch (which % 3) {
  case 0: {
    std::vector<vSiteHeader> headers(1);
    if (ReadSiteListReply(reply, &headers)) {
      // Each site took at least its counted fields and numbers.
      if (headers.size() * 36 > size)
        std::abort();
      for (const vSiteHeader &h : headers)
        CheckHeader(h);
    } else if (headers.size() != 1) {
      std::abort();
    }
    break;
  }
  case 1: {
    int32_t site = -7;
    int32_t total = -9;
    if (!ReadSiteCostsReply(reply, &site, &total) && (site != -7 || total != -9))
      std::abort();
    break;
  }
  default: {
    SiteValues values;
    values.value = -3;
    if (!ReadSiteValuesReply(reply, &values) && values.value != -3)
      std::abort();
    break;
  }
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 1)
    return 0;
  Read(data[0], data + 1, size - 1);
  return 0;
}
