// pagestruct: run the page structure analysis on record files.
#include <CLI/CLI.hpp>
#include <cstring>
#include <iostream>

#include "inspect.h"
#include "page_io.h"

namespace {

struct PageFlags {
  std::string path;
  int32_t resolution = 300;
  int32_t width = 0;
  int32_t height = 0;
  uint16_t mode = 0;
};

void AddPageFlags(CLI::App* cmd, PageFlags& f) {
  cmd->add_option("page", f.path, "file of raw 32-byte input records")->required();
  cmd->add_option("--resolution,-r", f.resolution, "dots per inch")->capture_default_str();
  cmd->add_option("--width,-W", f.width, "page width in pixels")->required();
  cmd->add_option("--height,-H", f.height, "page height in pixels")->required();
  cmd->add_option("--mode,-m", f.mode, "option bits: 1 keep input regions, 2 word rule")->capture_default_str();
}

bool Load(const PageFlags& f, pstool::PageInput& in) {
  std::string error;
  if (!pstool::ReadRecordFile(f.path, in.records, error)) {
    std::cerr << "pagestruct: " << error << "\n";
    return false;
  }
  in.resolution = f.resolution;
  in.pageWidth = f.width;
  in.pageHeight = f.height;
  in.mode = f.mode;
  return true;
}

int Report(const std::string& path, int32_t code) {
  std::cerr << "pagestruct: " << path << ": " << pstool::ResultName(code) << " (result " << code << ")\n";
  return 1;
}

int Analyze(const PageFlags& f) {
  pstool::PageInput in;
  if (!Load(f, in)) return 1;
  DocStructParams p;
  std::memset(&p, 0, sizeof p);
  p.records = in.records.data();
  p.recordCount = static_cast<int32_t>(in.records.size());
  p.resolution = in.resolution;
  p.pageWidth = in.pageWidth;
  p.pageHeight = in.pageHeight;
  p.mode = in.mode;
  const int32_t code = UnderstandDocStruct(&p);
  if (code != kDocOk) return Report(f.path, code);
  pstool::PrintRecords(std::cout, p.nodes, p.nodeCount);
  SafeFreeNodes(p.nodes);
  return 0;
}

int Inspect(const PageFlags& f, bool sld) {
  pstool::PageInput in;
  if (!Load(f, in)) return 1;
  std::string text;
  const int32_t code = sld ? pstool::InspectSld(in, text) : pstool::InspectXod(in, text);
  if (code != kDocOk) return Report(f.path, code);
  std::cout << text;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"pagestruct: recover the structure of a recognised page"};
  app.require_subcommand(1);

  PageFlags analyzeFlags;
  CLI::App* analyze = app.add_subcommand("analyze", "analyse a page and print its output records");
  AddPageFlags(analyze, analyzeFlags);

  CLI::App* inspect = app.add_subcommand("inspect", "print an intermediate tree");
  inspect->require_subcommand(1);
  PageFlags xodFlags, sldFlags;
  CLI::App* xod = inspect->add_subcommand("xod", "the intermediate tree after stage 1");
  AddPageFlags(xod, xodFlags);
  CLI::App* sld = inspect->add_subcommand("sld", "the layout tree after stages 2 and 3");
  AddPageFlags(sld, sldFlags);

  CLI11_PARSE(app, argc, argv);
  if (analyze->parsed()) return Analyze(analyzeFlags);
  if (xod->parsed()) return Inspect(xodFlags, false);
  if (sld->parsed()) return Inspect(sldFlags, true);
  return 1;
}
