// pagestruct synth: deterministic synthetic pages.
#include <memory>

#include "cli.h"
#include "input_check.h"
#include "page_io.h"
#include "page_json.h"
#include "synth.h"

namespace pstool {

namespace {

struct SynthFlags {
  SynthOptions opt;
  std::string out;
  bool force = false;
};

// The length test comes first because the sizes are unsigned: a shorter s would make the
// subtraction wrap around to a huge position.
bool EndsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Makes the page, checks it against the node limit, and only then writes, so a refused page leaves
// no file behind.
int RunSynth(const SynthFlags& f) {
  SynthPage page;
  std::string error;
  if (!Synthesize(f.opt, page, error)) {
    Error("synth: " + error);
    return kExitUsage;
  }
  PageInput in;
  // Only the records are moved out; page.charCount is still needed for the messages below.
  in.records = std::move(page.records);
  in.resolution = page.resolution;
  in.pageWidth = page.pageWidth;
  in.pageHeight = page.pageHeight;
  // A page past the intermediate tree's node limit only gives code 2.
  const InputCheck check = CheckInput(in);
  if (check.xodNodes > 65535) {
    // Scales the character count down in proportion to the nodes: 40000 characters making 80000
    // nodes give 40000 * 65535 / 80000 = 32767. The product passes 2 billion, hence the 64-bit
    // type, and the divisor is above 65535 here, so it is never zero.
    const int64_t most = static_cast<int64_t>(page.charCount) * 65535 / check.xodNodes;
    Error("synth: --chars " + std::to_string(f.opt.targetChars) + " makes a page of " +
          std::to_string(check.xodNodes) + " nodes, above the library's limit of 65535; kind " + f.opt.kind +
          " takes at most about " + std::to_string(most) + " characters");
    return kExitUsage;
  }
  if (EndsWith(f.out, ".json")) {
    WriteOptions w;
    // WriteOptions asks the opposite question to --force, so the flag is inverted here, while
    // SavePage below takes it as it is.
    w.noReplace = !f.force;
    if (!WriteFileAtomic(f.out, DumpDocument(PageToJson(in)), error, w)) {
      Error(error);
      return kExitFailed;
    }
  } else if (!SavePage(f.out, in, error, f.force)) {
    Error(error);
    return kExitFailed;
  }
  // The closing summary goes out through Error as well, although the status is success.
  Error(f.out + ": " + std::to_string(page.charCount) + " characters, " + std::to_string(in.records.size()) +
        " records");
  return kExitOk;
}

}  // namespace

void RegisterSynth(CLI::App& app) {
  // Parsing fills this struct after the function has returned, so the command's callback shares
  // ownership of it.
  auto f = std::make_shared<SynthFlags>();
  CLI::App* synth = app.add_subcommand("synth", "make a deterministic synthetic page");
  synth->add_option("--kind,-k", f->opt.kind,
                    "columns, vertical, table, pictures or mixed; worst cases: stacked, longline, "
                    "tinyregions, far, far-negative or huge")
      ->check(CLI::IsMember(AllSynthKinds()))
      ->capture_default_str();
  synth->add_option("--seed,-s", f->opt.seed, "random seed")->capture_default_str();
  synth->add_option("--columns,-c", f->opt.columns, "columns, 1 to 4")->check(CLI::Range(1, 4));
  synth->add_option("--chars", f->opt.targetChars,
                    "about this many characters (0: one ordinary page); refused past the node limit")
      ->check(CLI::Range(0, 200000));
  synth->add_option("--skew", f->opt.skewDegrees, "rotation in degrees")->check(CLI::Range(-5.0, 5.0));
  synth->add_flag("!--no-title", f->opt.title, "leave the title out");
  synth->add_flag("!--no-header", f->opt.header, "leave the running head and page number out");
  synth->add_flag("!--no-footer", f->opt.footer, "leave the foot line out");
  synth->add_flag("--force", f->force, "replace existing files");
  synth->add_option("--output,-o", f->out, "PAGE.iod (with its page values in PAGE.iod.json) or PAGE.json")
      ->required();
  AddCommand(synth, [f] { return RunSynth(*f); });
}

}  // namespace pstool
