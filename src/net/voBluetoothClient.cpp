/*
 * Finds a Bluetooth device by name, pairs with it, connects a stream socket and hands what arrives
 * to a receiver. Connect starts one receive thread per connection; its steps call Deliver or
 * DeliverError, which hold deliverLock_ during the receiver's call. CloseConnection takes the
 * socket and thread out of the shared state, wakes and stops the thread, and closes the descriptor
 * only when no send is using it. Stopped threads go to retired_ and are joined by CollectRetired,
 * because a receiver may close the connection from the receive thread itself.
 */
#include "net/voBluetoothClient.h"

#include "base/CThread.h"
#include "base/ErrorHandler.h"
#include "base/WinErrorText.h"
#include "net/BluetoothStack.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr size_t kRequestedNameChars = 127;
constexpr size_t kCompareNameChars = 99;
// Three attempts mean at most two waits of lookupRetryWaitMs, one before the second and one before
// the third.
constexpr int kLookupAttempts = 3;

class voBluetoothClientImpl;

// One connection's receive thread: a blocking receive per step, woken by the
// socket's shutdown when the connection is closed.
class BtReceiveThread : public CThread {
public:
  // Both arguments are only borrowed: the owner closes the descriptor, and it must outlive the
  // thread.
  BtReceiveThread(voBluetoothClientImpl *owner, int fd) : owner_(owner), fd_(fd) {}
  // Stops the thread while buffer_ and the other members its step uses still exist; in the base
  // destructor it would be too late.
  ~BtReceiveThread() override { StopThread(); }

  bool threadloop() override;
  /// Whether the caller is this thread.
  bool IsCurrent() const { return id_.load() == std::this_thread::get_id(); }
  // Cleared by the owner before it shuts the socket down, so that the step can tell its own side's
  // close from the peer's.
  std::atomic<bool> running{true};

protected:
  void ThreadStarting() override { id_.store(std::this_thread::get_id()); }

private:
  voBluetoothClientImpl *owner_;
  int fd_;
  std::atomic<std::thread::id> id_{};
  uint8_t buffer_[kBtReceiveChunk];
};

class voBluetoothClientImpl : public voBluetoothClient, public ErrorHandler {
public:
  // Takes ownership of devices and sockets, which are deleted with the client.
  voBluetoothClientImpl(BluetoothDevices *devices, BluetoothSockets *sockets, const voBluetoothClientTimings &t)
      : devices_(devices), sockets_(sockets), timings_(t) {}

  // The order matters: closing moves the thread to retired_, and collecting then joins it before
  // the members it uses go away.
  ~voBluetoothClientImpl() override {
    CloseConnection();
    CollectRetired();
  }

  bool Send(const uint8_t *data, int length, const char **error) override;
  bool Disconnect() override;
  bool ListDevices(char *table, int *count, const char **error) override;
  bool Connect(const char *name, const char **error) override;
  // Waits for a delivery running on another thread, so after the return no other thread is still
  // inside the previous receiver. From within a receiver's own call it goes through at once.
  void SetReceiver(voBluetoothClientReceiver *receiver) override {
    std::lock_guard<std::recursive_mutex> guard(deliverLock_);
    receiver_ = receiver;
  }
  void ClearReceiver() override { SetReceiver(nullptr); }
  bool UnpairDevice(const char *name, const char **error) override;

