// ESP32qnNet: a comm transport (qnNet) whose Modbus transactions are
// carried inside the Kelvar command BlocksDoMbTransaction to an ESP32
// controller, which performs them on its own bus and sends the reply back.
// The controller run time gives one to the worker of its child devices.
#pragma once

class BlocksIntf;
class MBResult;
class qnNet;
struct ModbusFrame;

/// The largest Modbus PDU the controller carries, less one: a PDU of this
/// many bytes or more is refused with "Modbus Frame to large" (status 3).
inline constexpr int kEspNetPduLimit = 256;

/// The controller is given the transaction's time-out plus this many ms, so
/// its own bus time-out ends before the link gives up.
inline constexpr int kEspNetExtraMs = 500;

/// A transport over the controller's device interface, which is not owned
/// and must outlive it. It keeps no link state: Close, Lock and Unlock do
/// nothing (the device interface serialises its exchanges), GetLastTx and
/// GetLastRx give null, GetName an empty text and RawTransaction the base's
/// "Not implemented" (status 3).
qnNet *CreateESP32qnNet(BlocksIntf *blocks);

/// The complete result of a transaction through the controller: a copy of
/// the reply's PDU (function code first, its length as the reply states it,
/// held to the PDU buffer), the reply's Modbus address and status 1.
/// GetFrame gives the PDU as well.
MBResult *CreateMBResultEspNetComplete(const ModbusFrame &reply);
