// PageFilesSetMgr: builds the file set of one page of the served site on
// request, generating the page anew from the site's page source every time
// (the viewer files manager caches the sets).
#pragma once

#include "pages/vPageDef.h"

#include <cstdint>
#include <memory>

class VSPageCollectorFileSet;

/// The page source of a served site: its pages by name, a version per page
/// and the site's name.
class ViewerSiteDEFS {
public:
  virtual ~ViewerSiteDEFS() = default;
  /// A newly built site page owned by the caller, or null for an unknown name.
  virtual vPageDef *GetPage(const char *name) = 0;
  virtual int32_t GetPageVersion(const char *name) = 0;
  virtual const char *GetSiteName() = 0;
};

class PageFilesSetMgr {
public:
  virtual ~PageFilesSetMgr() = default;
  /// The page's files in a new set owned by the caller (named after the
  /// page, versioned with the page's revision); null for an unknown page.
  virtual VSPageCollectorFileSet *BuildPageFileSet(const char *pageName) = 0;
  /// The page source's version of the page.
  virtual int32_t GetPageVersion(const char *pageName) = 0;
};

/// A manager over the shared page source.
PageFilesSetMgr *CreatePageFilesSetMgr(std::shared_ptr<ViewerSiteDEFS> source);
