// COMMPortDef: the port settings of a comm channel. One object holds the
// parameters of every kind of link at once (serial port, Modbus TCP gateway,
// web-service gateway, wireless radio, server gateway), so switching the kind
// keeps what was entered for the others. Stored as record 5000 with one
// nested record per link kind (5002 to 5006).
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class pStreamW;
class pStreamReader;

/// Kinds of link a comm reaches its devices over.
enum CommPortKind : int32_t {
  kPortSerial = 0,        ///< RS-485 serial port
  kPortMBGateway = 1,     ///< Modbus TCP gateway
  kPortMeshelnet = 2,     ///< HTTP web-service gateway
  kPortWendal = 3,        ///< wireless serial radio
  kPortServerGateway = 4, ///< TCP/IP server gateway
  kPortSimulated = 5,     ///< simulated link
};

/// The owner of port settings (the comm): told of every change.
class COMMPortDefParent {
public:
  virtual void PortSettingsChanged() = 0;

protected:
  ~COMMPortDefParent() = default;
};

// Every setter of the settings objects below reports PortSettingsChanged to
// the owner before it stores, and only when the value it stores differs from
// the one held. Text setters keep at most the field's width less one
// characters.

/// RS-485 serial port.
class SerialPortDef {
public:
  static constexpr int kPortNameSize = 32;

  /// Milliseconds.
  virtual int32_t GetTimeOut() = 0;
  virtual const char *GetPortName() = 0;
  virtual int32_t GetBaudRate() = 0;
  virtual void SetTimeOut(int32_t timeOut) = 0;
  virtual void SetPortName(const char *name) = 0;
  virtual void SetBaudRate(int32_t baudRate) = 0;
  /// A character code: 'N' none, 'E' even, 'O' odd.
  virtual void SetParity(int32_t parity) = 0;
  /// The low byte of the stored parity.
  virtual int32_t GetParity() = 0;

protected:
  ~SerialPortDef() = default;
};

/// Modbus TCP gateway.
class MBGatewayDef {
public:
  static constexpr int kHostSize = 256;

  virtual const char *GetHost() = 0;
  virtual int32_t GetPort() = 0;
  virtual void SetHost(const char *host) = 0;
  virtual void SetPort(int32_t port) = 0;

protected:
  ~MBGatewayDef() = default;
};

/// HTTP web-service gateway.
class MeshelnetDef {
public:
  static constexpr int kTextSize = 256;

  virtual const char *GetUserName() = 0;
  virtual const char *GetPassword() = 0;
  virtual int32_t GetDriverId() = 0;
  virtual int32_t GetPort() = 0;
  virtual const char *GetHost() = 0;
  virtual bool GetTcp() = 0;
  virtual void SetUserName(const char *name) = 0;
  virtual void SetPassword(const char *password) = 0;
  virtual void SetDriverId(int32_t id) = 0;
  virtual void SetPort(int32_t port) = 0;
  virtual void SetHost(const char *host) = 0;
  virtual void SetTcp(bool tcp) = 0;

protected:
  ~MeshelnetDef() = default;
};

/// Wireless serial radio: the serial port of the coordinator and its MAC address.
class WendalDef {
public:
  static constexpr int kPortNameSize = 256;

  virtual const char *GetPortName() = 0;
  virtual int32_t GetMacAddress() = 0;
  virtual void SetPortName(const char *name) = 0;
  virtual void SetMacAddress(int32_t address) = 0;

protected:
  ~WendalDef() = default;
};

/// TCP/IP server gateway.
class ServerGatewayDef {
public:
  static constexpr int kTextSize = 256;

  virtual const char *GetHost() = 0;
  virtual int32_t GetPort() = 0;
  virtual const char *GetUserName() = 0;
  virtual const char *GetPassword() = 0;
  virtual int32_t GetNetworkId() = 0;
  virtual void SetHost(const char *host) = 0;
  virtual void SetPort(int32_t port) = 0;
  virtual void SetUserName(const char *name) = 0;
  virtual void SetPassword(const char *password) = 0;
  virtual void SetNetworkId(int32_t id) = 0;

protected:
  ~ServerGatewayDef() = default;
};

class COMMPortDef {
public:
  static constexpr uint32_t kRecordType = 5000;
  static constexpr uint32_t kRecordVersion = 105;

  virtual ~COMMPortDef() = default;
  /// Record 5000 version 105 nested in the parent, with all five settings
  /// records whatever the kind.
  virtual void Write(pStreamW &parent) = 0;
  /// A CommPortKind.
  virtual int32_t GetKind() = 0;
  virtual void SetKind(int32_t kind) = 0;
  // The embedded settings objects; they live as long as this object.
  virtual SerialPortDef *GetSerial() = 0;
  virtual MBGatewayDef *GetMBGateway() = 0;
  virtual MeshelnetDef *GetMeshelnet() = 0;
  virtual WendalDef *GetWendal() = 0;
  virtual ServerGatewayDef *GetServerGateway() = 0;
};

/// New settings of the kind, every settings object at its defaults, reporting
/// to parent (which may be null).
RefHolder<COMMPortDef> CreateCommPortDef(int32_t kind, COMMPortDefParent *parent);
/// Reads record 5000 as the parent's next nested record (its type is not
/// checked); settings records that are missing or of another type leave
/// their object at its defaults. Never empty.
RefHolder<COMMPortDef> ReadCommPortDef(pStreamReader &parent, COMMPortDefParent *owner);
/// A copy made by writing the source and reading it back for the new owner;
/// the source is left as it is. Empty only when no memory stream can be made.
RefHolder<COMMPortDef> CopyCommPortDef(COMMPortDef *source, COMMPortDefParent *owner);
/// The default serial time-out in milliseconds: the "TimeOut" value of the
/// local machine's key "SOFTWARE\Talvora\Quillon\LocalComm", 500 when it is
/// missing, unreadable or not a number. Read once per process.
int32_t LocalCommTimeOut();
/// Makes the next LocalCommTimeOut read the setting again (for tests and
/// after the setting was changed).
void ForgetLocalCommTimeOut();
