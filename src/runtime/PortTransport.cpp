// The transport of a comm, chosen by the kind of its port and configured
// from the port's settings as they stand when it is made.
#include "runtime/CommRTDev.h"

#include "project/COMMPortDef.h"
#include "project/CommDef.h"
#include "runtime/CommNet.h"
#include "runtime/GatewayNet.h"
#include "runtime/Meshel.h"
#include "runtime/ServerGatewayNet.h"
#include "runtime/WendalNet.h"

// The caller gets a new transport, or null when the comm has no port settings, the kind is not
// handled here, or the settings object for that kind is absent. A serial port without its
// SerialPortDef thus yields null, not an unconfigured CommNet.
qnNet *CreatePortTransport(CommDef &comm) {
  COMMPortDef *port = comm.GetPortSettings();
  if (!port)
    return nullptr;
  switch (port->GetKind()) {
  case kPortSerial:
    if (SerialPortDef *serial = port->GetSerial()) {
      CommNet *net = CreateCommNet();
      // No outcome of Open is looked at here, so a non-null result does not tell the caller that
      // the port is open.
      net->Open(serial->GetPortName(), serial->GetBaudRate(), serial->GetTimeOut(), serial->GetParity());
      return net;
    }
    return nullptr;
  case kPortMBGateway:
    if (MBGatewayDef *gateway = port->GetMBGateway()) {
      GatewayNet *net = CreateGatewayNet();
      net->SetAddress(gateway->GetHost(), gateway->GetPort());
      return net;
    }
    return nullptr;
  case kPortMeshelnet:
    if (MeshelnetDef *service = port->GetMeshelnet()) {
      Meshel *net = CreateMeshelNet();
      net->Configure(service->GetHost(), service->GetPort(), service->GetUserName(), service->GetPassword(),
                     service->GetDriverId(), service->GetTcp());
      return net;
    }
    return nullptr;
  // Unlike the other kinds, this one passes its settings straight to the factory, so there is no
  // separate configuring step to keep in order.
  case kPortWendal:
    if (WendalDef *radio = port->GetWendal())
      return CreateWendalNet(radio->GetPortName(), radio->GetMacAddress());
    return nullptr;
  case kPortServerGateway:
    if (ServerGatewayDef *gateway = port->GetServerGateway()) {
      ServerGatewayNet *net = CreateServerGatewayNet();
      net->Configure(gateway->GetHost(), gateway->GetPort(), gateway->GetUserName(), gateway->GetPassword(),
                     gateway->GetNetworkId());
      return net;
    }
    return nullptr;
  default:
    return nullptr;
  }
}
