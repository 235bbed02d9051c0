// Writing and reading the request records.
#include "cloud/TransactionRecords.h"

#include "base/ByteOrder.h"
#include "cloud/ScrambleFrame.h"

#include <cstring>

// These helpers turn a request's header and payload into child records and back. Writing builds
// the plain header record, scrambles it and stores the frame behind its length; reading undoes
// this step by step and gives up at the first check that fails. Both sides hash the payload here,
// and the header carries the result. The header child has to be read before the payload child,
// since each read takes the next child of the same parent. The last function turns an error reply
// into a failing status.
uint32_t Djb2Hash(const uint8_t *bytes, int32_t n) {
  uint32_t h = 5381;
  for (int32_t i = 0; i < n; ++i)
    h = h * 33 + bytes[i];
  return h;
}

// A null blob hashes like an empty one, so a request without payload has the checksum 5381 on both
// sides.
uint32_t Djb2Hash(Blob *blob) { return blob ? Djb2Hash(blob->Data(), blob->Size()) : 5381; }

void TxHeaderWrite(const TxHeader &header, pStreamW &parent) {
  // Zeroed first, so the bytes not set below are defined.
  uint8_t record[kTxHeaderRecordSize] = {};
  pStreamHeader{kTxHeaderType, kTxVersion, kTxHeaderRecordSize - kRecordHeaderSize}.Encode(record);
  StoreInt32(record + 12, static_cast<int32_t>(header.transactionId));
  StoreInt32(record + 16, static_cast<int32_t>(header.checksum));
  std::memcpy(record + 20, header.accessString, kTxAccessStringSize);
  // Forces a terminator into byte 83, which leaves at most 63 characters for the access string.
  record[kTxHeaderRecordSize - 1] = 0;
  int32_t frameLength = 0;
  // The 84-byte record becomes a 256-byte frame, so the child's body is 4 + 256 bytes.
  std::unique_ptr<uint8_t[]> frame = ScrambleFrame(record, kTxHeaderRecordSize, &frameLength);
  pStreamWChild child(parent, kTxHeaderType, kTxVersion);
  child.PutUInt32(static_cast<uint32_t>(frameLength));
  child.Write(frame.get(), frameLength);
}

bool TxHeaderRead(TxHeader *header, pStreamReader &parent) {
  pStreamReader child(&parent);
  if (child.IsEmpty() || child.Type() != kTxHeaderType || child.Version() > kTxVersion)
    return false;
  int32_t n = 0;
  // The length is checked against what is left after the length field, before the frame is
  // touched: a stored 300 with 256 bytes remaining is refused.
  if (!child.GetInt32(&n) || n < 1 || n > kTxMaxHeaderFrame || n > child.Remaining())
    return false;
  int32_t bodyLength = 0;
  int32_t error = 0;
  std::unique_ptr<uint8_t[]> body = UnscrambleFrame(child.Next(), n, &bodyLength, &error);
  if (!body)
    return false;
  pStreamReader record(body.get(), bodyLength);
  if (record.IsEmpty() || record.Type() != kTxHeaderType || record.Version() > kTxVersion)
    return false;
  // Fields go into a local first, so the caller's header stays unchanged when a later field is
  // missing.
  TxHeader read;
  if (!record.GetUInt32(&read.transactionId) || !record.GetUInt32(&read.checksum) ||
      !record.Read(read.accessString, kTxAccessStringSize))
    return false;
  read.accessString[kTxAccessStringSize - 1] = 0;
  *header = read;
  return true;
}

void TxPayloadWrite(Blob *payload, pStreamW &parent, uint32_t type) {
  // A null payload is written as length 0 with no bytes, so the child is present either way.
  const int32_t size = payload ? payload->Size() : 0;
  pStreamWChild child(parent, type, kTxVersion);
  child.PutUInt32(static_cast<uint32_t>(size));
  if (size > 0)
    child.Write(payload->Data(), size);
}

std::unique_ptr<Blob> TxPayloadRead(pStreamReader &parent) {
  pStreamReader child(&parent);
  int32_t m = 0;
  // Length 0 is valid and yields an empty blob; null is kept for a missing or malformed child.
  if (child.IsEmpty() || !child.GetInt32(&m) || m < 0 || m > child.Remaining())
    return nullptr;
  return std::unique_ptr<Blob>(CreateBlobCopy(child.Next(), m));
}

StatusResult TxRefusalStatus(int32_t replyId, const StatusResult &server, int32_t successCode) {
  // The server's status is passed on only if its code already means failure. With replyId 10 and
  // successCode 101001, a reply coded 101001 comes back as code 10 with its text kept.
  if (server.code != 0 && server.code != successCode)
    return server;
  StatusResult refused(replyId, server.text);
  if (!refused.text[0])
    refused.Format(replyId, "Refused by the server (reply %d)", static_cast<int>(replyId));
  return refused;
}
