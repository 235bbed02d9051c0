// The controller-definitions client, its records and the three calls.
#include "cloud/voCtrlDefSrvClient.h"

#include "base/pStreamRecord.h"
#include "cloud/ServerHosts.h"

#include <cstdio>
#include <memory>

const char *CtrlDefMsgName(uint32_t code) {
  switch (code) {
  case kCtrlDefSetDef:
    return "Set Def";
  case kCtrlDefGetDef:
    return "Get Def";
  case kCtrlDefGetDefStatus:
    return "Get Def Status";
  default:
    return "Unknown";
  }
}

// The range test holds because the three codes are consecutive, 1001 to 1003. A further command
// needs the next code, a wider bound here and a case in CtrlDefMsgName.
bool IsCtrlDefMsg(uint32_t code) { return code >= kCtrlDefSetDef && code <= kCtrlDefGetDefStatus; }

// The stream is emptied before the definition is checked, so a refused call leaves it with size 0
// and not with the previous request.
bool WriteSetDefRequest(bStreamPlus *out, const char *key, Blob *definition, int64_t stamp) {
  out->Clear();
  if (!definition || definition->Size() <= 0)
    return false;
  // The field order is the wire format: key, blob, stamp, the order in which ReadSetDefRequest
  // takes them back.
  pStreamWriter record(out, kCtrlDefSetDef, kCtrlDefMsgVersion);
  record.PutString(key);
  record.PutBlob(definition);
  record.PutInt64(stamp);
  return !record.Failed();
}

// GetDefStatus sends this same body. Its record type stays 1002 there and only the frame's command
// is 1003.
void WriteGetDefRequest(bStreamPlus *out, const char *key) {
  out->Clear();
  pStreamWriter record(out, kCtrlDefGetDef, kCtrlDefMsgVersion);
  record.PutString(key);
}

void WriteDefStatusRecord(bStreamPlus *out, const CtrlDefStatus &status) {
  out->Clear();
  pStreamWriter record(out, kCtrlDefGetDefStatus, kCtrlDefMsgVersion);
  record.PutUInt64(status.status);
  record.PutInt64(status.stamp);
}

namespace {

constexpr const char *kShortRecordText = "short record";

// The text starts as "short record" because an empty record skips Check, which could otherwise
// supply a text. A failed Check may replace it, for example with "unexpected type".
bool CheckedRecord(pStreamReader &record, uint32_t type, const char **error) {
  const char *text = kShortRecordText;
  if (record.IsEmpty() || !record.Check(type, kCtrlDefMsgVersion, &text)) {
    if (error)
      *error = text;
    return false;
  }
  return true;
}

// Returns false in every case, so a reader can report a missing field and leave in one statement.
bool ShortRecord(const char **error) {
  if (error)
    *error = kShortRecordText;
  return false;
}

// A length of 0 from GetString counts as a missing key. With a null key the field is still read
// and checked, which moves the reader on to the next field.
bool ReadKey(pStreamReader &record, std::string *key) {
  char text[kCtrlDefKeySize];
  if (record.GetString(text, sizeof text) == 0)
    return false;
  if (key)
    *key = text;
  return true;
}

} // namespace

// The fields are collected in a local request and moved to *out at the end, so a record that
// breaks off halfway leaves *out as it was.
bool ReadSetDefRequest(const uint8_t *bytes, int32_t size, CtrlDefSetRequest *out, const char **error) {
  pStreamReader record(bytes, size);
  if (!CheckedRecord(record, kCtrlDefSetDef, error))
    return false;
  CtrlDefSetRequest request;
  if (!ReadKey(record, &request.key))
    return ShortRecord(error);
  Blob *blob = nullptr;
  if (record.GetBlob(&blob) == 0)
    return ShortRecord(error);
  // The blob is owned from here on, before the stamp is read, so the early return for a missing
  // stamp releases it too.
  std::unique_ptr<Blob> definition(blob);
  if (!record.GetInt64(&request.stamp))
    return ShortRecord(error);
  request.definition.assign(definition->Data(), definition->Data() + definition->Size());
  if (out)
    *out = std::move(request);
  return true;
}

bool ReadGetDefRequest(const uint8_t *bytes, int32_t size, std::string *key, const char **error) {
  pStreamReader record(bytes, size);
  if (!CheckedRecord(record, kCtrlDefGetDef, error))
    return false;
  // ShortRecord runs only when the key could not be read, and its false is then the result.
  return ReadKey(record, key) || ShortRecord(error);
}

// As in ReadSetDefRequest, *out changes only after both fields were read.
bool ReadDefStatusRecord(const uint8_t *bytes, int32_t size, CtrlDefStatus *out, const char **error) {
  pStreamReader record(bytes, size);
  if (!CheckedRecord(record, kCtrlDefGetDefStatus, error))
    return false;
  CtrlDefStatus status;
  if (!record.GetUInt64(&status.status) || !record.GetInt64(&status.stamp))
    return ShortRecord(error);
  if (out)
    *out = status;
  return true;
}

