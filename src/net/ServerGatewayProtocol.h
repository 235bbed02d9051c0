// ServerGatewayProtocol: the messages of the TCP/IP server gateway of the
// Modbus test tool and of its clients in the other programs, carried as SHP
// frames whose id is the request or reply code. All integers are
// little-endian; texts travel with their terminating NUL.
#pragma once

#include <cstdint>

// Requests.
inline constexpr int32_t kSgSaltRequest = 101;
inline constexpr int32_t kSgLogin = 102;
inline constexpr int32_t kSgTransaction = 1001;

// Replies.
inline constexpr int32_t kSgSalt = 201;
inline constexpr int32_t kSgLoginAccepted = 202;
inline constexpr int32_t kSgLoginRefused = 203;
inline constexpr int32_t kSgTransactionDone = 2001;
inline constexpr int32_t kSgTransactionTimeOut = 2002;
inline constexpr int32_t kSgTransactionCrcError = 2003;
inline constexpr int32_t kSgTransactionFailed = 2004;
inline constexpr int32_t kSgUnknownCommand = 99;

/// A login: the MD5 digest of salt and password, then the user name from
/// this offset up to its NUL.
inline constexpr int32_t kSgDigestSize = 16;
inline constexpr int32_t kSgLoginUserOffset = 16;
/// A transaction: the client's network id (a word the server does not
/// read), the device address at this offset, the request PDU after it.
inline constexpr int32_t kSgTransactionAddressOffset = 4;
inline constexpr int32_t kSgTransactionPduOffset = 5;

/// The salt text: four upper-case hexadecimal digits and the NUL.
inline constexpr int32_t kSgSaltSize = 5;
/// Names, passwords and reply texts hold at most 255 characters.
inline constexpr int32_t kSgTextSize = 256;
/// The most PDU bytes a transaction reply carries after the address byte.
inline constexpr int32_t kSgMaxReplyPdu = 255;
/// The most PDU bytes a client sends in one transaction, and the most
/// payload bytes it takes from one reply.
inline constexpr int32_t kSgMaxRequestPdu = 1024;
inline constexpr int32_t kSgMaxClientReply = 1024;