  // From the receive thread, which gives a delivery up when its connection
  // is closed meanwhile: the closer may hold the lock (a failed send reports
  // to the receiver, which may close the connection) and wait for it.
  void Deliver(const uint8_t *bytes, int length, const std::atomic<bool> &running) {
    if (!LockForDelivery(running))
      return;
    // LockForDelivery has already taken the lock; the guard adopts it and only releases it.
    std::lock_guard<std::recursive_mutex> guard(deliverLock_, std::adopt_lock);
    if (receiver_)
      receiver_->OnData(bytes, length);
  }
  void DeliverError(const char *text, const std::atomic<bool> &running) {
    if (!LockForDelivery(running))
      return;
    std::lock_guard<std::recursive_mutex> guard(deliverLock_, std::adopt_lock);
    if (receiver_)
      receiver_->OnError(text);
  }

private:
  // True means the caller now holds deliverLock_, false that the connection was closed first. If a
  // closer holds the lock and waits for this thread, it has cleared running before, so the loop
  // ends after about a millisecond instead of both waiting for each other.
  bool LockForDelivery(const std::atomic<bool> &running) {
    // try_lock rather than a timed lock: ThreadSanitizer follows it.
    while (!deliverLock_.try_lock()) {
      if (!running.load())
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }
  // The result tells whether the search worked and found whether a name matched: true with found
  // false means that Bluetooth answered but no device has the name.
  bool FindTarget(const std::string &name, size_t compareChars, BtDeviceInfo *target, bool *found,
                  const char **error);
  bool LookupAddress(const std::string &foundName, std::string *address, const char **error);
  void CloseConnection(bool clearReceiver = true);
  void CollectRetired();

  std::unique_ptr<BluetoothDevices> devices_;
  std::unique_ptr<BluetoothSockets> sockets_;
  const voBluetoothClientTimings timings_;

  // Held during every delivery, so that clearing the receiver waits for a
  // running one; re-entrant because a receiver may close the connection
  // from its own call.
  std::recursive_mutex deliverLock_;
  voBluetoothClientReceiver *receiver_ = nullptr;

  std::mutex stateLock_; // guards the members below; never held while waiting
  std::string requestedName_;
  std::string foundName_;
  int socket_ = -1;
  std::unique_ptr<BtReceiveThread> thread_;
  // Threads whose connection was closed from their own step; collected later.
  std::vector<std::unique_ptr<BtReceiveThread>> retired_;

  std::mutex sendLock_; // one send at a time; the socket is closed only under it
};

bool BtReceiveThread::threadloop() {
  std::memset(buffer_, 0, sizeof buffer_);
  ssize_t n = recv(fd_, buffer_, sizeof buffer_, 0);
  if (n < 0 && errno == EINTR)
    return true;
  // Kept at once, since later calls may change errno before the text is made.
  int code = errno;
  // Tested before n, because the owner's shutdown also makes recv return 0 and would otherwise be
  // reported as the peer closing.
  if (!running.load())
    return false; // closed by the owner: nobody is told
  if (n == 0) {
    owner_->DeliverError("Remote Bluetooth peer closed connection", running);
    return false;
  }
  if (n < 0) {
    WinErrorText text(code);
    char line[300];
    std::snprintf(line, sizeof line, "RX Error(%s)", text.Text() ? text.Text() : "");
    owner_->DeliverError(line, running);
    return false;
  }
  owner_->Deliver(buffer_, static_cast<int>(n), running);
  // The receiver may have closed the connection during Deliver. The descriptor is then closed
  // already, and another step must not read from it.
  return running.load();
}

bool voBluetoothClientImpl::FindTarget(const std::string &name, size_t compareChars, BtDeviceInfo *target,
                                       bool *found, const char **error) {
  std::vector<BtDeviceInfo> devices;
  std::string reason;
  *found = false;
  if (!devices_->FindDevices(&devices, &reason))
    return FailOut(error, "Bluetooth not available: %s", reason.c_str());
  // The first match wins when several devices share a name.
  for (const BtDeviceInfo &device : devices) {
    if (NarrowBluetoothName(device.name, compareChars) == name) {
      *target = device;
      *found = true;
      break;
    }
  }
  return true;
}

bool voBluetoothClientImpl::Connect(const char *name, const char **error) {
  // A null name becomes an empty one, and one over 127 characters is cut.
  std::string requested(name ? name : "");
  if (requested.size() > kRequestedNameChars)
    requested.resize(kRequestedNameChars);
  {
    // Stored before the search, so a later Disconnect tries to unpair this name even if the
    // connect fails.
    std::lock_guard<std::mutex> guard(stateLock_);
    requestedName_ = requested;
  }
  BtDeviceInfo target;
  bool found = false;
  if (!FindTarget(requested, kCompareNameChars, &target, &found, error))
    return false;
  if (!found)
    return FailOut(error, "Failed to locate %s device...\n", requested.c_str());
  std::string foundName = NarrowBluetoothName(target.name, kCompareNameChars);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    foundName_ = foundName;
  }

  uint32_t code = devices_->PairDevice(target);
  if (code == BluetoothDevices::kAgentFailed)
    return FailOut(error, "Failed to register callback...\n");
  if (code != 0)
    return FailOut(error, "pair device failed, unknown werror, code : %u\n", code);

  std::string address;
  // Up to here this method has not closed an earlier connection, so a failed search, pairing or
  // lookup does not end it.
  if (!LookupAddress(foundName, &address, error))
    return false;

  // A connection still open (or a failed connect's socket) goes first; the
  // receiver set for this connect stays.
  CloseConnection(false);
  CollectRetired();