// The three operations share body_, and each one clears it first. Calls on one object must
// therefore not overlap.
voCtrlDefSrvClientImpl::voCtrlDefSrvClientImpl(voClientNet *client)
    : request_(client, GetCtrlDefServerHost(), static_cast<uint16_t>(GetCtrlDefServerPort()), ""),
      body_(CreatebStreamPlus(4096)) {}

voCtrlDefSrvClientImpl::~voCtrlDefSrvClientImpl() = default;

// A definition that is null or empty fails with an empty text and nothing is sent. The null buffer
// of size 0 says that the answer must carry no data: three bytes of data make the call fail.
bool voCtrlDefSrvClientImpl::SetDef(const char *key, Blob *definition, int64_t stamp, const char **error) {
  if (!WriteSetDefRequest(body_.get(), key, definition, stamp)) {
    if (error)
      *error = "";
    return false;
  }
  return request_.RequestInto(kCtrlDefSetDefReply, kCtrlDefSetDef, body_->Data(),
                              static_cast<int32_t>(body_->Size()), nullptr, 0, kCtrlDefSetDefWaitMs, error);
}

Blob *voCtrlDefSrvClientImpl::GetDef(const char *key, const char **error) {
  WriteGetDefRequest(body_.get(), key);
  return request_.Request(kCtrlDefGetDef, body_->Data(), static_cast<int32_t>(body_->Size()),
                          kCtrlDefGetDefWaitMs, error);
}

bool voCtrlDefSrvClientImpl::GetDefStatus(const char *key, CtrlDefStatus *status, const char **error) {
  WriteGetDefRequest(body_.get(), key);
  const uint8_t *reply = nullptr;
  int32_t length = 0;
  if (!request_.RequestView(kCtrlDefStatusReply, kCtrlDefGetDefStatus, body_->Data(),
                            static_cast<int32_t>(body_->Size()), &reply, &length, kCtrlDefStatusWaitMs, error))
    return false;
  // The reply is only viewed, not owned, so it is decoded here, before another request can be
  // made. A failure leaves *status unchanged.
  return ReadDefStatusRecord(reply, length, status, error);
}

namespace {

// The calling thread's text of its last failed call.
thread_local char ctrlDefErrorText[256];

// The text is copied because the client that supplied it ends with the caller's CtrlDefCall, while
// *error must stay readable after the return. A null text becomes an empty one.
bool CtrlDefFailed(const char *text, const char **error) {
  std::snprintf(ctrlDefErrorText, sizeof ctrlDefErrorText, "%s", text ? text : "");
  if (error)
    *error = ctrlDefErrorText;
  return false;
}

// One command client and one definitions client for a single call.
struct CtrlDefCall {
  // The order of the members matters: the client is built on net and is destroyed before it, so
  // the command client still exists when the target is released.
  std::unique_ptr<voClientNet> net{CreateClientNetUDP(false, 0)};
  voCtrlDefSrvClientImpl client{net.get()};
};

} // namespace

RefHolder<ControllerDef> DownloadControllerDef(const char *key, const char **error) {
  CtrlDefCall call;
  const char *text = nullptr;
  std::unique_ptr<Blob> stored(call.client.GetDef(key, &text));
  if (!stored) {
    CtrlDefFailed(text, error);
    return {};
  }
  pStreamReader top(stored.get());
  // A reply without bytes, or one whose first record runs past its end, is refused before
  // ReadControllerDef sees it. Two stray bytes, for instance, end here.
  if (top.IsEmpty() || !top.NextRecordFits()) {
    CtrlDefFailed("Get Def: the reply holds no controller definition", error);
    return {};
  }
  return ReadControllerDef(top);
}

std::unique_ptr<bStreamPlus> WriteStoredControllerDef(ControllerDef &controller) {
  std::unique_ptr<bStreamPlus> stored(CreatebStreamPlus(4096));
  {
    // The inner block ends the writer's life before the stream is handed to the caller.
    pStreamWriter top(stored.get(), 0, 0);
    controller.Write(top, true);
  }
  return stored;
}

bool UploadStoredControllerDef(const char *key, bStreamPlus &stored, int64_t stamp, const char **error) {
  CtrlDefCall call;
  const char *text = nullptr;
  // The failure text must be copied while call still exists, as CtrlDefFailed does in the return
  // statement.
  if (!call.client.SetDef(key, stored.AsBlob(), stamp, &text))
    return CtrlDefFailed(text, error);
  return true;
}

bool UploadControllerDef(const char *key, ControllerDef &controller, int64_t stamp, const char **error) {
  std::unique_ptr<bStreamPlus> stored = WriteStoredControllerDef(controller);
  return UploadStoredControllerDef(key, *stored, stamp, error);
}

bool QueryControllerDef(const char *key, CtrlDefStatus *status, const char **error) {
  CtrlDefCall call;
  const char *text = nullptr;
  if (!call.client.GetDefStatus(key, status, &text))
    return CtrlDefFailed(text, error);
  return true;
}
