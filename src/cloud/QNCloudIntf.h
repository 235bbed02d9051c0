// QNCloudIntf: the client of the cloud server's own requests 21101-21113.
// Ten operations, each one request with a text first and a few values,
// answered with data (a name list, the cloud's information about a
// controller) or with a status.
//
// It connects on demand: the identity query to the cloud server's host at
// the cloud base port, then a transaction connection on base + 1. Every
// request carries the access-string setting and waits 3000 ms, enciphered.
// Results: {0, "Success"}; {102001, why} when it cannot connect; {1, text}
// when the connection failed during the request (the next one connects
// again); the server's own {code, text} from an error reply, a failure
// whatever its code (code 0 becomes 10, the reply's id); {102002,
// "unexpected responce id (%d)"} for a status request answered otherwise;
// {102003, ...} for a data reply that does not read as its record. A failed
// data request leaves the caller's object unchanged.
//
// One caller at a time; the connection notice comes from the socket's
// receive thread.
#pragma once

#include "base/StatusResult.h"

#include <cstdint>

class MutableNameList;
struct CloudControllerInfo;

// The request ids, in the order of the operations.
inline constexpr int32_t kCloudGetNameList = 21101;
inline constexpr int32_t kCloudGetControllerInfo = 21102;
inline constexpr int32_t kCloudSendInt32 = 21103;
inline constexpr int32_t kCloudSendInt64 = 21104;
inline constexpr int32_t kCloudSendUInt64 = 21105;
inline constexpr int32_t kCloudSendInt64AndTexts = 21106;
inline constexpr int32_t kCloudSendText = 21107;
inline constexpr int32_t kCloudSendThreeTexts = 21109;
inline constexpr int32_t kCloudSendTwoTexts = 21110;
inline constexpr int32_t kCloudSendFlag = 21113;
/// The success reply of the status requests.
inline constexpr int32_t kCloudSuccessReplyId = 22101;

/// The owner told when the connection closes (on the socket's receive
/// thread).
class QNCloudIntfParent {
public:
  virtual void OnCloudConnectionClosed() = 0;

protected:
  ~QNCloudIntfParent() = default;
};

class QNCloudIntf {
public:
  virtual ~QNCloudIntf() = default;
  /// The name list of the reply replaces the names of *list.
  virtual StatusResult GetNameList(const char *text, MutableNameList *list) = 0;
  virtual StatusResult GetControllerInfo(const char *text, CloudControllerInfo *info) = 0;
  virtual StatusResult SendInt32(const char *text, int32_t value) = 0;
  virtual StatusResult SendInt64(const char *text, int64_t value) = 0;
  virtual StatusResult SendUInt64(const char *text, uint64_t value) = 0;
  virtual StatusResult SendInt64AndTexts(const char *text, int64_t value, const char *second,
                                         const char *third) = 0;
  virtual StatusResult SendText(const char *text) = 0;
  virtual StatusResult SendThreeTexts(const char *text, const char *second, const char *third) = 0;
  virtual StatusResult SendFlag(const char *text, bool flag) = 0;
  virtual StatusResult SendTwoTexts(const char *text, const char *second) = 0;
};

/// A new client (owned by the caller); owner may be null.
QNCloudIntf *QNCloudIntfFactory(QNCloudIntfParent *owner);
