// Reads arbitrary bytes as a tagged record: from memory, from a stream, and
// nested records to any depth, calling every getter on the way.
#include "base/Blob.h"
#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

// The byte at the current offset is only peeked at, so it both picks the getter by its remainder
// modulo 12 and is the first byte that getter reads.
void Walk(pStreamReader &reader, int depth) {
  (void)reader.Type();
  (void)reader.Version();
  reader.Check(reader.Type(), 100);
  while (reader.Remaining() > 0) {
    const int32_t before = reader.Offset();
    const uint8_t selector = *reader.Next();
    switch (selector % 12) {
    case 0: {
      // Nesting depth comes from the input, so the cap bounds the recursion; at depth 32 one byte
      // is skipped instead of opening a child.
      if (depth < 32) {
        pStreamReader child(&reader);
        Walk(child, depth + 1);
      } else {
        reader.Skip(1);
      }
      break;
    }
    case 1: { uint8_t v; reader.GetByte(&v); break; }
    case 2: { int16_t v; reader.GetInt16(&v); break; }
    case 3: { int32_t v; reader.GetInt32(&v); break; }
    case 4: { uint32_t v; reader.GetUInt32(&v); break; }
    case 5: { float v; reader.GetFloat(&v); break; }
    case 6: { int64_t v; reader.GetInt64(&v); break; }
    case 7: { uint64_t v; reader.GetUInt64(&v); break; }
    case 8: { double v; reader.GetDouble(&v); break; }
    case 9: {
      char text[7];
      if (!reader.GetString(text, sizeof text))
        reader.Skip(1);
      break;
    }
    case 10: {
      Blob *blob = nullptr;
      reader.GetBlob(&blob);
      RefHolder<Blob> held(blob);
      break;
    }
    default: {
      uint8_t raw[48];
      // The length runs from 1 to 47 and so fits raw; selector 23, for example, has remainder 11
      // and asks for 24 bytes.
      if (!reader.Read(raw, 1 + selector % 47))
        reader.Skip(selector);
      break;
    }
    }
    // Each pass must move the offset, or the same selector would be picked again and the loop
    // would never end.
    if (reader.Offset() == before && reader.Remaining() > 0)
      reader.Skip(1); // a getter that found too few bytes reads nothing
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader fromBlob(&blob);
  Walk(fromBlob, 0);

  RefHolder<bStream> stream(CreatebStreamMem(bytes.data(), static_cast<int32_t>(bytes.size())));
  // Records are read one after another from where the stream stands; stopping at an empty one
  // keeps a reader that takes nothing from repeating forever.
  while (stream->Tell() < stream->Size()) {
    pStreamReader fromStream(stream.get());
    if (fromStream.IsEmpty())
      break;
    Walk(fromStream, 0);
  }
  return 0;
}
