// What the writers keep is enough to give the records back: from the tree
// and the record values alone (what every format spells, in its own
// idiom, beside its markup) the output records are rebuilt and must equal
// the library's byte for byte, on synthetic pages of every kind and mode,
// straight and skewed, and on a page with characters outside the BMP.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "formats/common.h"
#include "pagestruct/document.h"
#include "synth.h"

namespace {

using pagestruct::Box;
using pagestruct::Document;
using pagestruct::Node;
using pagestruct::NodeKind;
using pagestruct::Writing;

// Rebuilds the records by walking the tree once in pre-order: each node appends its own records,
// then its children append theirs, so the order of `out_` must come out as the library's record
// order.
class Rebuild {
 public:
  explicit Rebuild(const Document& doc) : doc_(doc) {}

  // Appends to `out_` and does not clear it, so one object serves one call; a second call would
  // return the records twice.
  std::vector<UdaNode> Records() {
    Walk(doc_.root);
    return out_;
  }

 private:
  // The values a node carries, looked up by key. A key that is missing means the default holds,
  // and each case in `Walk` supplies that default itself. If a key came twice, the later numbers
  // would win.
  std::map<std::string, std::vector<int64_t>> ValuesOf(const Node& n) const {
    std::map<std::string, std::vector<int64_t>> v;
    for (const pagestruct::formats::Value& x : pagestruct::formats::RecordValues(doc_, n)) v[x.key] = x.numbers;
    return v;
  }

  // The written box, or the value "rect" where the record's differs.
  static PsRect RectOf(const std::map<std::string, std::vector<int64_t>>& v, const char* key, const Box& written) {
    auto it = v.find(key);
    if (it == v.end()) return PsRect{written.left, written.top, written.right, written.bottom};
    // A rectangle value holds at least four numbers, in the order left, top, right, bottom.
    const std::vector<int64_t>& r = it->second;
    return PsRect{static_cast<int32_t>(r[0]), static_cast<int32_t>(r[1]), static_cast<int32_t>(r[2]),
                  static_cast<int32_t>(r[3])};
  }

  // Appends one record and hands it out for filling. The reference points into `out_`, so it holds
  // only until the next `Add`, which may move the vector's storage.
  UdaNode& Add(uint16_t type) {
    out_.emplace_back();
    // The comparison runs over the raw bytes of the whole record, so padding and fields that no
    // case sets must be zero too.
    std::memset(&out_.back(), 0, sizeof(UdaNode));
    out_.back().type = type;
    return out_.back();
  }

  void Zone(uint16_t kind, const PsRect& rect) {
    UdaNode& z = Add(kNodeZone);
    z.zone.zoneKind = kind;
    z.zone.u.rect = rect;
  }

  // Writes the three column figures into a zone. `rest` is the rectangle that lies under them, or
  // null when the bytes after the figures are to stay zero.
  void ColumnsZone(const std::vector<int64_t>& figures, const PsRect* rest) {
    UdaNode& z = Add(kNodeZone);
    z.zone.zoneKind = kZoneColumns;
    // The rectangle and the column figures share the union, so the rectangle must go in first. The
    // three 16-bit figures then cover its first six bytes and its last ten remain; the other order
    // would wipe out the figures.
    if (rest) z.zone.u.rect = *rest;  // 14..23 are what the set's rectangle left there
    z.zone.u.columns.columnCount = static_cast<uint16_t>(figures[0]);
    z.zone.u.columns.columnWidth = static_cast<uint16_t>(figures[1]);
    z.zone.u.columns.columnGap = static_cast<uint16_t>(figures[2]);
  }

  void Region(const PsRect& rect, uint8_t kind) {
    UdaNode& r = Add(kNodeRegion);
    r.region.rect = rect;
    r.region.regionKind = kind;
  }

