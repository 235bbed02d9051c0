#include "webviewer/PageFilesSetMgr.h"

#include "webviewer/GenerateSitePage.h"
#include "webviewer/VSPageCollector.h"
#include "webviewer/VSPageCollectorFileSet.h"

#include <utility>

namespace {

class VSPageFilesSetMgrImpl final : public PageFilesSetMgr {
public:
  explicit VSPageFilesSetMgrImpl(std::shared_ptr<ViewerSiteDEFS> source) : source_(std::move(source)) {}

  VSPageCollectorFileSet *BuildPageFileSet(const char *pageName) override {
    if (!source_ || !pageName)
      return nullptr;
    // The set carries the source's version of the page taken before the
    // page: a change meanwhile makes the next request build it again.
    const int32_t version = source_->GetPageVersion(pageName);
    std::unique_ptr<vPageDef> page(source_->GetPage(pageName));
    if (!page)
      return nullptr;
    std::unique_ptr<VSPageCollector> collector(CreateVSPageCollector(source_->GetSiteName()));
    GenerateSitePage(*collector, *page);
    return collector->BuildFileSet(pageName, version);
  }

  int32_t GetPageVersion(const char *pageName) override {
    return source_ && pageName ? source_->GetPageVersion(pageName) : 0;
  }

private:
  std::shared_ptr<ViewerSiteDEFS> source_;
};

} // namespace

PageFilesSetMgr *CreatePageFilesSetMgr(std::shared_ptr<ViewerSiteDEFS> source) {
  return new VSPageFilesSetMgrImpl(std::move(source));
}
