/*
 * Keeps a page's files in a sorted map from name to a reference-counted blob and a kind. The
 * adding methods all end in Store, and GetFile hands out pointers into the blobs together with a
 * reference that keeps them alive.
 */
#include "webviewer/VSPageCollectorFileSet.h"

#include "base/NameList.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>

namespace {

struct PageFileEntry {
  RefHolder<Blob> bytes;
  int32_t kind = 0;
};

class VSPageCollectorFileSetImpl final : public VSPageCollectorFileSet {
public:
  VSPageCollectorFileSetImpl(const char *name, int32_t version) : name_(name ? name : ""), version_(version) {}

  // The list is new for each call and the caller deletes it, as Merge does.
  MutableNameList *GetNames() override {
    MutableNameList *list = CreateMutableNameList();
    for (const auto &[name, entry] : files_)
      list->Add(name.c_str());
    return list;
  }

  FileLookup GetFile(const char *name) override {
    FileLookup result;
    if (!name)
      return result;
    auto it = files_.find(name);
    if (it == files_.end())
      return result;
    const PageFileEntry &entry = it->second;
    // A fresh lookup describes a miss, so a hit has to reset the status and clear the message.
    result.status = 0;
    result.message.clear();
    result.size = entry.bytes->Size();
    // An empty file yields a pointer to "", so data is not null on a hit.
    result.data = result.size > 0 ? reinterpret_cast<const char *>(entry.bytes->Data()) : "";
    result.kind = entry.kind;
    // The lookup keeps the bytes even when the entry is replaced meanwhile.
    result.keep = std::make_shared<RefHolder<Blob>>(entry.bytes);
    return result;
  }

  int32_t GetId() override { return kFileSetId; }
  int32_t GetVersion() override { return version_; }

  // Null data with size 5 is stored as 0 bytes; the "" stands in so that the copy still gets a
  // valid pointer.
  void AddFile(const char *name, int32_t kind, const void *data, int32_t size) override {
    if (!data || size < 0)
      size = 0;
    Store(name, kind, RefHolder<Blob>(CreateBlobCopy(data ? data : "", size)));
  }

  void AddText(const char *name, int32_t kind, std::string_view text) override {
    RefHolder<Blob> blob(CreateBlob(static_cast<int32_t>(text.size()) + 1));
    if (!text.empty())
      std::copy(text.begin(), text.end(), blob->Data());
    blob->Data()[text.size()] = 0;
    Store(name, kind, blob);
  }

  void AddBlob(const char *name, int32_t kind, const RefHolder<Blob> &blob) override {
    // GetFile dereferences the blob of an entry unchecked, so an empty holder must not get into
    // the map.
    if (blob)
      Store(name, kind, blob);
  }

  void Merge(FileSet &other) override {
    std::unique_ptr<MutableNameList> names(other.GetNames());
    for (int32_t i = 0; names && i < names->Count(); ++i) {
      // The lookup lives until AddFile has copied its bytes, so the source blob cannot go away in
      // between.
      FileLookup file = other.GetFile(names->Name(i));
      AddFile(names->Name(i), file.kind, file.data, file.size);
    }
  }

  const char *GetName() override { return name_.c_str(); }

private:
  void Store(const char *name, int32_t kind, const RefHolder<Blob> &bytes) {
    // Finds or creates the entry. Replacing drops just the map's reference; lookups handed out
    // earlier keep the old bytes.
    PageFileEntry &entry = files_[name ? name : ""];
    entry.bytes = bytes;
    entry.kind = kind;
  }

  std::string name_;
  int32_t version_;
  std::map<std::string, PageFileEntry> files_;
};

} // namespace

VSPageCollectorFileSet *CreatePageFileSet(const char *name, int32_t version) {
  return new VSPageCollectorFileSetImpl(name, version);
}
