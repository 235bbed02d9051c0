// LogControlDatagram: the datagrams the message monitor sends back to a
// program that logs to it: the answer to the program's open request and the
// filter commands. All integers are little-endian.
//
//   offset 0   u32 code
//   offset 4   i32 kind              (kind codes)
//   offset 4   char name[60]         (category codes; NUL-terminated inside)
//   offset 64  i32 kind              (category codes; absent means 14, all)
#pragma once

#include <cstddef>
#include <cstdint>

class MsgMgrTransportParent;

enum LogControlCode : uint32_t {
  kLogControlAnswer = 0x19283746,              ///< answer to the open request
  kLogControlDisableKind = 0x19283747,         ///< kind
  kLogControlEnableKind = 0x19283748,          ///< kind
  kLogControlDisableCategoryKind = 0x19283749, ///< category name and kind
  kLogControlClearCategory = 0x1928374A,       ///< category name and kind
};

struct LogControlDatagram {
  static constexpr size_t kCodeSize = 4;
  static constexpr size_t kKindSize = 8;        ///< code and kind
  static constexpr size_t kNameSize = 60;
  static constexpr size_t kCategoryMinSize = 64; ///< code and name
  static constexpr size_t kCategorySize = 68;    ///< code, name and kind

  /// 0 for a datagram too short to carry a code.
  uint32_t code = 0;
  int32_t kind = 0;
  char name[kNameSize] = {};
  /// The code is one of the five, the datagram carries what that code needs
  /// and, for the two kind codes, the kind is 0-12 or 14.
  bool valid = false;

  /// Reads a received datagram. Every datagram of 4 bytes or more has a code;
  /// it is valid as the table of codes says: the kind codes need 8 bytes and
  /// a kind of 0-12 or 14; the category codes need 64 bytes and a NUL within
  /// the 60 name bytes, and take kind 14 when fewer than 68 bytes came.
  static LogControlDatagram Parse(const void *data, size_t length);

  /// Calls the parent operation the code stands for when the datagram is
  /// valid and a parent is given. The answer code calls nothing.
  void Apply(MsgMgrTransportParent *parent) const;

  /// The 4-byte answer. Returns the byte count.
  static size_t BuildAnswer(uint8_t out[kCodeSize]);
  /// A kind command of 8 bytes. Returns the byte count.
  static size_t BuildKind(uint8_t out[kKindSize], uint32_t code, int32_t kind);
  /// A category command of 68 bytes, the name cut to 59 characters and the
  /// rest of its field zero. Returns the byte count.
  static size_t BuildCategory(uint8_t out[kCategorySize], uint32_t code, const char *name, int32_t kind);
};
