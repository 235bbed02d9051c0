// MsgMgrTransportUDP: the message manager's transport to the message monitor.
// Each log record goes to the monitor as one 368-byte datagram; the monitor's
// answer to the open request and its filter commands (LogControlDatagram)
// come back on the same socket.
//
// Only datagrams from the monitor's own address and port are taken; when the
// monitor is on this host the socket is bound to the loopback address, so no
// other host can reach it at all.
#pragma once

#include "base/MsgMgr.h"

#include <cstdint>

/// The monitor's port at start-up.
inline constexpr int32_t kMonitorPort = 9901;
/// How long Open waits for the monitor's answer.
inline constexpr int32_t kMonitorAnswerWaitMs = 3000;

/// Builds the transport; host and port are resolved once, here. Open sends
/// the open request ("LOGMSG_INIT_REQUEST", kind 8) from a new socket on a
/// free local port and succeeds when the monitor answers within
/// answerWaitMs. Each record sent carries the application name (63
/// characters) as its source.
MsgMgrTransport *CreateMsgMgrTransportUDP(const char *applicationName, const char *host, int32_t port,
                                          int32_t answerWaitMs = kMonitorAnswerWaitMs);
