// The records of the transaction protocol: a request is record 3010 version
// 101 holding the scrambled header {transaction id, checksum, access string}
// as child 3011 and the caller's payload as child 3012 (3011 in the
// net-transaction variant). Client and server both use these helpers.
#pragma once

#include "base/Blob.h"
#include "base/StatusResult.h"
#include "base/pStreamRecord.h"

#include <cstdint>
#include <memory>

// Record types and versions.
inline constexpr uint32_t kTxRequestType = 3010;
inline constexpr uint32_t kTxHeaderType = 3011;
inline constexpr uint32_t kTxPayloadType = 3012;
inline constexpr uint32_t kTxVersion = 101;
/// The header record: 12 record-header bytes, id, checksum, access string.
inline constexpr int32_t kTxHeaderRecordSize = 84;
inline constexpr int32_t kTxAccessStringSize = 64;
/// The largest scrambled header TxHeaderRead takes.
inline constexpr int32_t kTxMaxHeaderFrame = 512;

// Frame ids of the protocol itself.
inline constexpr int32_t kTxErrorTextId = 1;   ///< reply: a NUL-terminated error text
inline constexpr int32_t kTxForwardErrorId = 2; ///< request answered with the error reply
inline constexpr int32_t kTxErrorReplyId = 10;  ///< reply: record 10 {i32 code, string text}
inline constexpr int32_t kTxGetTxId = 101;      ///< "GetTxID", request and reply
inline constexpr uint32_t kTxErrorRecordType = 10;
inline constexpr uint32_t kTxIdRecordType = 101;
/// The code of the server's own error replies.
inline constexpr int32_t kTxServerErrorCode = 121001;

struct TxHeader {
  uint32_t transactionId = 0;
  uint32_t checksum = 0;
  /// NUL-terminated; TxHeaderRead always terminates it.
  char accessString[kTxAccessStringSize] = {};
};

/// 32-bit djb2 over the bytes taken unsigned: 5381, then h = h * 33 + byte.
uint32_t Djb2Hash(const uint8_t *bytes, int32_t n);
/// The same over a blob (null or empty: 5381).
uint32_t Djb2Hash(Blob *blob);

/// Writes child record 3011 {u32 frame length, the scrambled 84-byte header
/// record} into parent.
void TxHeaderWrite(const TxHeader &header, pStreamW &parent);
/// Reads the child written by TxHeaderWrite from parent's read offset. False
/// when the child is not type 3011 with version at most 101, the stored frame
/// length is outside 1..512 or more than the child holds, the frame does not
/// unscramble, or the record inside is not type 3011 version at most 101 or is
/// too short for its fields.
bool TxHeaderRead(TxHeader *header, pStreamReader &parent);
/// Writes child record type {u32 length, the bytes} (null: none).
void TxPayloadWrite(Blob *payload, pStreamW &parent, uint32_t type = kTxPayloadType);
/// Reads the next child of parent whatever its type: i32 m, m bytes. A
/// missing child, or a length that is negative or beyond the child, gives
/// null.
std::unique_ptr<Blob> TxPayloadRead(pStreamReader &parent);

/// The result of an error reply sent under replyId with the server's
/// {code, text}: a failure whatever the code, as no reply data follows. Code
/// 0 becomes replyId, and an empty text says the reply gave no reason. A
/// caller whose success has a code of its own (the run times' 101001) names
/// it as successCode, and that code becomes replyId too.
StatusResult TxRefusalStatus(int32_t replyId, const StatusResult &server, int32_t successCode = 0);
