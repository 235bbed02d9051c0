// A query of a client of the maker's servers: the request sent over the
// client's session and its reply record read.
#pragma once

#include "base/pStreamRecord.h"
#include "cloud/MakerServerSession.h"

#include <cstdint>

/// Sends the open request and reads the reply record with read: the
/// session's failure as it stands, "Short Reply" when read finds the record
/// short, else success once take has kept what read found.
template <class Read, class Take>
StatusResult QueryMakerServer(MakerServerSession &session, int32_t requestId, int32_t replyWaitMs, Read read, Take take,
                              const StatusResult &success) {
  Blob *reply = nullptr;
  StatusResult status = session.Transact(requestId, &reply, replyWaitMs);
  if (status.code != 0 || !reply)
    return status;
  pStreamReader record(reply);
  if (!read(record)) {
    status.Format(kCloudShortReply, "Short Reply(%d) %d Bytes", static_cast<int>(requestId),
                  static_cast<int>(reply->Size()));
    return status;
  }
  take();
  return success;
}
