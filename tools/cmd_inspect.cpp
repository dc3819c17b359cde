// pagestruct inspect xod|sld: the library's intermediate trees of one page.
#include <memory>

#include "cli.h"
#include "page_flags.h"

namespace pstool {

namespace {

// Both trees share this path: the overrides are parsed once, before a page is read, so bad flags
// end the run with the usage status and no partial output. sld only picks the library call.
int RunInspect(const PageFlags& f, const OutputOptions& out, bool sld) {
  PageOverrides over;
  std::string error;
  if (!f.Overrides(over, error)) {
    Error(error);
    return kExitUsage;
  }
  BatchOptions b;
  b.verb = "inspected";
  return RunPages(f.paths, out, b, [&](const PageTask& t, std::string& bytes, std::string& err) {
    PageInput in;
    std::vector<std::string> notes;
    // An input that cannot be loaded gives kBadInput with LoadPage's own message, while a page the
    // library turns down gives kPageFailed below with the result's name and number.
    if (!LoadPage(t.input, over, in, err, out.maxInput, &notes)) return kBadInput;
    for (const std::string& n : notes) Warn(t.input, n);
    const int32_t code = sld ? InspectSld(in, bytes) : InspectXod(in, bytes);
    if (code != kDocOk) {
      err = (t.input == "-" ? std::string("standard input") : t.input) + ": " + ResultName(code) + " (result " +
            std::to_string(code) + ")";
      return kPageFailed;
    }
    return kPageOk;
  });
}

}  // namespace

void RegisterInspect(CLI::App& app) {
  CLI::App* inspect = app.add_subcommand("inspect", "print an intermediate tree");
  inspect->require_subcommand(1);
  for (bool sld : {false, true}) {
    struct Flags {
      PageFlags pages;
      OutputOptions out;
    };
    // The options write into this struct when the command line is parsed, after this function has
    // returned, so the command's callback holds a shared_ptr copy to keep it alive.
    auto f = std::make_shared<Flags>();
    CLI::App* cmd = inspect->add_subcommand(sld ? "sld" : "xod", sld ? "the layout tree after stages 2 and 3"
                                                                     : "the intermediate tree after stage 1");
    AddPageFlags(cmd, f->pages, false);
    AddOutputOptions(cmd, f->out, {}, "");
    AddCommand(cmd, [f, sld] { return RunInspect(f->pages, f->out, sld); });
  }
}

}  // namespace pstool