  void Walk(const Node& n) {
    const auto v = ValuesOf(n);
    // The box as clamped to the page, which stands in wherever the node has no "rect" value of its
    // own.
    const Box written = pagestruct::formats::Clamp(n.box, doc_.page);
    const uint8_t textKind = n.writing == Writing::kVertical ? kRegionVerticalText : kRegionHorizontalText;
    switch (n.kind) {
      case NodeKind::kPage: {
        UdaNode& p = Add(kNodePage);
        p.page.pageWidth = static_cast<uint16_t>(doc_.page.width);
        p.page.pageHeight = static_cast<uint16_t>(doc_.page.height);
        // Without a "host" value the three page fields keep the zeros from `Add`. Cells and lines
        // treat theirs the same way.
        if (v.count("host")) {
          p.page.pageData1 = static_cast<uint16_t>(v.at("host")[0]);
          p.page.pageData2 = static_cast<uint16_t>(v.at("host")[1]);
          p.page.pageData3 = static_cast<int32_t>(v.at("host")[2]);
        }
        p.page.resolution = doc_.page.resolution;
        break;
      }
      case NodeKind::kHeader:
      case NodeKind::kFooter:
        Zone(n.kind == NodeKind::kHeader ? kZoneHeader : kZoneFooter, RectOf(v, "rect", written));
        break;
      case NodeKind::kTitle: {
        const PsRect region = RectOf(v, "rect", written);
        auto z = v.find("zonerect");
        // A title gives two records, zone before region. A missing "zonerect" means the zone has
        // the region's rectangle, which may itself come from "rect" and so differ from the written
        // box.
        Zone(kZoneTitle, z == v.end() ? region : RectOf(v, "zonerect", written));
        Region(region, textKind);
        break;
      }
      case NodeKind::kColumnSet: {
        const PsRect rect = RectOf(v, "rect", written);
        // A column set must carry its figures: `at` throws if "colset" is missing, and the test
        // fails there instead of comparing made-up zeros.
        ColumnsZone(v.at("colset"), &rect);
        break;
      }
      case NodeKind::kTextBlock:
        Region(RectOf(v, "rect", written), textKind);
        break;
      case NodeKind::kTable:
      case NodeKind::kPicture:
        // Some tables and pictures have a columns zone ahead of their region. It has no rectangle
        // beneath the figures, hence the null.
        if (v.count("zone")) ColumnsZone(v.at("zone"), nullptr);
        Region(RectOf(v, "rect", written), n.kind == NodeKind::kTable ? kRegionTable : kRegionPicture);
        break;
      case NodeKind::kRule: {
        const PsRect region = RectOf(v, "rect", written);
        Zone(kZoneRule, v.count("zonerect") ? RectOf(v, "zonerect", written) : region);
        // A rule's region has the picture kind; what tells it from a picture is the rule zone just
        // before it.
        Region(region, kRegionPicture);
        break;
      }
      case NodeKind::kCell: {
        UdaNode& c = Add(kNodeCell);
        c.cell.rect = RectOf(v, "rect", written);
        if (v.count("host")) c.cell.cellData = static_cast<uint8_t>(v.at("host")[0]);
        break;
      }
      case NodeKind::kParagraph: {
        UdaNode& p = Add(kNodePara);
        const std::vector<int64_t>& par = v.at("par");
        p.para.continuity = static_cast<uint16_t>(par[0]);
        p.para.alignment = static_cast<uint16_t>(par[1]);
        p.para.startGap = static_cast<uint16_t>(par[2]);
        p.para.endGap = static_cast<uint16_t>(par[3]);
        p.para.firstIndent = static_cast<uint16_t>(par[4]);
        break;
      }
      case NodeKind::kLine: {
        UdaNode& l = Add(kNodeLine);
        if (v.count("host")) {
          l.line.lineData1 = static_cast<uint16_t>(v.at("host")[0]);
          l.line.lineData2 = static_cast<uint16_t>(v.at("host")[1]);
          l.line.lineData3 = static_cast<uint16_t>(v.at("host")[2]);
          l.line.lineData4 = static_cast<uint16_t>(v.at("host")[3]);
        }
        // Only the presence of "colend" counts; its numbers are not read.
        l.line.columnEnd = v.count("colend") ? 1 : 0;
        break;
      }
      case NodeKind::kWord: {
        UdaNode& w = Add(kNodeWord);
        uint32_t units = 0;
        // The count is in UTF-16 units, not characters: a word of three characters, one of them
        // beyond 0xFFFF, has a count of 4.
        for (const Node& c : n.children) units += c.code > 0xFFFF ? 2 : 1;
        w.word.charCount = units;
        w.word.rect = RectOf(v, "rect", written);
        break;
      }
      case NodeKind::kChar: {
        // A "code" value overrides the tree's character, for records whose code the node does not
        // hold as it was.
        const char32_t code = v.count("code") ? static_cast<char32_t>(v.at("code")[0]) : n.code;
        const std::vector<int64_t> host = v.count("host") ? v.at("host") : std::vector<int64_t>{0, 0};
        UdaNode& c = Add(kNodeChar);
        // The high surrogate for a code beyond 0xFFFF. For 0x20001 the offset is 0x10001, and its
        // upper bits, 0x40, give 0xD840; the low ten bits, 1, give 0xDC01 in the second record.
        c.chr.code = static_cast<uint16_t>(code > 0xFFFF ? 0xD800 + ((code - 0x10000) >> 10) : code);
        c.chr.rect = RectOf(v, "rect", written);
        c.chr.charData1 = static_cast<uint16_t>(host[0]);
        c.chr.charData2 = static_cast<int32_t>(host[1]);
        if (code > 0xFFFF) {
          // Six numbers for the second record: its two host values, then its rectangle. `c` has to
          // be complete by now, since the next `Add` may invalidate it.
          const std::vector<int64_t>& low = v.at("low");
          UdaNode& d = Add(kNodeChar);
          d.chr.code = static_cast<uint16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
          d.chr.charData1 = static_cast<uint16_t>(low[0]);
          d.chr.charData2 = static_cast<int32_t>(low[1]);
          d.chr.rect = PsRect{static_cast<int32_t>(low[2]), static_cast<int32_t>(low[3]), static_cast<int32_t>(low[4]),
                              static_cast<int32_t>(low[5])};
        }
        return;
      }
      // Articles and columns have no record of their own; only their children add any.
      case NodeKind::kArticle:
      case NodeKind::kColumn:
        break;
    }
    for (const Node& c : n.children) Walk(c);
  }

