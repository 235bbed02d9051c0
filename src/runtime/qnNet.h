// qnNet: the transport through which every exchange with a device on a comm
// goes. It sends one Modbus request (or a raw byte string) and answers one
// MBResult, which the caller owns. The serial RTU transport (CommNet.h) and
// the network transports implement it; device commands, polling, value push
// and program upload only ever see this interface.
#pragma once

#include "net/MBResult.h"

#include <cstdint>

class qnNet {
public:
  /// The pause before every transaction of Transact, in ms.
  static constexpr int kTransactPauseMs = 20;

  /// Closes everything the transport holds.
  virtual ~qnNet() = default;
  /// One Modbus request to the device address and its reply (when
  /// expectReply is not 0), waiting timeoutMs plus the transport's own
  /// time-out. Never null: this base answers status 3 "Not implemented".
  virtual MBResult *MBTransaction(int address, const uint8_t *pdu, int length, uint8_t expectReply,
                                  int timeoutMs);
  /// Sends the bytes as they are. Never null: this base answers status 3
  /// "Not implemented".
  virtual MBResult *RawTransaction(const uint8_t *bytes, int length, uint8_t expectReply, int timeoutMs);
  /// The last frame sent, as sent.
  virtual const uint8_t *GetLastTx(int &length) = 0;
  /// The last frame received.
  virtual const uint8_t *GetLastRx(int &length) = 0;
  /// Closes the link where one is held open; the next transaction reopens it.
  virtual void Close() = 0;
  /// Keeps other traffic off the transport during a sequence of exchanges.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  /// A display name of the link.
  virtual const char *GetName() = 0;

  /// Sleeps 20 ms, then runs MBTransaction, so consecutive transactions on
  /// one transport are at least 20 ms apart. Never null.
  MBResult *Transact(int address, const uint8_t *pdu, int length, uint8_t expectReply, int timeoutMs);

  /// Replaces the pause of Transact for the whole process (fuzzing and
  /// benchmarks drive fake transports without it); negative counts as 0.
  static void SetTransactPause(int ms);
};
