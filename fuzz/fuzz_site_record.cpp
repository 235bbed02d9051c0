// Reads arbitrary bytes as the records of hosted sites and of history
// settings: a parent record holding a site record 8000 (with its header,
// pages and connections), a history time window 7000, a site header and a
// connection; the bytes as a usage blob, a storage settings record 77000 and
// a block-name list 2005. What is read once and written must read and write
// again to the same bytes.
#include "base/Blob.h"
#include "base/NameList.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "pages/HistTimeWindow.h"
#include "history/HistUsageBlob.h"
#include "history/HistUsageEntry.h"
#include "blocks/Name16List.h"
#include "pages/vSiteConnection.h"
#include "pages/vSiteDef.h"
#include "pages/vSiteHeader.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

template <typename T> Bytes Stored(const T &value) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(256));
  {
    pStreamWriter parent(s.get(), 1, 100);
    value.Write(parent);
  }
  return {s->Data(), s->Data() + s->Size()};
}

/// Once written, a value reads back and writes the very same bytes.
template <typename T, typename Read> void CheckStable(const T &value, Read read) {
  const Bytes once = Stored(value);
  pStreamReader parent(once.data(), static_cast<int32_t>(once.size()));
  const T again = read(parent);
  if (Stored(again) != once)
    __builtin_trap();
}

void HistoryWindow(Blob &blob) {
  pStreamReader parent(&blob);
  HistTimeWindow window(parent);
  if (window.SpanIndex() < 0 || window.SpanIndex() >= kHistSpanCount)
    __builtin_trap();
  (void)window.StartTime();
  (void)window.EndTime();
  (void)window.TimeAt(0.5);
  (void)window.SecondsFromStart(window.GetTime());
  if (std::strlen(window.StepLabel(window.SpanSteps())) >= 20)
    __builtin_trap();
  window.Scroll(3);
  window.Zoom(0);
  window.SetMode(window.GetMode() == 1 ? 0 : 1);
  CheckStable(window, [](pStreamReader &p) { return HistTimeWindow(p); });
}

void Site(Blob &blob) {
  pStreamReader parent(&blob);
  vSiteDef site(parent);
  std::unique_ptr<MutableNameList> pages(site.PageNames());
  for (int32_t i = 0; i < pages->Count(); ++i)
    if (!site.Page(pages->Name(i)))
      __builtin_trap();
  std::unique_ptr<MutableNameList> connections(site.ConnectionNames());
  for (int32_t i = 0; i < connections->Count(); ++i)
    if (!site.Connection(connections->Name(i)))
      __builtin_trap();
  std::unique_ptr<MutableNameList> images(site.ImageNames());
  (void)images->Count();

  // Once written, a site reads back whole and writes the very same bytes.
  const Bytes once = Stored(site);
  pStreamReader again(once.data(), static_cast<int32_t>(once.size()));
  vSiteDef reread(again);
  if (Stored(reread) != once)
    __builtin_trap();
}

void SiteParts(Blob &blob) {
  pStreamReader parent(&blob);
  vSiteHeader header;
  header.Read(parent);
  char name[300];
  header.FullName(name, sizeof name);
  char key[kSiteUrlKeySize];
  SiteUrlKey(key, header.account, header.project, header.site);
  CheckStable(header, [](pStreamReader &p) {
    vSiteHeader h;
    h.Read(p);
    return h;
  });
  vSiteConnection connection;
  connection.Read(parent);
  CheckStable(connection, [](pStreamReader &p) {
    vSiteConnection c;
    c.Read(p);
    return c;
  });
}

void UsageAndNames(const uint8_t *data, size_t size) {
  bool complete = true;
  std::unique_ptr<HistUsage> usage(
      CreateHistUsageFromBlob(RefHolder<Blob>(CreateBlobCopy(data, static_cast<int32_t>(size))), &complete));
  if (usage->FirstDay() > usage->LastDay())
    __builtin_trap();
  std::unique_ptr<Blob> written(HistUsageToBlob(usage.get()));
  std::unique_ptr<HistUsage> back(CreateHistUsageFromBlob(RefHolder<Blob>(CreateBlobCopy(written.get())), &complete));
  std::unique_ptr<Blob> again(HistUsageToBlob(back.get()));
  if (!complete || again->Size() != written->Size() ||
      std::memcmp(again->Data(), written->Data(), static_cast<size_t>(written->Size())) != 0)
    __builtin_trap();

  pStreamReader entryReader(data, static_cast<int32_t>(size));
  (void)HistUsageEntry::Read(entryReader);

  Name16List names;
  if (names.FromBytes(data, static_cast<int32_t>(size))) {
    int32_t length = 0;
    std::unique_ptr<uint8_t[]> once(names.ToBytes(&length));
    Name16List reread;
    if (!reread.FromBytes(once.get(), length) || reread.Count() != names.Count())
      __builtin_trap();
    int32_t length2 = 0;
    std::unique_ptr<uint8_t[]> twice(reread.ToBytes(&length2));
    if (length2 != length || std::memcmp(once.get(), twice.get(), static_cast<size_t>(length)) != 0)
      __builtin_trap();
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20))
    return 0;
  Bytes bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  HistoryWindow(blob);
  Site(blob);
  SiteParts(blob);
  UsageAndNames(bytes.data(), bytes.size());
  return 0;
}
