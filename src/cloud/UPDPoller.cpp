// The thread that waits for a network controller to answer.
#include "cloud/UPDPoller.h"

#include "base/EventFlag.h"
#include "base/OsEvent.h"
#include "base/TextHelpers.h"
#include "cloud/UdpIDclient.h"
#include "cloud/VexoIntf.h"
#include "net/UdpSocket.h"
#include "runtime/RTClock.h"

UPDPoller::UPDPoller(const char *host, int32_t port, const char *controllerName, bool viaCloud)
    : flag_(CreateEventFlag(false, true)), viaCloud_(viaCloud), port_(port) {
  SafeStrCopy(host_, host ? host : "", sizeof host_);
  SafeStrCopy(controllerName_, controllerName ? controllerName : "", sizeof controllerName_);
  if (viaCloud_)
    intf_.reset(VexoIntfCloudFactory(controllerName_));
  // The steps time themselves on the run-time clock.
  StartThread("UPDPoller", 0);
}

UPDPoller::~UPDPoller() {
  StopThread();
  intf_.reset();
  flag_.reset();
}

bool UPDPoller::WaitForController() {
  // The flag is cleared before the thread may look, so an answer found
  // from now on is never lost.
  flag_->Reset();
  waiting_.store(1);
  const bool answered = GetRTClock().WaitEvent(*flag_->Event(), kUPDPollerWaitMs);
  waiting_.store(0);
  return answered;
}

bool UPDPoller::threadloop() {
  if (GetRTClock().WaitEvent(StopEvent(), kUPDPollerStepMs))
    return false;
  if (!waiting_.load())
    return true;
  bool answered = false;
  if (viaCloud_) {
    // Every fifth step: the step whose previous count exceeds 3.
    if (step_++ > 3) {
      step_ = 0;
      int64_t value = 0;
      const char *error = nullptr;
      answered = intf_ && intf_->GetStatusValue(&value, &error);
    }
  } else {
    uint32_t value = 0;
    const char *error = nullptr;
    answered = UdpIdQuery(host_, port_, &value, &error, kVexoApplicationName, CreateUdpSocket(0));
  }
  if (!answered)
    return true;
  flag_->Set();
  return false;
}
