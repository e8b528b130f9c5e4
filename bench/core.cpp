// Core helpers on the hot path: grapheme counting of typical texts, Base64 of a
// 16 KB payload against OpenSSL's own encoder, SHA-256 of a 200 KB picture.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "CorvaneCore/Base64.h"
#include "CorvaneCore/Crypto.h"
#include "CorvaneCore/JsonRead.h"

static void BM_GraphemesAscii(benchmark::State& st) {
  std::string s(200, 'a');
  for (auto _ : st) benchmark::DoNotOptimize(corvane::jr::graphemeCount(s));
}
BENCHMARK(BM_GraphemesAscii);

static void BM_GraphemesEmoji(benchmark::State& st) {
  std::string s;
  for (int i = 0; i < 50; ++i) s += "caf\xC3\xA9 \xF0\x9F\x91\x8D";
  for (auto _ : st) benchmark::DoNotOptimize(corvane::jr::graphemeCount(s));
}
BENCHMARK(BM_GraphemesEmoji);

static void BM_Base64Encode_Ours(benchmark::State& st) {
  std::vector<uint8_t> data(16384, 7);
  for (auto _ : st) benchmark::DoNotOptimize(corvane::Base64::encode(data));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Base64Encode_Ours);

static void BM_Base64Encode_OpenSSL(benchmark::State& st) {
  std::vector<uint8_t> data(16384, 7);
  std::string out(data.size() / 3 * 4 + 8, '\0');
  for (auto _ : st) {
    EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data.data(), static_cast<int>(data.size()));
    benchmark::DoNotOptimize(out.data());
  }
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Base64Encode_OpenSSL);

static void BM_Sha256_200KB(benchmark::State& st) {
  std::vector<uint8_t> data(200 * 1024, 3);
  for (auto _ : st) benchmark::DoNotOptimize(corvane::Crypto::sha256(data));
  st.SetBytesProcessed(int64_t(st.iterations()) * int64_t(data.size()));
}
BENCHMARK(BM_Sha256_200KB);

BENCHMARK_MAIN();
