// Whole-page analysis through the public API on synthetic pages and on
// the real page of ../shared/perf-pages (tiled 1, 3, 12 and 30 times).
//
//   pagestruct_bench [--benchmark_filter=...]
// Reports time per page, characters per second and the peak heap of one
// analysis (the library's own allocations, the output buffer included).
// PAGESTRUCT_PERF_PAGES names the perf-pages folder when it is not
// ../shared/perf-pages beside the source tree.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "heap_track.h"
#include "api/page_params.h"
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

// A real page from perf-pages with its sidecar's page values; charCount 0
// when the folder or the file is missing.
const pstool::SynthPage& PerfPage(const std::string& name) {
  static std::map<std::string, pstool::SynthPage> cache;
  auto it = cache.find(name);
  if (it != cache.end()) return it->second;
  pstool::SynthPage page;
  const char* env = std::getenv("PAGESTRUCT_PERF_PAGES");
  const std::string dir = env != nullptr ? env : PAGESTRUCT_SOURCE_DIR "/../shared/perf-pages";
  std::ifstream in(dir + "/" + name + ".iod", std::ios::binary);
  std::ifstream side(dir + "/" + name + ".page.json");
  if (in && side) {
    std::ostringstream bytes, json;
    bytes << in.rdbuf();
    json << side.rdbuf();
    const std::string b = bytes.str(), j = json.str();
    page.records.resize(b.size() / sizeof(IodRecord));
    std::memcpy(page.records.data(), b.data(), page.records.size() * sizeof(IodRecord));
    auto value = [&j](const char* key) {
      const size_t at = j.find(std::string("\"") + key + "\"");
      return at == std::string::npos ? 0 : std::atoi(j.c_str() + j.find(':', at) + 1);
    };
    page.resolution = value("resolution");
    page.pageWidth = value("pageWidth");
    page.pageHeight = value("pageHeight");
    for (const IodRecord& r : page.records) page.charCount += r.type == kNodeChar;
  }
  return cache.emplace(name, std::move(page)).first->second;
}

// expectFail: a page built to pass a node limit, timed to its result 2.
void Run(benchmark::State& state, const pstool::SynthPage& page, uint16_t mode, bool expectFail = false) {
  int64_t peak = 0;
  for (auto _ : state) {
    DocStructParams p = ps::PageParams(page.records.data(), static_cast<int32_t>(page.records.size()), mode,
                                       page.pageWidth, page.pageHeight, page.resolution);
    psbench::ResetPeak();
    const int32_t rc = UnderstandDocStruct(&p);
    peak = std::max(peak, psbench::PeakBytes());
    if (rc != (expectFail ? kDocFailed : kDocOk)) {
      state.SkipWithError(expectFail ? "analysis did not fail" : "analysis failed");
      break;
    }
    if (rc == kDocOk) SafeFreeNodes(p.nodes);
  }
  state.SetItemsProcessed(state.iterations() * page.charCount);
  state.counters["chars"] = page.charCount;
  state.counters["peak_heap_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  // Seconds per character, shown with an SI prefix.
  state.counters["time_per_char"] = benchmark::Counter(
      static_cast<double>(page.charCount),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Analyse(benchmark::State& state, const std::string& kind, uint16_t mode, int columns = 2,
             bool expectFail = false) {
  Run(state, Page(kind, static_cast<int32_t>(state.range(0)), columns), mode, expectFail);
}

// The real page, by its tiling: 1, 3, 12 or 30 copies.
void RealPage(benchmark::State& state, uint16_t mode) {
  const int copies = static_cast<int>(state.range(0));
  const pstool::SynthPage& page = PerfPage(copies == 1 ? "ko_h2_02" : "ko_h2_02_x" + std::to_string(copies));
  if (page.charCount == 0) {
    state.SkipWithError("../shared/perf-pages not found (set PAGESTRUCT_PERF_PAGES)");
    return;
  }
  Run(state, page, mode);
}

void BM_RealPage(benchmark::State& s) { RealPage(s, 0); }
void BM_RealPageKeep(benchmark::State& s) { RealPage(s, kModeKeepInputRegions); }
#define TILINGS Arg(1)->Arg(3)->Arg(12)->Arg(30)->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RealPage)->TILINGS;
BENCHMARK(BM_RealPageKeep)->TILINGS;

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

// The slow pages of the issue tracker, up to their node limits; the
// largest sizes end with result 2 (a tree full), timed to that result.
void BM_WorstPairs(benchmark::State& s) { Analyse(s, "pairs", 0, 2, s.range(0) > 31000); }
void BM_WorstVPairs(benchmark::State& s) { Analyse(s, "vpairs", 0, 2, s.range(0) > 31000); }
void BM_WorstPairsKeep(benchmark::State& s) { Analyse(s, "pairs", kModeKeepInputRegions); }
void BM_WorstStaircase(benchmark::State& s) { Analyse(s, "staircase", 0, 2, s.range(0) > 33000); }
void BM_WorstFineStairs(benchmark::State& s) { Analyse(s, "finestairs", 0, 2, false); }
void BM_WorstCrossing(benchmark::State& s) { Analyse(s, "crossing", 0); }
void BM_WorstSpread(benchmark::State& s) { Analyse(s, "spread", 0, 2, s.range(0) > 20000); }
void BM_WorstOverlapping(benchmark::State& s) { Analyse(s, "overlapping", 0, 2, s.range(0) > 20000); }
void BM_WorstTinyRegionsLimit(benchmark::State& s) { Analyse(s, "tinyregions", 0); }
void BM_WorstTinyRegionsKeepLimit(benchmark::State& s) { Analyse(s, "tinyregions", kModeKeepInputRegions, 2, true); }
// 31,000 characters (15,500 lines) is the largest within the node limit.
BENCHMARK(BM_WorstPairs)->Arg(3200)->Arg(12800)->Arg(28000)->Arg(31000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstVPairs)->Arg(3200)->Arg(12800)->Arg(28000)->Arg(31000)->Arg(32000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstPairsKeep)->Arg(3200)->Arg(28000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstStaircase)->Arg(3000)->Arg(12000)->Arg(32000)->Arg(36000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstFineStairs)->Arg(4400)->Arg(8700)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstCrossing)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstSpread)->Arg(5000)->Arg(20000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstOverlapping)->Arg(5000)->Arg(20000)->Arg(21000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstTinyRegionsLimit)->Arg(21800)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WorstTinyRegionsKeepLimit)->Arg(21800)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
