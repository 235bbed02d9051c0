#include "net/voBtServer.h"

#include "base/RefHolder.h"
#include "net/voBluetoothClient.h"
#include "net/voSmpLock.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace {

// Stands in while no server runs. Its setters do nothing, so a receiver registered here is not
// carried over to a server started later.
class DummyvoBtServer : public voBtServer {
public:
  bool Connect(const char *, const char **error) override { return Refuse(error); }
  bool SendRaw(const uint8_t *, int, const char **error) override { return Refuse(error); }
  bool Send(const uint8_t *, int, const char **error) override { return Refuse(error); }
  void SetRawReceiver(voBtServerReceiver *) override {}
  void SetReceiver(voBtServerReceiver *) override {}
  void ClearRawReceiver() override {}
  void ClearReceiver(voBtServerReceiver *) override {}

private:
  static bool Refuse(const char **error) {
    if (error)
      *error = "Bluetooth Server not initialized";
    return false;
  }
};

class voBtServerImpl : public voBtServer, public voBluetoothClientReceiver {
public:
  explicit voBtServerImpl(voBluetoothClient *client)
      : rcvLock_(CreatevoSmpLock("UdpBTImplRcv")), client_(client) {}
  // Detaches from the client first, so that closing the link cannot call back into an object being
  // destroyed.
  ~voBtServerImpl() override {
    client_->ClearReceiver();
    client_->Disconnect();
  }

  bool Connect(const char *name, const char **error) override;
  bool SendRaw(const uint8_t *data, int length, const char **error) override;
  bool Send(const uint8_t *data, int length, const char **error) override;
  void SetRawReceiver(voBtServerReceiver *r) override { SetPointer(&raw_, r); }
  // Null is ignored and a receiver added twice is kept once, so it gets each datagram once.
  void SetReceiver(voBtServerReceiver *r) override {
    voSmpLockGuard guard(rcvLock_.get());
    if (r && std::find(datagrams_.begin(), datagrams_.end(), r) == datagrams_.end())
      datagrams_.push_back(r);
  }
  void ClearRawReceiver() override { SetPointer(&raw_, nullptr); }
  // Waits for a delivery in progress on another thread, because OnData holds the same lock while
  // it calls the receivers.
  void ClearReceiver(voBtServerReceiver *r) override {
    voSmpLockGuard guard(rcvLock_.get());
    datagrams_.erase(std::remove(datagrams_.begin(), datagrams_.end(), r), datagrams_.end());
  }
  void Disconnect();

  // voBluetoothClientReceiver, on the client's receive thread
  void OnData(const uint8_t *bytes, int length) override;
  void OnError(const char *text) override;

private:
  void SetPointer(voBtServerReceiver **slot, voBtServerReceiver *r) {
    voSmpLockGuard guard(rcvLock_.get());
    *slot = r;
  }
  // Copies the text into the object, so the caller's pointer outlives a local buffer; the next
  // failure overwrites it.
  bool Fail(const char **error, const char *text) {
    std::snprintf(errorText_, sizeof errorText_, "%s", text);
    if (error)
      *error = errorText_;
    return false;
  }

  voBtServerReceiver *raw_ = nullptr;
  std::vector<voBtServerReceiver *> datagrams_; // one per link over the server
  RefHolder<voSmpLock> rcvLock_;
  std::unique_ptr<voBluetoothClient> client_;

  // Connects and sends one at a time. Never held while the client waits for
  // its receive thread, which may itself be disconnecting the server.
  std::recursive_mutex linkLock_;
  // Atomic because Disconnect changes it without the link lock.
  std::atomic<bool> connected_{false};
  std::string name_; // under linkLock_
  char errorText_[600] = {};
};

bool voBtServerImpl::Connect(const char *name, const char **error) {
  std::lock_guard<std::recursive_mutex> guard(linkLock_);
  std::string wanted(name ? name : "");
  // Cut before the comparison, so a 300-character name still equals the 255 characters stored by
  // an earlier connect.
  if (wanted.size() > kBtDeviceNameChars)
    wanted.resize(kBtDeviceNameChars);
  if (connected_.load()) {
    if (wanted == name_)
      return true;
    // A datagram for another device must not reach the connected one.
    char text[600];
    // Two names of 255 characters and 32 of fixed text make 542, which fits the buffer.
    std::snprintf(text, sizeof text, "Bluetooth connected to %s, not to %s", name_.c_str(), wanted.c_str());
    return Fail(error, text);
  }
  const char *clientError = nullptr;
  if (!client_->Connect(wanted.c_str(), &clientError)) {
    if (error)
      *error = clientError;
    return false;
  }
  // Stored only after success and kept after a disconnect, which is how a later send knows where
  // to reconnect.
  name_ = wanted;
  client_->SetReceiver(this);
  connected_ = true;
  return true;
}

