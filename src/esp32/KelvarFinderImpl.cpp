// KelvarFinderImpl: the finder over a multi-frame channel in mode 1 on a
// broadcast socket. Replies come from any controller, so the transport
// takes frames from every sender. The found list is shared with the
// channel's receive thread and guarded by a lock.
#include "esp32/KelvarFinder.h"

#include "base/Blob.h"
#include "base/TextHelpers.h"
#include "esp32/KelvarCmds.h"
#include "esp32/KelvarRecords.h"
#include "net/CmdFrame.h"
#include "net/UDPMulti.h"
#include "net/voNetInterface.h"
#include "net/voUdp.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>

namespace {

constexpr int kFinderTextSize = 256;
constexpr auto kFinderWindow = std::chrono::milliseconds(1000);

std::atomic<uint16_t> &ProcessFinderPort() {
  static std::atomic<uint16_t> port{kKelvarFinderPort};
  return port;
}

class KelvarFinderImpl : public KelvarFinder {
public:
  explicit KelvarFinderImpl(const KelvarFinderOptions &options) : options_(options) {}

  ~KelvarFinderImpl() override {
    // The channel's receive thread stops here, before the list goes.
    transport_.reset();
  }

  std::vector<FoundDevice> Find(const char **error) override {
    const std::lock_guard<std::mutex> search(searchMutex_);
    char broadcast[32];
    if (!KelvarBroadcastAddress(broadcast, sizeof broadcast)) {
      if (error)
        *error = "No local network address to search from";
      return {};
    }
    Open(broadcast);
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      devices_.clear();
      errorText_[0] = 0;
      replied_ = false;
      errorRaised_ = false;
    }
    transport_->SetReceiver(this);
    CmdFrame request;
    request.Build(kelvar::GET_DEV_ID, "", nullptr, 0);
    const char *sendError = nullptr;
    if (!transport_->SendFrame(request, &sendError)) {
      if (error)
        *error = sendError;
      return {};
    }
    std::unique_lock<std::mutex> hold(mutex_);
    if (raised_.wait_for(hold, kFinderWindow, [this] { return errorRaised_; })) {
      if (error)
        *error = errorText_;
      return {};
    }
    if (devices_.empty() && error)
      *error = "No Devices Found on LocalNetwork";
    return devices_;
  }

  void OnFrame(const CmdFrame &frame, const char *sourceAddress, uint16_t) override {
    DevIdRecord record;
    BlobWrapper payload(frame.Payload(), frame.PayloadLength());
    const bool read = DevIdRecordRead(record, &payload, nullptr);
    const std::lock_guard<std::mutex> hold(mutex_);
    replied_ = true;
    SafeStrCopy(lastSource_, sourceAddress ? sourceAddress : "", sizeof lastSource_);
    if (!read)
      return;
    FoundDevice found;
    SafeStrCopy(found.address, lastSource_, sizeof found.address);
    found.serialNumber = record.serialNumber;
    found.modelType = record.modelType;
    devices_.push_back(found);
  }

  void OnReceiveError(const char *text) override {
    {
      const std::lock_guard<std::mutex> hold(mutex_);
      if (replied_)
        return;
      replied_ = true;
      SafeStrCopy(errorText_, text ? text : "", sizeof errorText_);
      errorRaised_ = true;
    }
    raised_.notify_all();
  }

private:
  // Builds the socket, channel and transport once; a failed open is not
  // retried (the transport then fails every send).
  void Open(const char *broadcast) {
    if (opened_)
      return;
    opened_ = true;
    const char *socketError = nullptr;
    voUdp *endpoint = options_.openSocket ? options_.openSocket(&socketError) : CreatevoUdp(0, &socketError);
    voUdp *channel = endpoint ? CreateUDPMulti(endpoint, 1, 2, "Finder") : nullptr;
    transport_.reset(CreateKELVARBroadcastNet(broadcast, options_.port, channel));
  }

  KelvarFinderOptions options_;
  std::mutex searchMutex_;
  bool opened_ = false; // under searchMutex_
  // Shared with the receive thread.
  std::mutex mutex_;
  std::condition_variable raised_;
  std::vector<FoundDevice> devices_;
  char errorText_[kFinderTextSize] = {};
  char lastSource_[kFinderTextSize] = {};
  bool replied_ = false;
  bool errorRaised_ = false;
  // Last member: goes first, with the receive thread.
  std::unique_ptr<KELVARNet> transport_;
};

} // namespace

KelvarFinder *CreateKelvarFinder(const KelvarFinderOptions &options) { return new KelvarFinderImpl(options); }

bool KelvarBroadcastAddress(char *buffer, int32_t size) {
  if (size > 0)
    buffer[0] = 0;
  const voLocalAddress local = GetvoNetInterface()->GetLocalAddress();
  const uint8_t *a = local.address.octets;
  if (!local.address.IsValid() || (a[0] | a[1] | a[2] | a[3]) == 0)
    return false;
  // Without a mask the subnet counts as a /24.
  const voIPv4Address mask = local.mask.IsValid() ? local.mask : voIPv4Address(255, 255, 255, 0);
  voIPv4Address broadcast;
  broadcast.Set(static_cast<uint8_t>(a[0] | ~mask.octets[0]), static_cast<uint8_t>(a[1] | ~mask.octets[1]),
                static_cast<uint8_t>(a[2] | ~mask.octets[2]), static_cast<uint8_t>(a[3] | ~mask.octets[3]));
  broadcast.FormatIPv4(buffer, size);
  return true;
}

std::vector<FoundDevice> FindKelvarDevices(const char **error) {
  // Made on first use; destroyed at exit, its channel stopping first.
  static const std::unique_ptr<KelvarFinder> finder([] {
    KelvarFinderOptions options;
    options.port = ProcessFinderPort().load();
    return CreateKelvarFinder(options);
  }());
  return finder->Find(error);
}

void SetKelvarFinderPort(uint16_t port) { ProcessFinderPort().store(port); }
