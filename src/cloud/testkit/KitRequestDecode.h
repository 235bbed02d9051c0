// What the stand-in servers share in reading a request laid out field by
// field, and in refusing one.
#pragma once

#include "cloud/testkit/KitRecordBytes.h"
#include "cloud/testkit/TransactionServerKit.h"

#include <cstddef>
#include <string>
#include <vector>

/// Reads the fields a layout names: t text, i int32, b byte, u uint64, l
/// int64; any other letter goes to `other`, which reads that field itself and
/// says whether it could. Each field read is noted in `fields` ("t:text",
/// "i:5", ...), texts go to `texts` and numbers to `numbers`. True when every
/// field was read and nothing is left over.
template <class Other>
bool KitDecodeLayout(const char *layout, KitRecordIn &in, std::vector<std::string> &fields,
                     std::vector<std::string> &texts, std::vector<int64_t> &numbers, Other &&other) {
  auto number = [&](char c, auto v) {
    if (!in.Value(&v))
      return false;
    fields.push_back(std::string{c, ':'} + std::to_string(v));
    numbers.push_back(static_cast<int64_t>(v));
    return true;
  };
  for (const char *c = layout; *c; ++c) {
    bool read = false;
    switch (*c) {
    case 't': {
      std::string text;
      read = in.Text(&text);
      if (read) {
        fields.push_back("t:" + text);
        texts.push_back(text);
      }
      break;
    }
    case 'i':
      read = number(*c, int32_t{0});
      break;
    case 'b':
      read = number(*c, uint8_t{0});
      break;
    case 'u':
      read = number(*c, uint64_t{0});
      break;
    case 'l':
      read = number(*c, int64_t{0});
      break;
    default:
      read = other(*c);
    }
    if (!read)
      return false;
  }
  return in.AtEnd();
}

/// Notes a request laid out field by field in seen: its id, its record's
/// type and version, and whether it is well formed: a whole record of the
/// request's id as type and of the expected version, whose fields `decode`
/// reads (with a layout; null: a request the stand-in does not know).
template <class Seen, class Decode>
void KitNoteRequest(const KitRequest &request, const char *layout, uint32_t version, Seen &seen, Decode decode) {
  seen.requestId = request.commandId;
  KitRecordIn in(request.payload);
  seen.type = in.type;
  seen.version = in.version;
  seen.wellFormed = layout && in.whole && in.type == static_cast<uint32_t>(request.commandId) &&
                    in.version == version && decode(in);
}

/// How many of the requests noted had the id.
template <class Seen> size_t KitCountRequests(const std::vector<Seen> &requests, int32_t requestId) {
  size_t n = 0;
  for (const Seen &r : requests)
    n += r.requestId == requestId;
  return n;
}

/// The status reply a stand-in refuses a request with.
inline KitReply KitStatusReply(int32_t code, const std::string &text, int32_t replyId = 10) {
  return KitReply{replyId, KitRecordOut(10, 101).Value(code).Text(text).Bytes(), true};
}
