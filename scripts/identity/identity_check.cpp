// Byte-identity check of two builds of the library: loads a reference and a
// candidate libpagestruct.so side by side, runs both on the same pages in
// every mode value and compares result codes and output records byte for
// byte. scripts/identity.sh builds the two libraries and runs this.
//
//   identity_check REF.so CUR.so [--pages N] [--jobs J] [--modes M] [PAGE.iod...]
//
// The synthetic pages are made in memory with the tool's page synthesizer
// (the same pages as `pagestruct synth`); page i has kind i mod K, so every
// kind, ordinary and worst-case, gets the same share. The other options are
// drawn from the page index, and each difference is printed with the synth
// command that remakes its page. Record files named on the command line (with
// their PAGE.page.json or PAGE.json sidecar) are run as well.
// Exit: 0 no difference, 1 differences, 2 usage or loading error.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pagestruct/pagestruct.h"
#include "synth.h"

namespace {

using AnalyzeFn = int32_t (*)(DocStructParams*);
using FreeFn = void (*)(UdaNode*);

struct Lib {
  AnalyzeFn analyze = nullptr;
  FreeFn release = nullptr;
};

bool Load(const char* path, Lib& lib) {
  // RTLD_LOCAL: the two copies export the same names and must not bind to
  // each other.
  void* h = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    std::fprintf(stderr, "identity_check: %s\n", dlerror());
    return false;
  }
  lib.analyze = reinterpret_cast<AnalyzeFn>(dlsym(h, "UnderstandDocStruct"));
  lib.release = reinterpret_cast<FreeFn>(dlsym(h, "SafeFreeNodes"));
  if (!lib.analyze || !lib.release) {
    std::fprintf(stderr, "identity_check: %s: the library's two functions are missing\n", path);
    return false;
  }
  return true;
}

struct Page {
  std::string name;  // how to remake it
  std::vector<IodRecord> records;
  int32_t resolution = 300, width = 0, height = 0;
};

struct Outcome {
  int32_t rc = 0;
  std::vector<UdaNode> nodes;
};

Outcome Run(const Lib& lib, const Page& page, uint16_t mode) {
  DocStructParams p{};
  p.records = page.records.data();
  p.recordCount = static_cast<int32_t>(page.records.size());
  p.resolution = page.resolution;
  p.pageWidth = page.width;
  p.pageHeight = page.height;
  p.mode = mode;
  Outcome o;
  o.rc = lib.analyze(&p);
  if (o.rc == kDocOk) {
    o.nodes.assign(p.nodes, p.nodes + p.nodeCount);
    lib.release(p.nodes);
  }
  return o;
}

// Options of synthetic page i: reproducible from i alone.
pstool::SynthOptions PageOptions(size_t i) {
  const auto& kinds = pstool::AllSynthKinds();
  const auto& worst = pstool::WorstKinds();
  pstool::SynthOptions o;
  o.kind = kinds[i % kinds.size()];
  const size_t r = i / kinds.size();  // round: every kind once a round
  uint64_t h = (r + 1) * 0x9E3779B97F4A7C15ull;
  auto draw = [&h](uint64_t n) {
    h ^= h >> 31;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 29;
    return h % n;
  };
  o.seed = r + 1;
  o.columns = 1 + static_cast<int>(draw(4));
  static const double kSkews[] = {0, 0, 0, 0.4, -0.8, 1.5, -3, 2.5, -5, 5};
  o.skewDegrees = kSkews[draw(std::size(kSkews))];
  o.title = draw(4) != 0;
  o.header = draw(4) != 0;
  o.footer = draw(4) != 0;
  const auto& searchWorst = pstool::SearchWorstKinds();
  const bool isWorst = std::find(worst.begin(), worst.end(), o.kind) != worst.end() ||
                       std::find(searchWorst.begin(), searchWorst.end(), o.kind) != searchWorst.end();
  if (isWorst) {
    // Sizes that the reference build still finishes quickly.
    static const int32_t kWorst[] = {20, 100, 400, 1000, 2000};
    o.targetChars = kWorst[draw(std::size(kWorst))];
    if (o.kind == "tinyregions") o.targetChars = std::min(o.targetChars, 400);
    if (o.kind == "stacked") o.targetChars = std::min(o.targetChars, 1000);
  } else {
    static const int32_t kChars[] = {0, 0, 30, 100, 300, 600, 1000, 2000, 3000, 6000};
    o.targetChars = kChars[draw(std::size(kChars))];
    if (r % 50 == 49) o.targetChars = 20000;  // now and then a large page
  }
  return o;
}

std::string SynthCommand(const pstool::SynthOptions& o) {
  std::ostringstream s;
  s << "pagestruct synth --kind " << o.kind << " --seed " << o.seed << " --columns " << o.columns
    << " --chars " << o.targetChars << " --skew " << o.skewDegrees << (o.title ? "" : " --no-title")
    << (o.header ? "" : " --no-header") << (o.footer ? "" : " --no-footer");
  return s.str();
}

bool MakeSynthPage(size_t i, Page& page) {
  const pstool::SynthOptions o = PageOptions(i);
  pstool::SynthPage sp;
  std::string error;
  if (!pstool::Synthesize(o, sp, error)) {
    std::fprintf(stderr, "identity_check: %s: %s\n", SynthCommand(o).c_str(), error.c_str());
    return false;
  }
  page.name = SynthCommand(o);
  page.records = std::move(sp.records);
  page.resolution = sp.resolution;
  page.width = sp.pageWidth;
  page.height = sp.pageHeight;
  return true;
}

