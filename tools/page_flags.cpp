/*
 * Binds the page options to a PageFlags and, after parsing, turns them into a PageOverrides;
 * AddPageFlags has to run first, as it sets the option pointers that Overrides reads.
 */
#include "page_flags.h"

#include "page_json.h"

namespace pstool {

bool PageFlags::Overrides(PageOverrides& o, std::string& error) const {
  // count() rather than the value tells whether a flag was given, so an explicit -r 300 still
  // beats a sidecar's 200.
  o.hasResolution = resolutionOpt->count() > 0;
  o.hasWidth = widthOpt->count() > 0;
  o.hasHeight = heightOpt->count() > 0;
  o.resolution = resolution;
  o.width = width;
  o.height = height;
  if (modeOpt->count() > 0) {
    if (!ParseMode(mode, o.mode, error)) return false;
    o.hasMode = true;
  }
  return true;
}

// CLI11 keeps references to the fields of f, so f has to live until parsing is done.
void AddPageFlags(CLI::App* cmd, PageFlags& f, bool many) {
  auto* paths = cmd->add_option("pages", f.paths,
                                many ? "record files (.iod), page documents (.json), folders of them, or - "
                                       "for standard input"
                                     : "a record file (.iod) or a page document (.json), or - for standard input");
  paths->required();
  if (!many) paths->expected(1);
  f.resolutionOpt = cmd->add_option("--resolution,-r", f.resolution, "dots per inch (default 300)");
  f.widthOpt = cmd->add_option("--width,-W", f.width, "page width in pixels");
  f.heightOpt = cmd->add_option("--height,-H", f.height, "page height in pixels");
  f.modeOpt = cmd->add_option("--mode,-m", f.mode,
                              "option bits: 0 to 3, or keep-regions and word-rule joined by '+'");
}

}  // namespace pstool
