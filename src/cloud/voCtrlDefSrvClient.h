// The client of the maker's controller-definitions server: the server keeps
// a copy of each controller definition under a key made from the device
// model and serial number, with the definition's change stamp. Three
// messages travel as command frames over the UDP command client to the
// server's port (5056), each a record of version 100 whose type is the
// command:
//   1001 "Set Def"         key, blob definition (i32 length, bytes), i64 stamp
//                          answered 9193 (1001 + 0x2000) without data
//   1002 "Get Def"         key; answered 33770 with the stored definition
//   1003 "Get Def Status"  sent with the 1002 body; answered 33771 with the
//                          status record {u64 status value, i64 stamp}
// An answer of command + 0x4000 carries the server's error text.
//
// The server's protocol is plain UDP without access control or cipher, and
// definitions hold device passwords: a known weakness of the peer, kept
// because the server speaks nothing else.
#pragma once

#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "net/voClientNet.h"
#include "project/ControllerDef.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

inline constexpr uint32_t kCtrlDefSetDef = 1001;
inline constexpr uint32_t kCtrlDefGetDef = 1002;
inline constexpr uint32_t kCtrlDefGetDefStatus = 1003;
inline constexpr uint32_t kCtrlDefMsgVersion = 100;
/// The reply codes the three commands expect.
inline constexpr uint32_t kCtrlDefSetDefReply = kCtrlDefSetDef + voClientNetRequester::kAckReply;
inline constexpr uint32_t kCtrlDefGetDefReply = kCtrlDefGetDef + voClientNetRequester::kDataReply;
inline constexpr uint32_t kCtrlDefStatusReply = kCtrlDefGetDefStatus + voClientNetRequester::kDataReply;
/// Their waits.
inline constexpr int32_t kCtrlDefSetDefWaitMs = 2000;
inline constexpr int32_t kCtrlDefGetDefWaitMs = 5000;
inline constexpr int32_t kCtrlDefStatusWaitMs = 1500;
/// Keys and texts keep at most this many characters.
inline constexpr int32_t kCtrlDefKeySize = 256;

/// "Set Def", "Get Def", "Get Def Status", else "Unknown".
const char *CtrlDefMsgName(uint32_t code);
/// True for 1001 to 1003.
bool IsCtrlDefMsg(uint32_t code);

/// The status record (1003).
struct CtrlDefStatus {
  uint64_t status = 0; ///< the server's value
  int64_t stamp = 0;   ///< the stamp of the stored definition
};

/// A "Set Def" request as the server reads it.
struct CtrlDefSetRequest {
  std::string key;
  std::vector<uint8_t> definition;
  int64_t stamp = 0;
};

/// Record 1001 into out (emptied first); false, writing nothing, for an
/// empty definition.
bool WriteSetDefRequest(bStreamPlus *out, const char *key, Blob *definition, int64_t stamp);
/// Record 1002 {key} into out (emptied first).
void WriteGetDefRequest(bStreamPlus *out, const char *key);
/// Record 1003 into out (emptied first).
void WriteDefStatusRecord(bStreamPlus *out, const CtrlDefStatus &status);

// The readers check type and version first ("unexpected type", "unexpected
// version"), then that every field is there ("short record"); *error (when
// given) points at a constant text.
bool ReadSetDefRequest(const uint8_t *bytes, int32_t size, CtrlDefSetRequest *out, const char **error);
bool ReadGetDefRequest(const uint8_t *bytes, int32_t size, std::string *key, const char **error);
bool ReadDefStatusRecord(const uint8_t *bytes, int32_t size, CtrlDefStatus *out, const char **error);

/// The server's three operations.
class voCtrlDefsSrvIntf {
public:
  virtual bool SetDef(const char *key, Blob *definition, int64_t stamp, const char **error) = 0;
  /// The stored definition as a new blob (the caller's), or null.
  virtual Blob *GetDef(const char *key, const char **error) = 0;
  virtual bool GetDefStatus(const char *key, CtrlDefStatus *status, const char **error) = 0;

protected:
  ~voCtrlDefsSrvIntf() = default;
};

/// Over a command client (not owned): sets its target to the definitions
/// server (GetCtrlDefServerHost, the definitions port, no node name) for the
/// object's lifetime. The texts *error points at live until the next call.
class voCtrlDefSrvClientImpl final : public voCtrlDefsSrvIntf {
public:
  explicit voCtrlDefSrvClientImpl(voClientNet *client);
  ~voCtrlDefSrvClientImpl();
  voCtrlDefSrvClientImpl(const voCtrlDefSrvClientImpl &) = delete;
  voCtrlDefSrvClientImpl &operator=(const voCtrlDefSrvClientImpl &) = delete;

  bool SetDef(const char *key, Blob *definition, int64_t stamp, const char **error) override;
  Blob *GetDef(const char *key, const char **error) override;
  bool GetDefStatus(const char *key, CtrlDefStatus *status, const char **error) override;

private:
  voClientNetRequester request_;
  std::unique_ptr<bStreamPlus> body_;
};

// Each call makes a command client and a definitions client of its own and
// releases both at the end. A failure's text (at most 255 characters) lies
// in a buffer of the calling thread that its next call reuses.

/// The stored definition under key, or empty.
RefHolder<ControllerDef> DownloadControllerDef(const char *key, const char **error);
/// Stores the controller with its full contents under key with stamp.
bool UploadControllerDef(const char *key, ControllerDef &controller, int64_t stamp, const char **error);
/// The same in two steps, for a caller that writes the controller where it
/// is edited and sends it from another thread: the bytes UploadControllerDef
/// stores (the full contents in an outer record of type 0, version 0), and
/// their upload, which touches no definition.
std::unique_ptr<bStreamPlus> WriteStoredControllerDef(ControllerDef &controller);
bool UploadStoredControllerDef(const char *key, bStreamPlus &stored, int64_t stamp, const char **error);
/// The status of the stored definition under key.
bool QueryControllerDef(const char *key, CtrlDefStatus *status, const char **error);
