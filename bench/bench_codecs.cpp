// Throughput of the digest, the cipher and the compressed blocks, for
// comparison with `openssl speed sha256 aes-128-cbc` and `lzop -1`. The
// digest and the cipher run at the sizes of a plain memcpy of the same bytes,
// which shows how close each comes to the speed of merely moving them.
#include "base/Aes128.h"
#include "base/BlobCipher.h"
#include "base/CompressedBlock.h"
#include "base/Sha256.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {
// Text-like bytes: compressible as project records are.
std::vector<uint8_t> Sample(size_t size) {
  // The fixed seed gives the same bytes for a given size in each run, so figures from different
  // runs and from the different codecs rest on the same input.
  std::mt19937 random(1);
  const std::string words[] = {"Controller1", "Comm", "AI_7", "setpoint", "\x01\x00\x00\x00", "  "};
  std::vector<uint8_t> out;
  while (out.size() < size) {
    const std::string &w = words[random() % 6];
    out.insert(out.end(), w.begin(), w.end());
  }
  // Whole words are appended until the size is reached, so the last one may run past it; the cut
  // makes the length exact, which the byte rates count on.
  out.resize(size);
  return out;
}
} // namespace

static void BM_Memcpy(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(data.size());
  for (auto _ : state) {
    std::memcpy(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out.data());
    // Makes the compiler treat the copied bytes as read by someone; without it the copy, whose
    // result is never used, could be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Memcpy)->Arg(64)->Arg(1024)->Arg(65536);

static void BM_Sha256(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  uint8_t digest[kSha256Size];
  for (auto _ : state) {
    Sha256(digest, data.data(), data.size());
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256)->Arg(64)->Arg(1024)->Arg(65536);

// The same digest fed in pieces of 4096 bytes, 16 updates for the 65536 bytes, to set beside the
// one-call figure of that size. One context serves all iterations, so each after the first begins
// from the state Sha256Final leaves.
static void BM_Sha256Incremental(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  Sha256Context context;
  uint8_t digest[kSha256Size];
  for (auto _ : state) {
    // The min shortens the last piece when the size is no multiple of 4096, so the read stays
    // inside the data.
    for (size_t at = 0; at < data.size(); at += 4096)
      Sha256Update(context, data.data() + at, std::min<size_t>(4096, data.size() - at));
    Sha256Final(context, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Sha256Incremental)->Arg(65536);

// The output buffer is exactly as long as the input, with no room for padding, so the sizes are
// whole 16-byte AES blocks: 4, 64 and 4096 of them. Keep to multiples of 16 when adding one.
static void BM_Aes128CbcEncrypt(benchmark::State &state) {
  auto data = Sample(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(data.size());
  // The bytes not listed are zero. Key and IV are fixed because only the time matters here.
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  for (auto _ : state) {
    Aes128CbcEncrypt(out.data(), data.data(), data.size(), key, iv);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128CbcEncrypt)->Arg(64)->Arg(1024)->Arg(65536);

// The sample goes in directly as ciphertext, with no encryption before it, and the output is not
// compared with anything; only the time counts. The sizes are whole 16-byte blocks here as well.
static void BM_Aes128CbcDecrypt(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> out(data.size());
  const uint8_t key[16] = {1, 2, 3}, iv[16] = {4, 5, 6};
  for (auto _ : state) {
    Aes128CbcDecrypt(out.data(), data.data(), data.size(), key, iv);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Aes128CbcDecrypt)->Arg(64)->Arg(1024)->Arg(65536);

// The sealed blob is made and destroyed within each iteration, so the figure holds that cost
// besides the cipher's. The size of 1000 is no whole number of AES blocks (62 and 8 bytes over),
// unlike the sizes of the bare cipher above.
static void BM_EncryptBlob(benchmark::State &state) {
  auto data = Sample(static_cast<size_t>(state.range(0)));
  BlobWrapper in(data.data(), static_cast<int32_t>(data.size()));
  for (auto _ : state) {
    BlobSelfDel sealed = EncryptBlob(&in);
    benchmark::DoNotOptimize(sealed.Data());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_EncryptBlob)->Arg(1000)->Arg(65536);

// Runs on 1, 2 and 4 threads. Each thread has its own sample and output buffer, so the threads
// share no data of the benchmark's own, and the byte rate adds up what they all did.
static void BM_CompressBlock(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  // Sized by the bound for this input and not by the input's length, as compressed data can come
  // out longer than its source.
  std::vector<uint8_t> out(CompressedBlockBound(data.size()));
  size_t length = 0;
  for (auto _ : state) {
    CompressBlock(data.data(), data.size(), out.data(), out.size(), length);
    benchmark::DoNotOptimize(length);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  // Counters are summed over the threads; the average flag divides the sum again. With a ratio of
  // 3 on each of 4 threads it shows 3, where a plain counter would show 12.
  state.counters["ratio"] = benchmark::Counter(static_cast<double>(data.size()) / static_cast<double>(length),
                                               benchmark::Counter::kAvgThreads);
}
BENCHMARK(BM_CompressBlock)->Arg(4096)->Arg(1 << 20)->ThreadRange(1, 4);

// The block is compressed once before the loop, and only the length bytes in use are handed over,
// not the whole buffer. Output pointer and length start afresh in each iteration, so releasing the
// result is timed too.
static void BM_DecompressBlock(benchmark::State &state) {
  const auto data = Sample(static_cast<size_t>(state.range(0)));
  std::vector<uint8_t> block(CompressedBlockBound(data.size()));
  size_t length = 0;
  CompressBlock(data.data(), data.size(), block.data(), block.size(), length);
  for (auto _ : state) {
    std::unique_ptr<uint8_t[]> out;
    size_t outLength = 0;
    DecompressBlock(block.data(), length, out, outLength);
    benchmark::DoNotOptimize(out.get());
  }
  // Counts the bytes of the original data, not of the compressed block, so the rate can be set
  // beside that of compression.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecompressBlock)->Arg(4096)->Arg(1 << 20);
