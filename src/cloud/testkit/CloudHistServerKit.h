// The stand-in cloud-history server: identity and transaction protocol on
// one port (the kit's). It keeps storages (owner account, retention days,
// flag, usage per day, first and last time recorded, cost per day), the
// devices of each storage with their point names and history blobs, and
// name flags in memory, and answers requests 900002 to 900018 as the
// protocol has them: 10 with {code, text} for a request refused, the
// request's reply record (type = request id) for a query, 920001 to the
// command 900003, which arrives plain. It checks the access string as the
// kit does and keeps every request it was sent, decoded field by field.
//
// Prices are its own: a cost query answers the cost set with SetCost, or
// else days x kilobytes per day / 100000 credits per day.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

struct KitHistStorage {
  std::string account;
  int32_t days = 30;
  uint8_t flag = 0;
  /// Usage per day number (days since 2000-01-01 UTC).
  std::map<int32_t, uint64_t> usage;
  uint64_t first = 0, last = 0; ///< FILETIME counts
  float costPerDay = 0;
  /// Device text "controller.comm.address" → point names.
  std::map<std::string, std::vector<std::string>> devices;
  /// Device text → the history blob GetHistData answers.
  std::map<std::string, std::vector<uint8_t>> history;
};

/// One request as the stand-in decoded it: its fields in order, each as
/// "t:<text>", "i:<int32>", "b:<byte>", "u:<uint64>", "l:<int64>",
/// "B:<byte count>" for a blob, "N:<name>,<name>..." for a nested name list.
struct KitHistRequest {
  int32_t requestId = 0;
  uint32_t type = 0;
  uint32_t version = 0;
  std::vector<std::string> fields;
  /// Every byte of the request was read by its layout.
  bool wellFormed = false;
};

class CloudHistServerKit {
public:
  /// The stand-in's refusals.
  static constexpr int32_t kNoSuchStorage = 900101;
  static constexpr int32_t kBadRequest = 900100;

  /// Listens on port (0: one of the system's choice).
  explicit CloudHistServerKit(int port = 0);
  ~CloudHistServerKit();
  CloudHistServerKit(const CloudHistServerKit &) = delete;
  CloudHistServerKit &operator=(const CloudHistServerKit &) = delete;

  int Port() const { return kit_->Port(); }
  TransactionServerKit &Kit() { return *kit_; }

  void AddStorage(const std::string &name, const KitHistStorage &storage);
  /// The storage as kept now (empty account when there is none).
  KitHistStorage Storage(const std::string &name) const;
  bool HasStorage(const std::string &name) const;
  /// The answer of every cost query from now on (below 0: computed).
  void SetCost(float creditsPerDay);
  /// The version of the reply records of 900014 (102 or 103) and 900013
  /// (101: an int32, else a float).
  void SetInfoReplyVersion(uint32_t version);
  void SetCostReplyVersion(uint32_t version);
  /// Queries are answered with this id instead of their own (0: their own).
  void SetQueryReplyId(int32_t id);
  /// Queries are answered with their reply record emptied.
  void SetEmptyReplies(bool empty);
  /// The command is answered with this id instead of 920001 (0: 920001).
  void SetCommandReplyId(int32_t id);
  /// The flag 900017 set for text (0 when none).
  uint8_t NameFlag(const std::string &text) const;

  std::vector<KitHistRequest> Requests() const;
  size_t CountRequests(int32_t requestId) const;

private:
  KitReply Answer(const KitRequest &request);

  mutable std::mutex lock_;
  std::map<std::string, KitHistStorage> storages_;
  std::map<std::string, uint8_t> nameFlags_;
  float cost_ = -1;
  uint32_t infoVersion_ = 103;
  uint32_t costVersion_ = 103;
  int32_t queryReplyId_ = 0;
  int32_t commandReplyId_ = 0;
  bool emptyReplies_ = false;
  std::vector<KitHistRequest> requests_;
  std::unique_ptr<TransactionServerKit> kit_; // last: stops before the rest goes
};
