// One analysis of one page through UnderstandDocStruct, for instruction
// counts: run it under callgrind with --toggle-collect=UnderstandDocStruct.
//
//   pagestruct_count_one PAGE.iod MODE
// Page values come from PAGE.page.json (perf-pages) or PAGE.iod.json (the
// tool's) beside the record file. Exit: the
// analysis' result code; 64 for a usage or file error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pagestruct/pagestruct.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: pagestruct_count_one PAGE.iod MODE\n");
    return 64;
  }
  const std::string path = argv[1];
  std::ifstream in(path, std::ios::binary);
  const std::string stem = path.size() > 4 && path.ends_with(".iod") ? path.substr(0, path.size() - 4) : path;
  std::ifstream side(stem + ".page.json");
  if (!side) side.open(path + ".json");  // the tool's sidecar, PAGE.iod.json
  if (!in || !side) {
    std::fprintf(stderr, "pagestruct_count_one: %s or its sidecar cannot be read\n", path.c_str());
    return 64;
  }
  std::ostringstream bytes, json;
  bytes << in.rdbuf();
  json << side.rdbuf();
  const std::string b = bytes.str(), j = json.str();
  if (b.size() % sizeof(IodRecord) != 0) {
    std::fprintf(stderr, "pagestruct_count_one: %s: not a file of 32-byte records\n", path.c_str());
    return 64;
  }
  std::vector<IodRecord> records(b.size() / sizeof(IodRecord));
  std::memcpy(records.data(), b.data(), b.size());
  auto value = [&j](const char* key) {
    const size_t at = j.find(std::string("\"") + key + "\"");
    return at == std::string::npos ? 0 : std::atoi(j.c_str() + j.find(':', at) + 1);
  };
  DocStructParams p;
  std::memset(&p, 0, sizeof p);
  p.records = records.data();
  p.recordCount = static_cast<int32_t>(records.size());
  p.resolution = value("resolution");
  p.pageWidth = value("pageWidth");
  p.pageHeight = value("pageHeight");
  p.mode = static_cast<uint16_t>(std::atoi(argv[2]));
  const int32_t rc = UnderstandDocStruct(&p);
  if (rc == kDocOk) SafeFreeNodes(p.nodes);
  return rc;
}
