// Trying the four Huffman variants in parallel should cost about as much as
// coding one variant.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "engine/store/huffman.h"

namespace {

// Appends the 65-byte word list whole until the text is long enough, then cuts it to exactly
// length bytes. For 1000 that is 16 copies, 1040 bytes, cut to 1000, so the last word may be
// incomplete.
std::vector<std::uint8_t> SampleText(std::size_t length) {
  const std::string words = "Rechnung Kunde Artikel Menge Preis Lieferung Datum bezahlt offen ";
  std::vector<std::uint8_t> text;
  while (text.size() < length) text.insert(text.end(), words.begin(), words.end());
  text.resize(length);
  return text;
}

void BM_CompressTextFourVariants(benchmark::State& state) {
  auto text = SampleText(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(2 * text.size());
  for (auto _ : state) benchmark::DoNotOptimize(CompressText(text, out));
}
BENCHMARK(BM_CompressTextFourVariants)->Arg(64)->Arg(1000)->Arg(32767);

void BM_CompressTextOneVariant(benchmark::State& state) {
  auto text = SampleText(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(2 * text.size());
  for (auto _ : state) {
    // Built anew in each pass, so that no pass starts with the resultSize of the one before.
    CompressBlock block{text, out, 1, 0};
    CompressTextWorker(block);
    benchmark::DoNotOptimize(block.resultSize);
  }
}
BENCHMARK(BM_CompressTextOneVariant)->Arg(64)->Arg(1000)->Arg(32767);

void BM_DecompressText(benchmark::State& state) {
  auto text = SampleText(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> stream(2 * text.size()), plain(text.size());
  int size = CompressText(text, stream);
  // The stream is coded once, untimed, and cut to the coded size, so that DecompressText is given
  // the coded bytes without the unused rest of the buffer.
  stream.resize(static_cast<std::size_t>(size));
  for (auto _ : state) benchmark::DoNotOptimize(DecompressText(stream, plain));
}
BENCHMARK(BM_DecompressText)->Arg(64)->Arg(1000)->Arg(32767);

}  // namespace

BENCHMARK_MAIN();