  // A negative result carries the error number: -97 is reported as 97.
  int fd = sockets_->OpenStream();
  if (fd < 0)
    return FailOut(error, "socket() call failed. WSAGetLastError = [%d]\n", -fd);
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    socket_ = fd; // kept until the connection is closed, also when the connect fails
  }
  if (sockets_->ConnectStream(fd, address, kBtControllerChannel) != 0)
    return FailOut(error, "Device %s either not active or is out of range...", requested.c_str());

  auto thread = std::make_unique<BtReceiveThread>(this, fd);
  if (!thread->StartThread("BtReceive", 0)) {
    // Undoes the start without closing the descriptor: it stays in socket_, and the next
    // CloseConnection closes it, so it is closed just once.
    thread->running = false;
    shutdown(fd, SHUT_RDWR);
    thread->StopThread();
    return FailOut(error, "Unable to start the receive thread");
  }
  std::lock_guard<std::mutex> guard(stateLock_);
  thread_ = std::move(thread);
  return true;
}

bool voBluetoothClientImpl::LookupAddress(const std::string &foundName, std::string *address,
                                          const char **error) {
  // Finding nothing leads to another attempt, and so does a lookup that cannot begin, but only the
  // first time. A lookup that fails midway ends the search at once.
  for (int attempt = 1; attempt <= kLookupAttempts; ++attempt) {
    if (attempt > 1)
      std::this_thread::sleep_for(std::chrono::milliseconds(timings_.lookupRetryWaitMs));
    int code = 0;
    switch (devices_->LookupAddress(foundName, attempt > 1, address, &code)) {
    case BtLookup::kFound:
      return true;
    case BtLookup::kEnd:
      // Leaves only the switch; the loop goes on with the next attempt.
      break;
    case BtLookup::kCannotBegin:
      if (attempt > 1)
        return FailOut(error, "WSALookupServiceBegin() failed with error code %d, WSAGetLastError = %d\n", code,
                    code);
      break;
    case BtLookup::kFailed:
      return FailOut(error, "WSALookupServiceNext() failed with error code %d\n", code);
    }
  }
  return FailOut(error, "Failed to find the address of %s device...\n", foundName.c_str());
}

bool voBluetoothClientImpl::Send(const uint8_t *data, int length, const char **error) {
  // The limit itself is already refused, so the longest send is kBtMaxSendData - 1 bytes.
  if (length >= kBtMaxSendData)
    return FailOut(error, "Send Data Length(MAX_SEND_DATA_LIMIT) exceed limit %d ...!", kBtMaxSendData);
  // Zero bytes are allowed, even with null data: the loop below does not run and the send succeeds
  // if a socket is there.
  if (length < 0 || (length > 0 && !data))
    return FailOut(error, "Invalid size");
  int fd;
  int failure = 0;
  {
    // Held over the whole loop, so that two senders' bytes do not mix and the descriptor stays
    // open until the last part is out.
    std::lock_guard<std::mutex> sendGuard(sendLock_);
    {
      std::lock_guard<std::mutex> guard(stateLock_);
      fd = socket_;
    }
    if (fd < 0)
      return FailOut(error, "send() call failed, socket is invalid. WSAGetLastError=[%d]\n", EBADF);
    // A stream send may take only part of the bytes: go on until all are out.
    int sent = 0;
    // Of 1000 bytes, a first call may take 600; the next then starts at offset 600 with 400 left.
    while (sent < length && !failure) {
      // Without MSG_NOSIGNAL, sending on a broken connection would raise SIGPIPE, which by default
      // ends the process.
      ssize_t n = send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
      if (n < 0 && errno == EINTR)
        continue;
      // A result of 0 sets no errno, so it is given EPIPE; otherwise the loop could go on without
      // progress.
      if (n <= 0)
        failure = n < 0 ? errno : EPIPE;
      else
        sent += static_cast<int>(n);
    }
  }
  if (!failure)
    return true;
  FailOut(error, "send() call failed w/socket = [0x%" PRIX64 "], dataLen = [%d]. WSAGetLastError=[%d]\n",
       static_cast<uint64_t>(fd), length, failure);
  // Reported outside the send lock: the receiver may close the connection.
  std::string text = ErrorText();
  // CloseConnection takes sendLock_, which is not re-entrant, so holding it during this call would
  // deadlock a receiver that closes. The text is a copy, which a further failure inside the call
  // cannot change.
  std::lock_guard<std::recursive_mutex> guard(deliverLock_);
  if (receiver_)
    receiver_->OnError(text.c_str());
  return false;
}