  const Document& doc_;
  std::vector<UdaNode> out_;
};

// Compares the rebuilt records with the library's. The assertions leave only this function, so a
// caller's loop goes on to its next mode.
void ExpectRebuilt(const Document& doc) {
  ASSERT_EQ(doc.result, kDocOk);
  const std::vector<UdaNode> rebuilt = Rebuild(doc).Records();
  // Equal sizes are required first, as the loop below indexes both vectors by the same number.
  ASSERT_EQ(rebuilt.size(), doc.records.size());
  int reported = 0;
  for (size_t i = 0; i < rebuilt.size(); ++i) {
    // The counter moves only on a difference, so at most five records are reported for a page.
    if (std::memcmp(&rebuilt[i], &doc.records[i], sizeof(UdaNode)) != 0 && reported++ < 5) {
      ADD_FAILURE() << "record " << i << " (type " << doc.records[i].type << ") differs";
    }
  }
}

pagestruct::PageInput InputOf(const pstool::SynthPage& sp, uint16_t mode) {
  return pagestruct::PageInput{sp.records, sp.resolution, sp.pageWidth, sp.pageHeight, mode};
}

TEST(RecordValues, GiveBackTheRecordsOfEveryKindAndMode) {
  uint64_t seed = 3;
  const std::vector<std::string>& worst = pstool::WorstKinds();
  for (const std::string& kind : pstool::AllSynthKinds()) {
    for (double skew : {0.0, 1.5}) {
      // The worst cases sit at the edges of the coordinate range; a turn
      // would leave it.
      if (skew != 0 && std::find(worst.begin(), worst.end(), kind) != worst.end()) continue;
      pstool::SynthOptions opt;
      opt.kind = kind;
      // Each page made gets a seed of its own; skipped combinations use none up.
      opt.seed = seed++;
      opt.targetChars = 300;
      opt.skewDegrees = skew;
      pstool::SynthPage sp;
      std::string error;
      ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
      for (uint16_t mode = 0; mode < 4; ++mode) {
        SCOPED_TRACE(kind + " skew " + std::to_string(skew) + " mode " + std::to_string(mode));
        ExpectRebuilt(pagestruct::Analyze(InputOf(sp, mode)));
      }
    }
  }
}

// Every fifth character becomes one outside the BMP (two records, the
// second with a box and host values of its own), and one a lone surrogate.
TEST(RecordValues, GiveBackCharactersOutsideTheBmp) {
  pstool::SynthOptions opt;
  opt.kind = "mixed";
  pstool::SynthPage sp;
  std::string error;
  ASSERT_TRUE(pstool::Synthesize(opt, sp, error)) << error;
  std::vector<IodRecord> records;
  int n = 0;
  for (const IodRecord& r : sp.records) {
    records.push_back(r);
    // Only characters with a visible width are counted and changed; the rest pass through as they
    // are.
    if (r.type != kNodeChar || r.chr.code == ' ' || r.chr.rect.right <= r.chr.rect.left) continue;
    // Counting starts at 1, so the 5th, 10th and so on become pairs. The 7th, chosen for the lone
    // surrogate, is never one of them.
    if (++n % 5 == 0) {
      records.back().chr.code = 0xD840;
      // Copied from the source record, then given a different left edge and host value, so a
      // rebuild that reused the first record's values for the second would fail.
      IodRecord low = r;
      low.chr.code = 0xDC01;
      low.chr.rect.left += 1;
      low.chr.charData1 = static_cast<uint16_t>(r.chr.charData1 + 7);
      records.push_back(low);
    } else if (n == 7) {
      records.back().chr.code = 0xDBFF;  // a high surrogate with nothing after it
    }
  }
  // Replaced only now, because the loop above was still reading the old vector.
  sp.records = records;
  const Document doc = pagestruct::Analyze(InputOf(sp, 0));
  int pairs = 0;
  for (const Node* l : doc.All(NodeKind::kLine)) {
    for (const Node& c : l->children) {
      // A line holds words or loose characters; a loose one is wrapped in a vector so that both
      // are counted alike.
      for (const Node& ch : c.kind == NodeKind::kWord ? c.children : std::vector<Node>{c}) pairs += ch.code > 0xFFFF;
    }
  }
  // Guards against an empty success: without enough pairs in the tree, the comparison would say
  // nothing about them.
  EXPECT_GT(pairs, 10);
  ExpectRebuilt(doc);
  for (uint16_t mode = 1; mode < 4; ++mode) ExpectRebuilt(pagestruct::Analyze(InputOf(sp, mode)));
}

}  // namespace
