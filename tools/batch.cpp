#include "batch.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <ostream>
#include <sstream>
#include <thread>

#include "page_json.h"

namespace pstool {

namespace fs = std::filesystem;

bool ParseFormat(const std::string& name, Format& f) {
  if (name == "text") f = Format::kText;
  else if (name == "json") f = Format::kJson;
  else if (name == "tree") f = Format::kTree;
  else if (name == "plain") f = Format::kPlain;
  else if (name == "records") f = Format::kRecords;
  else return false;
  return true;
}

const char* FormatExtension(Format f) {
  switch (f) {
    case Format::kText: return ".txt";
    case Format::kJson: return ".out.json";
    case Format::kTree: return ".tree.json";
    case Format::kPlain: return ".plain.txt";
    case Format::kRecords: return ".uda";
  }
  return ".out";
}

int32_t AnalyzePage(const PageInput& page, Format f, std::string& out) {
  DocStructParams p{};
  p.records = page.records.data();
  p.recordCount = static_cast<int32_t>(page.records.size());
  p.resolution = page.resolution;
  p.pageWidth = page.pageWidth;
  p.pageHeight = page.pageHeight;
  p.mode = page.mode;
  const int32_t code = UnderstandDocStruct(&p);
  if (code != kDocOk) return code;
  std::ostringstream os;
  switch (f) {
    case Format::kText:
      PrintRecords(os, p.nodes, p.nodeCount);
      break;
    case Format::kJson:
      os << DumpRecordArray(RecordsToJson(p.nodes, p.nodeCount)) << "\n";
      break;
    case Format::kTree:
      os << RecordsToTree(p.nodes, p.nodeCount).dump(1) << "\n";
      break;
    case Format::kPlain:
      os << RecordsToPlain(p.nodes, p.nodeCount);
      break;
    case Format::kRecords:
      os.write(reinterpret_cast<const char*>(p.nodes), static_cast<std::streamsize>(p.nodeCount) * 32);
      break;
  }
  SafeFreeNodes(p.nodes);
  out = os.str();
  return kDocOk;
}

std::vector<std::string> ExpandInputs(const std::vector<std::string>& args, std::string& error) {
  std::vector<std::string> files;
  for (const std::string& a : args) {
    std::error_code ec;
    if (!fs::is_directory(a, ec)) {
      files.push_back(a);
      continue;
    }
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(a, ec)) {
      if (!e.is_regular_file()) continue;
      const fs::path p = e.path();
      if (p.extension() == ".iod") {
        found.push_back(p.string());
      } else if (p.extension() == ".json") {
        fs::path iod = p;
        iod.replace_extension(".iod");
        if (!fs::exists(iod)) found.push_back(p.string());  // not a sidecar
      }
    }
    if (ec) {
      error = a + ": cannot list (" + ec.message() + ")";
      return {};
    }
    std::sort(found.begin(), found.end());
    files.insert(files.end(), found.begin(), found.end());
  }
  return files;
}

namespace {

struct Outcome {
  bool ok = false;
  std::string text;   // rendering, or the failure message
};

Outcome RunOne(const std::string& path, const BatchOptions& opt) {
  Outcome o;
  PageInput page;
  std::string error;
  if (!LoadPage(path, opt.overrides, page, error)) {
    o.text = error;
    return o;
  }
  const int32_t code = AnalyzePage(page, opt.format, o.text);
  if (code != kDocOk) {
    o.text = path + ": " + ResultName(code) + " (result " + std::to_string(code) + ")";
    return o;
  }
  if (!opt.outDir.empty()) {
    const std::string dest = (fs::path(opt.outDir) / fs::path(path).stem()).string() + FormatExtension(opt.format);
    std::ofstream f(dest, std::ios::binary);
    f << o.text;
    if (!f) {
      o.text = dest + ": cannot write";
      return o;
    }
    o.text.clear();
  }
  o.ok = true;
  return o;
}

}  // namespace

int RunBatch(const std::vector<std::string>& files, const BatchOptions& opt, std::ostream& out, std::ostream& err) {
  const size_t n = files.size();
  std::vector<Outcome> results(n);
  std::atomic<size_t> next{0};
  std::atomic<size_t> done{0};
  std::mutex progressLock;
  const auto start = std::chrono::steady_clock::now();
  auto work = [&] {
    for (size_t i = next++; i < n; i = next++) {
      results[i] = RunOne(files[i], opt);
      const size_t d = ++done;
      if (opt.progress) {
        std::lock_guard<std::mutex> lock(progressLock);
        const double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        err << "\r" << d << "/" << n << " pages, " << static_cast<long>(secs > 0 ? d / secs : 0) << " pages/s"
            << std::flush;
      }
    }
  };
  const int jobs = std::max(1, std::min<int>(opt.jobs, static_cast<int>(std::max<size_t>(n, 1))));
  std::vector<std::thread> pool;
  for (int j = 1; j < jobs; ++j) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (opt.progress) err << "\n";

  int failed = 0;
  for (size_t i = 0; i < n; ++i) {
    if (!results[i].ok) {
      ++failed;
      err << "pagestruct: " << results[i].text << "\n";
    } else if (opt.outDir.empty()) {
      out << results[i].text;
    }
  }
  if (n > 1 || failed > 0) {
    err << "pagestruct: " << n << " page" << (n == 1 ? "" : "s") << ", " << (n - failed) << " analysed, " << failed
        << " failed\n";
  }
  return failed;
}

}  // namespace pstool
