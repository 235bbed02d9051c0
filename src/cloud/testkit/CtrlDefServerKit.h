// The stand-in controller-definitions server: a UDP command responder on a
// loopback port of the system's choice, over the multi-frame transport and
// command frames (no password). It stores definitions and their stamps by
// key and answers 1001 "Set Def" with 9193 and no data, 1002 "Get Def" with
// 33770 and the stored definition, 1003 "Get Def Status" (a 1002 body) with
// 33771 and the status record {u64 status value, i64 stamp}; an unknown key
// gets command + 0x4000 with "not found". Scripted answers replace the next
// answer to a command.
#pragma once

#include "net/voUdp.h"

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct StoredCtrlDef {
  std::vector<uint8_t> definition;
  int64_t stamp = 0;
};

class CtrlDefServerKit final : public voUdpReceiver {
public:
  /// The status value of every status record.
  static constexpr uint64_t kStatusValue = 0x5151;

  CtrlDefServerKit();
  ~CtrlDefServerKit() override;
  CtrlDefServerKit(const CtrlDefServerKit &) = delete;
  CtrlDefServerKit &operator=(const CtrlDefServerKit &) = delete;

  /// 0 when the port could not be opened.
  uint16_t Port() const { return port_; }

  std::optional<StoredCtrlDef> Stored(const std::string &key) const;
  void Store(const std::string &key, const StoredCtrlDef &stored);
  /// The commands received, in order.
  std::vector<uint32_t> Commands() const;
  /// The senders' ports, in order (one per command).
  std::vector<int32_t> SenderPorts() const;

  /// The next command of this code is answered with code and bytes.
  void AnswerNext(uint32_t command, uint32_t code, const std::vector<uint8_t> &bytes);
  /// The next command of this code is answered with command + 0x4000 and text.
  void FailNext(uint32_t command, const std::string &text);

  void OnReceive(const uint8_t *data, int32_t length, const char *host, int32_t port, const char *) override;
  void OnError(const char *) override {}

private:
  struct Answer {
    uint32_t code = 0;
    std::vector<uint8_t> bytes;
  };
  Answer Handle(uint32_t command, const uint8_t *payload, int32_t length);

  mutable std::mutex lock_;
  std::map<std::string, StoredCtrlDef> stored_;
  std::vector<uint32_t> commands_;
  std::vector<int32_t> senders_;
  std::map<uint32_t, std::deque<Answer>> scripted_;
  uint16_t port_ = 0;
  std::unique_ptr<voUdp> transport_; // last: stops delivering before the rest goes
};
