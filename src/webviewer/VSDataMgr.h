// VSDataMgr: the work behind the web viewer's data requests, done on the
// served site's thread. Live values are read per controller through the
// controllers' readers (each distinct point once, at most 1024 points a
// request and 512 distinct points a controller); history is read per
// distinct point and laid out in the history answer buffer; a value write
// is checked against the page's writable points unless the request is an
// administrator's.
//
// Every operation answers the manager's one response, whose data point into
// the manager's own buffers and stay valid until its next call. The router
// sends them as records 101 (values), 103 (history, through
// VSHistDataReader) and 102 (set-value done).
#pragma once

#include "project/QNPointDef.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class VSFilesMgr;
class VSRTmgr;

/// The value of a point that was not read, here as everywhere in the system.
inline constexpr float kVSValueNotRead = -1e37f;
/// A value at or below this is no value, for the page as for the program's
/// own drawing: no point is written one.
inline constexpr float kVSNoValueLimit = -1e36f;
/// The most points one values request may carry.
inline constexpr int32_t kVSMaxValuePoints = 1024;
/// The most distinct points of one controller a values request may carry.
inline constexpr int32_t kVSMaxControllerPoints = 512;
/// How many shared points lists GetSharedValues keeps the grouping of.
inline constexpr size_t kVSKeptValueLists = 4;

class VSDataRsp {
public:
  virtual ~VSDataRsp() = default;
  virtual bool IsOK() = 0;
  /// The answer's bytes (null after a failure).
  virtual const uint8_t *Data() = 0;
  virtual int32_t Size() = 0;
  /// "Success", the error text of the last failure, or "Not Set" before any call.
  virtual const char *ErrorText() = 0;
};

class VSDataMgr {
public:
  virtual ~VSDataMgr() = default;
  /// The points' float32 values in request order. A controller that is not
  /// in the project, has more than 512 distinct points in the request or
  /// fails to answer gets kVSValueNotRead at all its points, without an
  /// error: the request fails only when it has no points or more than 1024.
  virtual VSDataRsp *GetValues(const std::vector<QNPointDef> &points) = 0;
  /// As GetValues of the list; the grouping of the last kVSKeptValueLists
  /// lists and their points' run-time addresses are kept with them, so the
  /// same list again (the same object, which must not change) is only read.
  /// The readers are looked up at every call: a changed run time is read at
  /// once.
  virtual VSDataRsp *GetSharedValues(const std::shared_ptr<const std::vector<QNPointDef>> &points) = 0;
  /// The history answer buffer of the points between start and end
  /// (FILETIMEs) at about sampleCount samples: each distinct point is read
  /// once, a point its history does not name gets no segments. An unknown
  /// controller or a failing read fails the request.
  virtual VSDataRsp *GetHist(const std::vector<QNPointDef> &points, int64_t start, int64_t end,
                             int32_t sampleCount) = 0;
  /// Writes the value; without admin the page must list the point among its
  /// writable points ("Read-Only error"). The answer is the 3 bytes "OK" NUL.
  virtual VSDataRsp *SetValue(const QNPointDef &point, float value, uint8_t admin, const char *pageName) = 0;
};

/// A new manager over the readers and the site's files manager (neither
/// owned), owned by the caller.
VSDataMgr *CreateVSDataMgr(VSRTmgr *readers, VSFilesMgr *files);
