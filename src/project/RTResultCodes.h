// The result codes of the run time: the codes of the StatusResults that run
// times, comm run times and device commands answer (101001 is success, every
// other code a failure whose text is shown to the user).
#pragma once

#include <cstdint>

enum RTResultCode : int32_t {
  kRTOK = 101001,              ///< success, empty text
  kRTRemoteFailed = 101002,    ///< a remote controller's transaction failed after its retries
  kRTConnectFailed = 101003,   ///< a remote controller cannot be connected
  kRTDeviceError = 101004,     ///< a device transaction failed or its reply was wrong
  kRTAddressError = 101005,    ///< addressing or state error
  kRTNoDevice = 101006,        ///< the addressed device does not exist on its comm
  kRTNotSupported = 101007,    ///< the implementation does not offer the operation
  kRTBusy = 101008,            ///< temporarily not possible
  kRTSendError = 101009,       ///< a device command's request was not sent
  kRTFrameError = 101010,      ///< a device command's reply failed the frame check
  kRTBadPassword = 101011,     ///< wrong controller password
  kRTJobRunning = 101012,      ///< a job of the kind runs already, or the device refuses scanning
  kRTNotInSync = 101013,       ///< the controller definition is out of step
  kRTCommNotInSync = 101014,   ///< the comm does not exist or is out of step
  kRTDeviceNotInSync = 101015, ///< the device's definition on its comm is out of step
  kRTDeviceOutOfSync = 101016, ///< the device runs another definition
};