void voBluetoothClientImpl::CloseConnection(bool clearReceiver) {
  // Happens even when no connection is open, so Disconnect drops the receiver in either case.
  if (clearReceiver)
    ClearReceiver();
  int fd;
  std::unique_ptr<BtReceiveThread> thread;
  {
    // Socket and thread are taken out together under the lock, so of two callers closing at once
    // only one gets the descriptor and closes it.
    std::lock_guard<std::mutex> guard(stateLock_);
    fd = socket_;
    socket_ = -1;
    thread = std::move(thread_);
  }
  if (fd < 0)
    return;
  if (thread)
    thread->running = false;
  shutdown(fd, SHUT_RDWR); // wakes the receive and any blocked send
  if (thread)
    thread->StopThread(); // waits for the thread; from its own step it only marks it
  {
    // Waits for a send in progress, which the shutdown has woken. Closed earlier, the number could
    // be reused by another open, and the rest of the data would go there.
    std::lock_guard<std::mutex> sendGuard(sendLock_);
    close(fd);
  }
  // Not destroyed here: that would join the thread, and the caller may be that very thread.
  if (thread) {
    std::lock_guard<std::mutex> guard(stateLock_);
    retired_.push_back(std::move(thread));
  }
}

void voBluetoothClientImpl::CollectRetired() {
  // Threads end right after their step; ones still in their step (the caller
  // may be one of them) are left for a later call.
  std::vector<std::unique_ptr<BtReceiveThread>> done;
  {
    // Only the moves are done under the lock. The joins come after its release, because a thread
    // finishing its step may need stateLock_ in CloseConnection.
    std::lock_guard<std::mutex> guard(stateLock_);
    // Puts the threads that can be joined first; at most the calling thread remains behind keep.
    auto keep = std::partition(retired_.begin(), retired_.end(),
                               [](const std::unique_ptr<BtReceiveThread> &t) { return !t->IsCurrent(); });
    for (auto it = retired_.begin(); it != keep; ++it)
      done.push_back(std::move(*it));
    retired_.erase(retired_.begin(), keep);
  }
  done.clear(); // joins
}

// Unpairs the name last given to Connect. Without an earlier Connect the name is empty, and
// UnpairDevice refuses it.
bool voBluetoothClientImpl::Disconnect() {
  CloseConnection();
  std::this_thread::sleep_for(std::chrono::milliseconds(timings_.unpairDelayMs));
  std::string name;
  {
    std::lock_guard<std::mutex> guard(stateLock_);
    name = requestedName_;
  }
  const char *error = nullptr;
  return UnpairDevice(name.c_str(), &error);
}

// On entry count holds the number of slots in table, on success the number filled; a failure
// leaves it unchanged. Names beyond the last slot are dropped.
bool voBluetoothClientImpl::ListDevices(char *table, int *count, const char **error) {
  std::vector<BtDeviceInfo> devices;
  std::string reason;
  if (!devices_->FindDevices(&devices, &reason))
    return FailOut(error, "Bluetooth not available: %s", reason.c_str());
  int written = 0;
  int limit = count ? *count : 0;
  for (const BtDeviceInfo &device : devices) {
    if (written >= limit || !table)
      break;
    // One character less than the slot, which leaves room for the terminating zero copied with the
    // name.
    std::string name = NarrowBluetoothName(device.name, kBtNameSlot - 1);
    char *slot = table + static_cast<size_t>(written) * kBtNameSlot;
    std::memcpy(slot, name.c_str(), name.size() + 1);
    ++written;
  }
  // Also reached when table or count is null or there are no slots, so count is known to be set
  // when it is written below.
  if (written == 0)
    return FailOut(error, "Could not find any bluetooth devices...");
  *count = written;
  return true;
}

bool voBluetoothClientImpl::UnpairDevice(const char *name, const char **error) {
  if (!name || !*name)
    return FailOut(error, "UnpairDevice: invalid device name");
  BtDeviceInfo target;
  bool found = false;
  // No length limit here: the whole name is compared, unlike in Connect.
  if (!FindTarget(name, std::string::npos, &target, &found, error))
    return false;
  if (!found)
    return FailOut(error, "UnpairDevice: device '%s' not found", name);
  // Comes after the search, so an unknown name does not close an open connection.
  CloseConnection();
  uint32_t code = devices_->RemoveDevice(target);
  if (code != 0)
    return FailOut(error, "BluetoothRemoveDevice failed with code %u", code);
  return true;
}

} // namespace

// The client takes over devices and sockets, and the caller owns the returned object.
voBluetoothClient *CreateBluetoothClientWith(BluetoothDevices *devices, BluetoothSockets *sockets,
                                             const voBluetoothClientTimings &timings) {
  return new voBluetoothClientImpl(devices, sockets, timings);
}

voBluetoothClient *CreateBluetoothClient() {
  return CreateBluetoothClientWith(CreateBlueZDevices(), CreateRfcommSockets(), voBluetoothClientTimings{});
}
