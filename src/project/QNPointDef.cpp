// Point paths: setting, parsing, ordering, the record 3023 and the raw forms.
#include "project/QNPointDef.h"

#include "base/Blob.h"
#include "base/ByteOrder.h"
#include "base/TextHelpers.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "base/sTokens.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// One of kTextSeparators, tested without a library call: the values service
// splits every point of every request.
constexpr bool IsSeparator(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n' || c == '\r'; }
// Six bytes are the five characters tested above plus the terminator, so lengthening or shortening
// kTextSeparators stops the build here. Only the length is compared; exchanging one character for
// another means editing IsSeparator by hand.
static_assert(sizeof kTextSeparators == 6, "IsSeparator lists every separator");

} // namespace

void QNPointDef::Clear() {
  count = 0;
  // Zeroing every byte, not just the first of each name, lets Parse copy characters without adding
  // a terminator and makes Store's unused bytes zero after Set or Parse.
  std::memset(names, 0, sizeof names);
}

// The arguments must not point into this object's own names, because Clear wipes them before the
// first copy.
void QNPointDef::Set(const char *controller, const char *comm, const char *device, const char *point) {
  Clear();
  const char *given[kNameCount] = {controller, comm, device, point};
  for (const char *name : given) {
    if (IsBlankText(name))
      break;
    SafeStrCopy(names[count], name, kNameSize);
    ++count;
  }
}

void QNPointDef::Parse(const char *text) {
  // Null text also goes to the sTokens branch, so the loop here can dereference p freely.
  if (text && !std::strchr(text, '"')) {
    // No quotes: the pieces are read in place (the values service parses
    // every point of every request).
    Clear();
    const char *p = text;
    while (count < kNameCount) {
      while (*p == '.')
        ++p;
      if (!*p)
        break;
      const char *end = p;
      while (*end && *end != '.')
        ++end;
      const char *first = p;
      const char *last = end;
      while (first < last && IsSeparator(*first))
        ++first;
      while (last > first && IsSeparator(last[-1]))
        --last;
      if (first == last)
        break; // a blank piece ends the names, as in Set
      // At most 47 bytes are copied, so the last byte of the field keeps the zero from Clear and
      // ends the name.
      const size_t length = std::min(static_cast<size_t>(last - first), static_cast<size_t>(kNameSize - 1));
      std::memcpy(names[count], first, length);
      ++count;
      // Continues from the untrimmed end, which is a dot or the terminator, so trimmed separators
      // are not read again as a new piece.
      p = end;
    }
    return;
  }
  sTokens pieces(text, ".", true);
  const int32_t n = pieces.Count();
  if (n <= 0) {
    Clear();
    return;
  }
  // Missing pieces become "", which Set takes as the end of the names.
  auto piece = [&](int32_t i) { return i < n ? pieces.Token(i) : ""; };
  Set(piece(0), piece(1), piece(2), piece(3));
}

char *QNPointDef::ToText(char *buffer, int size) const {
  if (!buffer || size < 1)
    return buffer;
  buffer[0] = 0;
  size_t used = 0;
  for (int i = 0; i < count && i < kNameCount; ++i) {
    const size_t length = strnlen(names[i], kNameSize);
    const size_t want = length + (i > 0 ? 1 : 0);
    // Names go in whole or not at all, and >= reserves the terminator's byte. With names AB and
    // CD, size 6 holds "AB.CD"; at size 5 the second name needs 2 + 3 = 5, so the result is "AB".
    if (used + want >= static_cast<size_t>(size))
      break;
    if (i > 0)
      buffer[used++] = '.';
    std::memcpy(buffer + used, names[i], length);
    used += length;
    buffer[used] = 0;
  }
  return buffer;
}

bool QNPointDef::Equals(const QNPointDef &other) const {
  if (count != other.count)
    return false;
  for (int i = 0; i < count && i < kNameCount; ++i)
    if (strncmp(names[i], other.names[i], kNameSize) != 0)
      return false;
  return true;
}

// Different paths can share a weight: a single name "AB" and a single name "BA" both give 65 + 66
// = 131. The int8_t cast fixes the sign on platforms where char is unsigned, so byte 0xC3 adds -61
// everywhere.
int64_t QNPointDef::Weight() const {
  int64_t sum = 0;
  for (int i = 0; i < count && i < kNameCount; ++i)
    for (int c = 0; c < kNameSize && names[i][c]; ++c)
      sum += static_cast<int8_t>(names[i][c]);
  return sum;
}

