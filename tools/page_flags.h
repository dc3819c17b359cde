// The page flags shared by the commands that read pages: the inputs and
// the page values that override a sidecar or a page document.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "page_io.h"

namespace pstool {

struct PageFlags {
  std::vector<std::string> paths;
  int32_t resolution = 300;
  int32_t width = 0;
  int32_t height = 0;
  std::string mode;
  CLI::Option* resolutionOpt = nullptr;
  CLI::Option* widthOpt = nullptr;
  CLI::Option* heightOpt = nullptr;
  CLI::Option* modeOpt = nullptr;

  // The overrides given; false with error on a bad --mode.
  bool Overrides(PageOverrides& o, std::string& error) const;
};

void AddPageFlags(CLI::App* cmd, PageFlags& f, bool many);

}  // namespace pstool