bool voBtServerImpl::SendRaw(const uint8_t *data, int length, const char **error) {
  std::lock_guard<std::recursive_mutex> guard(linkLock_);
  if (name_.empty())
    return Fail(error, "Bluetooth Server not initialized, call Connect frist.");
  std::string name = name_;
  if (!Connect(name.c_str(), error))
    return false;
  return client_->Send(data, length, error);
}

// Needs one successful Connect before it, as the name comes from there. The mark counts towards
// the client's limit: 5127 bytes of data make a frame of 5128, the largest it accepts. Zero bytes
// of data send the mark alone.
bool voBtServerImpl::Send(const uint8_t *data, int length, const char **error) {
  std::lock_guard<std::recursive_mutex> guard(linkLock_);
  if (name_.empty())
    return Fail(error, "Bluetooth Server not initialized, call StartAdvertise frist.");
  std::string name = name_;
  if (!Connect(name.c_str(), error))
    return false;
  if (length < 0 || (length > 0 && !data))
    return Fail(error, "Invalid size");
  std::vector<uint8_t> frame;
  try {
    // The addition is done in size_t, where the largest int plus one does not overflow.
    frame.resize(static_cast<size_t>(length) + 1);
  } catch (const std::bad_alloc &) {
    return Fail(error, "Out of memory");
  }
  frame[0] = kBtDatagramMark;
  if (length > 0)
    std::memcpy(frame.data() + 1, data, static_cast<size_t>(length));
  return client_->Send(frame.data(), length + 1, error);
}

// The exchange lets one of several simultaneous callers do the closing; the others return at once.
void voBtServerImpl::Disconnect() {
  // No link lock here: the receive thread disconnects while it holds the
  // client's delivery lock, which a connect takes under the link lock.
  if (!connected_.exchange(false))
    return;
  // Cleared first, so the close that follows is not reported back as an error.
  client_->ClearReceiver();
  client_->Disconnect();
}

// Each chunk is judged by itself: 254, 1, 2 reaches the datagram receivers as 1, 2. With no
// datagram receiver, a marked chunk goes to the raw receiver with its 254 still in front.
void voBtServerImpl::OnData(const uint8_t *bytes, int length) {
  voSmpLockGuard guard(rcvLock_.get());
  if (length > 0 && bytes[0] == kBtDatagramMark && !datagrams_.empty()) {
    // Each link takes what is addressed to it by the device's name.
    for (voBtServerReceiver *receiver : datagrams_)
      receiver->OnData(bytes + 1, length - 1, name_.c_str());
    return;
  }
  if (raw_)
    raw_->OnData(bytes, length, name_.c_str());
}

// The raw receiver hears of the error after the link is down; datagram receivers are not told.
void voBtServerImpl::OnError(const char *text) {
  voSmpLockGuard guard(rcvLock_.get());
  std::string copy(text ? text : ""); // the client's text may change while it disconnects
  Disconnect();
  if (raw_)
    raw_->OnError(copy.c_str());
}

std::mutex &ServerLock() {
  static std::mutex lock;
  return lock;
}

std::shared_ptr<voBtServer> &DummyServer() {
  static std::shared_ptr<voBtServer> dummy = std::make_shared<DummyvoBtServer>();
  return dummy;
}

// Starts out as the refusing server, so callers never get a null pointer.
std::shared_ptr<voBtServer> &CurrentServer() {
  static std::shared_ptr<voBtServer> current = DummyServer();
  return current;
}

std::shared_ptr<voBtServerImpl> &StartedServer() {
  static std::shared_ptr<voBtServerImpl> started;
  return started;
}

} // namespace

std::shared_ptr<voBtServer> theBtServer() {
  std::lock_guard<std::mutex> guard(ServerLock());
  return CurrentServer();
}

// Takes the client over even when a server already runs; the surplus one is then deleted. It is
// declared before the guard, so that happens after the lock is released.
bool StartBtServerWith(voBluetoothClient *client) {
  std::unique_ptr<voBluetoothClient> owned(client);
  std::lock_guard<std::mutex> guard(ServerLock());
  if (StartedServer())
    return true;
  StartedServer() = std::make_shared<voBtServerImpl>(owned.release());
  CurrentServer() = StartedServer();
  return true;
}

bool StartBtServer() {
  {
    // Avoids creating a client for nothing. The lock is dropped before the call below, which takes
    // it again and repeats the check in case another thread was faster.
    std::lock_guard<std::mutex> guard(ServerLock());
    if (StartedServer())
      return true;
  }
  return StartBtServerWith(CreateBluetoothClient());
}

// Swaps the servers under the lock but disconnects outside it, so other threads can fetch the
// current server while the link closes.
void StopBtServer() {
  std::shared_ptr<voBtServerImpl> server;
  {
    std::lock_guard<std::mutex> guard(ServerLock());
    server = std::move(StartedServer());
    StartedServer().reset();
    CurrentServer() = DummyServer();
  }
  if (server)
    server->Disconnect(); // the last holder frees it
}