bool QNPointDef::Less(const QNPointDef &a, const QNPointDef &b) {
  if (a.count != b.count)
    return a.count < b.count;
  for (int i = 0; i < a.count && i < kNameCount; ++i) {
    // strncmp compares bytes as unsigned, so 0xC3 sorts after the ASCII letters here although it
    // lowers Weight; the two orders are not interchangeable.
    const int c = strncmp(a.names[i], b.names[i], kNameSize);
    if (c != 0)
      return c < 0;
  }
  return false;
}

void QNPointDef::Store(uint8_t out[kRawSize]) const {
  StoreInt32(out, count);
  // Copies all four fields whatever the count: 4 + 4 x 48 = 196 bytes.
  std::memcpy(out + 4, names, sizeof names);
}

void QNPointDef::Load(const uint8_t in[kRawSize]) {
  count = LoadInt32(in);
  if (count < 0)
    count = 0;
  if (count > kNameCount)
    count = kNameCount;
  std::memcpy(names, in + 4, sizeof names);
  // Stored bytes may fill a field completely; the forced zero keeps readers of Controller() to
  // Point() inside their own field.
  for (auto &name : names)
    name[kNameSize - 1] = 0;
}

Blob *WritePointDef(const QNPointDef &point) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The inner block ends the writer's life before the stream's bytes are copied, so whatever its
    // destructor still writes is included.
    pStreamWriter writer(stream.get(), QNPointDef::kRecordType, QNPointDef::kRecordVersion);
    writer.PutInt32(point.count);
    for (const auto &name : point.names) {
      char text[QNPointDef::kNameSize];
      SafeStrCopy(text, name, sizeof text);
      writer.PutString(text);
    }
  }
  return CreateBlobCopy(stream->Data(), static_cast<int32_t>(stream->StreamSize()));
}

bool ReadPointDef(Blob *blob, QNPointDef &out) {
  out.Clear();
  if (!blob)
    return false;
  pStreamReader reader(blob);
  if (reader.IsEmpty() || reader.Type() != QNPointDef::kRecordType)
    return false;
  int32_t count = 0;
  reader.GetInt32(&count);
  // Clamped like Load, so a stored 7 becomes 4 and -1 becomes 0, and loops over the count stay
  // inside names.
  out.count = count < 0 ? 0 : (count > QNPointDef::kNameCount ? QNPointDef::kNameCount : count);
  for (auto &name : out.names)
    reader.GetString(name, QNPointDef::kNameSize);
  return true;
}

Blob *PackPointDefs(const std::vector<QNPointDef> &points) {
  Blob *blob = CreateBlob(static_cast<int32_t>(points.size() * QNPointDef::kRawSize));
  uint8_t *out = blob->Data();
  for (const auto &point : points) {
    point.Store(out);
    out += QNPointDef::kRawSize;
  }
  return blob;
}

std::vector<QNPointDef> UnpackPointDefs(Blob *blob) {
  std::vector<QNPointDef> points;
  if (!blob || !blob->Data() || blob->Size() <= 0)
    return points;
  // Integer division drops the remainder: 400 bytes give two paths and the last 8 are left unread.
  const int32_t n = blob->Size() / QNPointDef::kRawSize;
  points.resize(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i)
    points[static_cast<size_t>(i)].Load(blob->Data() + int64_t{i} * QNPointDef::kRawSize);
  return points;
}

int64_t PointGroupSize(const PointGroup &group) {
  return PointGroup::kHeaderSize + static_cast<int64_t>(group.points.size()) * QNPointDef::kRawSize;
}

// The header is copied byte for byte without interpretation. A group of two paths takes 44 + 2 x
// 196 = 436 bytes.
int64_t WritePointGroup(uint8_t *destination, const PointGroup &group) {
  std::memcpy(destination, group.header, PointGroup::kHeaderSize);
  uint8_t *out = destination + PointGroup::kHeaderSize;
  for (const auto &point : group.points) {
    point.Store(out);
    out += QNPointDef::kRawSize;
  }
  return PointGroupSize(group);
}
