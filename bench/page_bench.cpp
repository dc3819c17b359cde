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

void Analyse(benchmark::State& state, const std::string& kind, uint16_t mode, int columns = 2) {
  const pstool::SynthPage& page = Page(kind, static_cast<int32_t>(state.range(0)), columns);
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

// Worst cases: pages built to be slow for their size (see tools/synth.h).
// Every page stays within the 65,535-node limit of the intermediate tree.
void BM_WorstOneColumn(benchmark::State& s) { Analyse(s, "columns", 0, 1); }
void BM_WorstStacked(benchmark::State& s) { Analyse(s, "stacked", 0); }
void BM_WorstLongLine(benchmark::State& s) { Analyse(s, "longline", 0); }
void BM_WorstTinyRegions(benchmark::State& s) { Analyse(s, "tinyregions", 0); }
void BM_WorstTinyRegionsKeep(benchmark::State& s) { Analyse(s, "tinyregions", kModeKeepInputRegions); }
void BM_WorstFar(benchmark::State& s) { Analyse(s, "far", 0); }
void BM_WorstFarNegative(benchmark::State& s) { Analyse(s, "far-negative", 0); }
void BM_WorstHuge(benchmark::State& s) { Analyse(s, "huge", 0); }

#define WORST_SIZES Arg(1000)->Arg(5000)->Arg(20000)->Arg(50000)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_WorstOneColumn)->WORST_SIZES;
BENCHMARK(BM_WorstStacked)->WORST_SIZES;
BENCHMARK(BM_WorstLongLine)->WORST_SIZES;
// Three nodes a character: the node limit is near 21,000 characters (too
// slow to repeat here; bench/README.md has its figure).
BENCHMARK(BM_WorstTinyRegions)->Arg(1000)->Arg(5000)->Arg(10000)->Unit(benchmark::kMillisecond);
// Kept regions take more layout nodes each: from about 8,500 characters the
// layout tree is full and the page fails with result 2.
BENCHMARK(BM_WorstTinyRegionsKeep)->Arg(1000)->Arg(5000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstFar)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstFarNegative)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
// The size is fixed by the coordinate range (about 2,100 characters).
BENCHMARK(BM_WorstHuge)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
