/*
 * Turns a site into one nested record and back, and looks up its parts by name. Reading takes
 * header, pages, connections and images in the order Write puts them, and checks that an entry is
 * there before taking it. A shortfall clears complete_ but keeps what was read, and no later step
 * sets it again. The lookups return pointers to what the site itself holds, so the caller does not
 * own them.
 */
#include "pages/vSiteDef.h"

#include "base/ByteOrder.h"
#include "base/NameList.h"
#include "base/pStreamRecord.h"
#include "pages/CountedText.h"

#include <cstring>

namespace {

/// True when a whole nested record follows at the read offset.
bool NextRecordFits(const pStreamReader &record) {
  if (record.Remaining() < kRecordHeaderSize)
    return false;
  // The length follows type and version in the header, hence offset 8, and may only be loaded once
  // a whole header is known to be there. It is compared with a difference because adding the
  // header size to a huge length could overflow.
  const int32_t length = LoadInt32(record.Next() + 8);
  return length >= 0 && length <= record.Remaining() - kRecordHeaderSize;
}

// The least bytes an image takes: a name (count, one zero byte) and a blob
// size.
constexpr int32_t kLeastImageBytes = 4 + 1 + 4;

/// Reads a count that must be there; false for a missing or negative one.
bool GetCount(pStreamReader &record, int32_t &count) {
  count = 0;
  if (!record.GetInt32(&count) || count < 0) {
    // A zeroed count makes the caller's loop run no times, and reading goes on with the next
    // count: -1 pages followed by one connection still yields that connection.
    count = 0;
    return false;
  }
  return true;
}

} // namespace

vSiteDef::vSiteDef(int32_t id) : MsgBase("vSiteDef") { header_.id = id; }

vSiteDef::vSiteDef(pStreamReader &parent) : MsgBase("vSiteDef") {
  pStreamReader record(&parent);
  ReadRecord(record);
  if (!complete_) {
    // The 2 leaves room for the dot and the ending zero.
    char name[vSiteHeader::kProjectSize + vSiteHeader::kSiteSize + 2];
    Msg(kLogW, "Site(%s) record is incomplete: read %d pages, %d connections, %d images",
        header_.FullName(name, sizeof name), static_cast<int>(Pages.size()), static_cast<int>(Connections.size()),
        static_cast<int>(Images.size()));
  }
}

void vSiteDef::ReadRecord(pStreamReader &record) {
  if (record.IsEmpty()) {
    complete_ = false;
    return;
  }
  header_.Read(record);

  int32_t count = 0;
  if (!GetCount(record, count))
    complete_ = false;
  for (int32_t i = 0; i < count; ++i) {
    // Stops a false count early: 1000000 with one page present ends on the second pass.
    if (!NextRecordFits(record)) {
      complete_ = false;
      break;
    }
    RefHolder<vPageDef> page(new vPageDef);
    if (!page->Read(record))
      complete_ = false; // what a damaged page held is kept
    Pages[page->Name] = page;
  }

  if (!GetCount(record, count))
    complete_ = false;
  for (int32_t i = 0; i < count; ++i) {
    pStreamReader entry(&record);
    // Tested before the list grows, so a missing record adds no default connection.
    if (entry.IsEmpty()) {
      complete_ = false;
      break;
    }
    Connections.emplace_back();
    Connections.back().ReadRecord(entry);
  }

  if (record.Version() < kImageVersion)
    return;
  if (!GetCount(record, count))
    complete_ = false;
  for (int32_t i = 0; i < count; ++i) {
    char name[kImageNameSize] = {};
    if (record.Remaining() < kLeastImageBytes || !record.GetString(name, kImageNameSize) || record.Remaining() < 4) {
      complete_ = false;
      break;
    }
    // The size is only looked at here; GetBlob reads it again along with the bytes.
    const int32_t size = LoadInt32(record.Next());
    if (size < 0 || size > record.Remaining() - 4) {
      complete_ = false;
      break;
    }
    Blob *image = nullptr;
    record.GetBlob(&image);
    Images[name].reset(image);
  }
}

void vSiteDef::Write(pStreamW &parent) const {
  pStreamWChild record(parent, kRecordType, kRecordVersion);
  header_.Write(record);

  // An empty holder is no page: the count says what follows.
  int32_t pages = 0;
  // The count precedes the pages, so it must leave out the same holders as the writing loop below.
  for (const auto &[name, page] : Pages)
    pages += page ? 1 : 0;
  record.PutInt32(pages);
  for (const auto &[name, page] : Pages)
    if (page)
      page->Write(record);

  record.PutInt32(static_cast<int32_t>(Connections.size()));
  for (const vSiteConnection &connection : Connections)
    connection.Write(record);

  record.PutInt32(static_cast<int32_t>(Images.size()));
  for (const auto &[name, image] : Images) {
    record.PutString(name.c_str());
    record.PutBlob(image.get());
  }
}

MutableNameList *vSiteDef::PageNames() const {
  MutableNameList *names = CreateMutableNameList();
  for (const auto &[name, page] : Pages)
    names->Add(name.c_str());
  return names;
}

MutableNameList *vSiteDef::ConnectionNames() const {
  MutableNameList *names = CreateMutableNameList();
  for (const vSiteConnection &connection : Connections)
    names->Add(connection.name);
  return names;
}

MutableNameList *vSiteDef::ImageNames() const {
  MutableNameList *names = CreateMutableNameList();
  for (const auto &[name, image] : Images)
    names->Add(name.c_str());
  return names;
}

vPageDef *vSiteDef::Page(const char *name) const {
  auto found = Pages.find(name ? name : "");
  return found == Pages.end() ? nullptr : found->second.get();
}

vSiteConnection *vSiteDef::Connection(const char *name) {
  // A null name looks for an empty one. The returned pointer goes stale once Connections grows and
  // moves its elements.
  for (vSiteConnection &connection : Connections)
    if (std::strncmp(connection.name, name ? name : "", vSiteConnection::kNameSize) == 0)
      return &connection;
  return nullptr;
}

Blob *vSiteDef::Image(const char *name) const {
  auto found = Images.find(name ? name : "");
  return found == Images.end() ? nullptr : found->second.get();
}