// The value of "key": N in a small JSON sidecar.
bool JsonInt(const std::string& text, const char* key, int32_t& v) {
  const std::string k = std::string("\"") + key + "\"";
  size_t at = text.find(k);
  if (at == std::string::npos) return false;
  at = text.find(':', at + k.size());
  if (at == std::string::npos) return false;
  v = static_cast<int32_t>(std::strtol(text.c_str() + at + 1, nullptr, 10));
  return true;
}

bool LoadFile(const std::string& path, Page& page) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream buf;
  buf << in.rdbuf();
  const std::string bytes = buf.str();
  if (!in || bytes.empty() || bytes.size() % sizeof(IodRecord) != 0) {
    std::fprintf(stderr, "identity_check: %s: not a file of 32-byte records\n", path.c_str());
    return false;
  }
  page.name = path;
  page.records.resize(bytes.size() / sizeof(IodRecord));
  std::memcpy(page.records.data(), bytes.data(), bytes.size());
  const std::string stem = path.size() > 4 && path.ends_with(".iod") ? path.substr(0, path.size() - 4) : path;
  for (const std::string& side : {stem + ".page.json", path + ".json", stem + ".json"}) {
    std::ifstream js(side);
    if (!js) continue;
    std::string text((std::istreambuf_iterator<char>(js)), std::istreambuf_iterator<char>());
    if (JsonInt(text, "resolution", page.resolution) && JsonInt(text, "pageWidth", page.width) &&
        JsonInt(text, "pageHeight", page.height)) {
      return true;
    }
  }
  std::fprintf(stderr, "identity_check: %s: no sidecar with resolution, pageWidth and pageHeight\n",
               path.c_str());
  return false;
}

// "" when both builds agree, otherwise what differs.
std::string Compare(const Outcome& ref, const Outcome& cur) {
  std::ostringstream s;
  if (ref.rc != cur.rc) {
    s << "result " << ref.rc << " vs " << cur.rc;
  } else if (ref.nodes.size() != cur.nodes.size()) {
    s << "node count " << ref.nodes.size() << " vs " << cur.nodes.size();
  } else {
    for (size_t k = 0; k < ref.nodes.size(); ++k) {
      if (std::memcmp(&ref.nodes[k], &cur.nodes[k], sizeof(UdaNode)) != 0) {
        s << "first difference in output record " << k << " of " << ref.nodes.size();
        break;
      }
    }
  }
  return s.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: identity_check REF.so CUR.so [--pages N] [--jobs J] [--modes M] [PAGE.iod...]\n");
    return 2;
  }
  Lib ref, cur;
  if (!Load(argv[1], ref) || !Load(argv[2], cur)) return 2;
  size_t pages = 300;
  unsigned jobs = 1;
  int modes = 4;
  std::vector<std::string> files;
  for (int a = 3; a < argc; ++a) {
    const std::string arg = argv[a];
    if ((arg == "--pages" || arg == "--jobs" || arg == "--modes") && a + 1 < argc) {
      const long v = std::strtol(argv[++a], nullptr, 10);
      if (v < 0 || (arg != "--pages" && v < 1)) {
        std::fprintf(stderr, "identity_check: %s needs a positive number\n", arg.c_str());
        return 2;
      }
      if (arg == "--pages") pages = static_cast<size_t>(v);
      if (arg == "--jobs") jobs = static_cast<unsigned>(v);
      if (arg == "--modes") modes = static_cast<int>(std::min(v, 65536L));
    } else if (arg.starts_with("--")) {
      std::fprintf(stderr, "identity_check: unknown option %s\n", arg.c_str());
      return 2;
    } else {
      files.push_back(arg);
    }
  }

  const size_t total = pages + files.size();
  std::atomic<size_t> next{0};
  std::atomic<bool> broken{false};
  std::mutex mu;
  std::vector<std::string> diffs(total);
  size_t analyses = 0, failures = 0;
  auto work = [&] {
    size_t localAnalyses = 0, localFailures = 0;
    for (size_t i; (i = next++) < total && !broken;) {
      Page page;
      if (!(i < pages ? MakeSynthPage(i, page) : LoadFile(files[i - pages], page))) {
        broken = true;
        break;
      }
      std::string out;
      for (int m = 0; m < modes; ++m) {
        const Outcome a = Run(ref, page, static_cast<uint16_t>(m));
        const Outcome b = Run(cur, page, static_cast<uint16_t>(m));
        ++localAnalyses;
        if (a.rc != kDocOk) ++localFailures;
        const std::string d = Compare(a, b);
        if (!d.empty()) out += "DIFF mode " + std::to_string(m) + ": " + page.name + ": " + d + "\n";
      }
      diffs[i] = std::move(out);
    }
    std::lock_guard<std::mutex> lock(mu);
    analyses += localAnalyses;
    failures += localFailures;
  };
  std::vector<std::thread> threads;
  for (unsigned t = 1; t < jobs; ++t) threads.emplace_back(work);
  work();
  for (auto& t : threads) t.join();
  if (broken) return 2;

  size_t differing = 0;
  for (const std::string& d : diffs) {
    if (d.empty()) continue;
    ++differing;
    std::fputs(d.c_str(), stdout);
  }
  std::printf("%zu pages (%zu synthetic, %zu files), %zu analyses in modes 0..%d (%zu ended with an error code), "
              "%zu pages with differences\n",
              total, pages, files.size(), analyses, modes - 1, failures, differing);
  return differing == 0 ? 0 : 1;
}
