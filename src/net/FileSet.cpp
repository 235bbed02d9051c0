// The in-memory file set of a folder.
#include "net/FileSet.h"

#include "base/DirFiles.h"
#include "base/FileKind.h"
#include "base/FileServices.h"
#include "base/NameList.h"

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <vector>

namespace {

// A reload puts a new vector in place and never writes into the old one, so answers still holding
// the old one stay readable.
struct Entry {
  std::shared_ptr<const std::vector<uint8_t>> content; // file bytes + 1
  int32_t kind = 0;
  FILETIME writeTime = 0;
};

class FilesSetImpl : public FileSet {
public:
  explicit FilesSetImpl(const char *folder) : folder_(folder ? folder : "") {
    if (!folder_.empty() && folder_.back() != '/' && folder_.back() != '\\')
      folder_ += '/';
    std::unique_ptr<NameList> names(CreateDirFiles(folder_.c_str(), 0));
    for (int32_t i = 0; names && i < names->Count(); ++i) {
      Entry entry;
      // A file that cannot be loaded now is left out, and GetFile will not find it later either.
      if (Load(names->Name(i), entry))
        files_[names->Name(i)] = entry;
    }
  }

  MutableNameList *GetNames() override {
    MutableNameList *list = CreateMutableNameList();
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto &[name, entry] : files_)
      list->Add(name.c_str());
    return list;
  }

  FileLookup GetFile(const char *name) override {
    FileLookup result;
    if (!name)
      return result;
    // The lock is held through a reload, so other readers wait and the file is read once per
    // change.
    std::lock_guard<std::mutex> guard(lock_);
    auto it = files_.find(name);
    if (it == files_.end())
      return result;
    // The path is made from the stored name, never from the caller's text.
    if (FileWriteTime((folder_ + it->first).c_str()) != it->second.writeTime) {
      // Loading into a separate entry keeps the old content and time when the read fails, so the
      // next call tries again.
      Entry fresh;
      if (Load(it->first, fresh))
        it->second = fresh;
    }
    const Entry &entry = it->second;
    result.status = 0;
    result.message.clear();
    result.data = reinterpret_cast<const char *>(entry.content->data());
    result.size = static_cast<int32_t>(entry.content->size());
    result.kind = entry.kind;
    result.keep = entry.content;
    return result;
  }

  int32_t GetId() override { return kFileSetId; }

private:
  bool Load(const std::string &name, Entry &entry) {
    std::string path = folder_ + name;
    // The time is taken before the bytes: a write during the read then leaves an older time here,
    // and the next GetFile reads again.
    FILETIME writeTime = FileWriteTime(path.c_str());
    std::FILE *file = OpenFile(path.c_str(), "rb");
    if (!file)
      return false;
    int64_t size = 0;
    std::unique_ptr<uint8_t[]> bytes = ReadWholeFile(file, size);
    std::fclose(file);
    if (!bytes)
      return false;
    // The size plus one must still fit an int32_t.
    if (size >= INT32_MAX)
      return false;
    // The extra byte stays zero and ends the text: a 2-byte file gives 3 bytes.
    auto content = std::make_shared<std::vector<uint8_t>>(static_cast<size_t>(size) + 1, 0);
    if (size > 0)
      std::copy(bytes.get(), bytes.get() + size, content->begin());
    entry.content = std::move(content);
    entry.kind = FileKindFromName(name.c_str());
    entry.writeTime = writeTime;
    return true;
  }

  std::string folder_;
  std::mutex lock_;
  std::map<std::string, Entry> files_;
};

} // namespace

FileSet *CreateFileSet(const char *folder) { return new FilesSetImpl(folder); }
