// VSFilesMgr: what a served site's request processing asks of the site's
// page files: the bytes of a named file of a named page, and whether the
// browser may write a point of a page (the page's "WritablePoints.csv").
// The data manager takes one to check value writes.
#pragma once

#include "project/QNPointDef.h"

#include <cstdint>

class PageFilesSetMgr;

/// The answer of GetFile, reused by every call of its manager.
class VSFilesRsp {
public:
  virtual ~VSFilesRsp() = default;
  virtual bool IsOK() = 0;
  /// The file's bytes; valid until the manager's next GetFile.
  virtual const uint8_t *Data() = 0;
  virtual int32_t Size() = 0;
  /// The file kind (0 text, 1 html, 2 script, 3 svg, 4 css, 100 jpg, 101 png).
  virtual int32_t Kind() = 0;
  /// "Success", or the reason the file could not be given.
  virtual const char *Text() = 0;
};

class VSFilesMgr {
public:
  virtual ~VSFilesMgr() = default;
  /// The named file of the named page; the response belongs to the manager.
  virtual VSFilesRsp *GetFile(const char *pageName, const char *fileName) = 0;
  /// True when the page's writable points list the point.
  virtual bool IsWritable(const char *pageName, QNPointDef point) = 0;
};

/// A new manager over the site's page file-set manager (not owned), owned by
/// the caller. It keeps every served page's file set and reuses it while
/// its version is the page source's version of the page; the writable
/// points are those of the page it was last asked about, loaded again for
/// another page or version. Used by the site's thread only.
VSFilesMgr *CreateVSFilesMgr(PageFilesSetMgr *pages);
