/*
 * Hands out files from page file sets that it caches by page name, and decides from one of those
 * files whether a point of a page may be written. A file request finds or builds the page's set,
 * then fills the single response object that all calls share. The write check loads its list
 * through the same request, so it too can overwrite a response a caller still holds. Cached sets
 * and the loaded list are both tied to the page version the source reports.
 */
#include "webviewer/VSFilesMgr.h"

#include "base/ErrorHandler.h"
#include "base/sTokens.h"
#include "net/FileSet.h"
#include "webviewer/PageFilesSetMgr.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <map>
#include <memory>
#include <set>
#include <string>

namespace {

class VSFilesRspImpl final : public VSFilesRsp, public ErrorHandler {
public:
  VSFilesRspImpl() { SetError("Not Set"); }
  bool IsOK() override { return ok_; }
  const uint8_t *Data() override { return reinterpret_cast<const uint8_t *>(file_.data); }
  int32_t Size() override { return file_.size; }
  int32_t Kind() override { return file_.kind; }
  const char *Text() override { return ErrorText(); }

  // The caller sets the error text first; this keeps it and drops the previous file, so Data()
  // gives null and not old bytes.
  VSFilesRsp *Fail() {
    ok_ = false;
    file_ = FileLookup();
    file_.data = nullptr;
    return this;
  }
  // Sets the text as well, or the reason of an earlier failure would remain.
  VSFilesRsp *Succeed(FileLookup file) {
    ok_ = true;
    file_ = std::move(file);
    SetError("Success");
    return this;
  }

private:
  bool ok_ = false;
  FileLookup file_{1, "", nullptr, 0, 0, nullptr};
};

class VSFilesMgrImpl final : public VSFilesMgr {
public:
  explicit VSFilesMgrImpl(PageFilesSetMgr *pages) : pages_(pages) {}

  VSFilesRsp *GetFile(const char *pageName, const char *fileName) override {
    const std::string page = pageName ? pageName : "";
    VSPageCollectorFileSet *set = PageSet(page);
    if (!set) {
      response_.SetError("Page(%s) not found", page.c_str());
      return response_.Fail();
    }
    FileLookup file = set->GetFile(fileName ? fileName : "");
    if (file.status != 0) {
      response_.SetError("get_file failed, (%s)", file.message.c_str());
      return response_.Fail();
    }
    return response_.Succeed(std::move(file));
  }

  bool IsWritable(const char *pageName, QNPointDef point) override {
    const std::string page = pageName ? pageName : "";
    const int32_t version = pages_ ? pages_->GetPageVersion(page.c_str()) : 0;
    // Page and version are noted before the load, so a page without the file keeps its empty list,
    // and is not tried again until either changes.
    if (!writableLoaded_ || page != writablePage_ || version != writableVersion_) {
      writableLoaded_ = true;
      writablePage_ = page;
      writableVersion_ = version;
      writable_.clear();
      VSFilesRsp *csv = GetFile(page.c_str(), "WritablePoints.csv");
      if (csv->IsOK() && csv->Data() && csv->Size() > 0) {
        // The file's bytes end with a zero; a cut copy is ended here.
        const std::string line(reinterpret_cast<const char *>(csv->Data()), static_cast<size_t>(csv->Size()));
        // The string must outlive the tokens, which are made from its pointer.
        csvTokens tokens(line.c_str());
        for (int32_t i = 0; i < tokens.Count(); ++i) {
          QNPointDef entry;
          entry.Parse(tokens.Token(i));
          writable_.insert(entry);
        }
      }
    }
    return writable_.count(point) > 0;
  }

private:
  // The page's file set: the cached one while its version is the page's,
  // else a new build (null for a page the source does not have).
  VSPageCollectorFileSet *PageSet(const std::string &page) {
    // Without a source every page counts as not found.
    if (!pages_)
      return nullptr;
    const auto cached = cache_.find(page);
    if (cached != cache_.end() && cached->second->GetVersion() == pages_->GetPageVersion(page.c_str()))
      return cached->second.get();
    // If the build fails, an older set stays in the cache but is not served while its version
    // differs.
    std::shared_ptr<VSPageCollectorFileSet> built(pages_->BuildPageFileSet(page.c_str()));
    if (!built)
      return nullptr;
    cache_[page] = built;
    // The cache keeps ownership; the pointer holds until the page's entry is replaced.
    return built.get();
  }

  PageFilesSetMgr *pages_;
  VSFilesRspImpl response_;
  std::map<std::string, std::shared_ptr<VSPageCollectorFileSet>> cache_;
  std::set<QNPointDef> writable_;
  // Forces the first load, since an empty page name already equals the initial writablePage_.
  bool writableLoaded_ = false;
  std::string writablePage_;
  int32_t writableVersion_ = -1;
};

} // namespace

VSFilesMgr *CreateVSFilesMgr(PageFilesSetMgr *pages) { return new VSFilesMgrImpl(pages); }
