// Whole-page analysis through the public API on synthetic pages.
//
//   pagestruct_bench [--benchmark_filter=...]
// Reports time per page, characters per second and the peak heap of one
// analysis (the library's own allocations, the output buffer included).
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <string>

#include "heap_track.h"
#include "synth.h"

namespace {

const pstool::SynthPage& Page(const std::string& kind, int32_t chars, int columns) {
  // Built once per size; the benchmark process is single-threaded here.
  static std::map<std::string, pstool::SynthPage> cache;
  const std::string key = kind + "/" + std::to_string(chars) + "/" + std::to_string(columns);
  auto it = cache.find(key);
  if (it == cache.end()) {
    pstool::SynthOptions opt;
    opt.kind = kind;
    opt.targetChars = chars;
    opt.columns = columns;
    opt.seed = 42;
    pstool::SynthPage page;
    std::string error;
    pstool::Synthesize(opt, page, error);
    it = cache.emplace(key, std::move(page)).first;
  }
  return it->second;
}

void Analyse(benchmark::State& state, const std::string& kind, uint16_t mode) {
  const pstool::SynthPage& page = Page(kind, static_cast<int32_t>(state.range(0)), 2);
  DocStructParams p;
  int64_t peak = 0;
  for (auto _ : state) {
    std::memset(&p, 0, sizeof p);
    p.records = page.records.data();
    p.recordCount = static_cast<int32_t>(page.records.size());
    p.resolution = page.resolution;
    p.pageWidth = page.pageWidth;
    p.pageHeight = page.pageHeight;
    p.mode = mode;
    psbench::ResetPeak();
    const int32_t rc = UnderstandDocStruct(&p);
    peak = std::max(peak, psbench::PeakBytes());
    if (rc != kDocOk) {
      state.SkipWithError("analysis failed");
      break;
    }
    SafeFreeNodes(p.nodes);
  }
  state.SetItemsProcessed(state.iterations() * page.charCount);
  state.counters["chars"] = page.charCount;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // Seconds per character, shown with an SI prefix.
  state.counters["time_per_char"] = benchmark::Counter(
      static_cast<double>(page.charCount),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Default(benchmark::State& s) { Analyse(s, "columns", 0); }
void BM_KeepRegions(benchmark::State& s) { Analyse(s, "columns", kModeKeepInputRegions); }
void BM_Vertical(benchmark::State& s) { Analyse(s, "vertical", 0); }
void BM_Mixed(benchmark::State& s) { Analyse(s, "mixed", kModeWordRule); }

#define PAGE_SIZES Arg(100)->Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_Default)->PAGE_SIZES;
BENCHMARK(BM_KeepRegions)->PAGE_SIZES;
BENCHMARK(BM_Vertical)->PAGE_SIZES;
BENCHMARK(BM_Mixed)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
