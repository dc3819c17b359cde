// The tool's JSON page documents, nested tree and plain text.
#include <gtest/gtest.h>

#include <cstring>

#include "page_json.h"
#include "support/records.h"

using namespace pstool;
using json = nlohmann::ordered_json;

namespace {

// The record is cleared byte by byte before its type is set, so a payload field that a test leaves
// alone reads as zero and no stack garbage reaches the functions under test.
UdaNode Rec(uint16_t type) {
  UdaNode n;
  std::memset(&n, 0, sizeof n);
  n.type = type;
  return n;
}
UdaNode Zone(uint16_t kind) {
  UdaNode n = Rec(kNodeZone);
  n.zone.zoneKind = kind;
  return n;
}
UdaNode Region(uint8_t kind) {
  UdaNode n = Rec(kNodeRegion);
  n.region.regionKind = kind;
  return n;
}
UdaNode Char(uint16_t code) {
  UdaNode n = Rec(kNodeChar);
  n.chr.code = code;
  return n;
}
// charCount says how many of the Char records that follow belong to the word: Word(2) before a, b
// and - takes a and b and leaves - to the line.
UdaNode Word(uint32_t count) {
  UdaNode n = Rec(kNodeWord);
  n.word.charCount = count;
  return n;
}

// "Type(children...)" of a nested tree, for compact assertions.
std::string Shape(const json& node) {
  std::string s = node["type"].get<std::string>();
  // A character is shown by its text alone, which keeps the expected strings short; other nodes
  // show their type name.
  if (s == "Char") s = node["text"].get<std::string>();
  // A node without a "children" key prints as its bare name, with no empty parentheses.
  if (node.contains("children")) {
    s += "(";
    bool first = true;
    for (const json& k : node["children"]) {
      if (!first) s += " ";
      first = false;
      s += Shape(k);
    }
    s += ")";
  }
  return s;
}

}  // namespace

// The records cover the forms the parser accepts: names and numbers for regionKind, a string and a
// number for code, rectangle values at both int32_t limits, records with optional fields left out,
// and a bare type number, 9.
TEST(PageJson, DocumentRoundTrip) {
  const json doc = json::parse(R"({
    "resolution": 400, "pageWidth": 1000, "pageHeight": 2000, "mode": "keep-regions+word-rule",
    "records": [
      {"type": "Page", "pageData1": 7, "pageData2": 8, "pageData3": -9},
      {"type": "Region", "rect": [1, 2, 300, 400], "regionKind": "verticalText"},
      {"type": "Line", "lineData1": 1, "lineData2": 2, "lineData3": 3, "lineData4": 65535},
      {"type": "Char", "code": "가", "rect": [10, 20, 30, 40], "charData1": 5, "charData2": -6},
      {"type": "Char", "code": 65, "rect": [-2147483648, 0, 2147483647, 1]},
      {"type": "Region", "rect": [0, 0, 1, 1], "regionKind": 2},
      {"type": "Cell", "rect": [0, 0, 1, 1], "cellData": 255},
      {"type": "Zone"}, {"type": "Para"}, {"type": 9}
    ]})");
  PageInput page;
  std::string error;
  ASSERT_TRUE(PageFromJson(doc, page, error)) << error;
  EXPECT_EQ(page.mode, kModeKeepInputRegions | kModeWordRule);
  // Stops the test on a wrong count, since the lines below index up to records[9].
  ASSERT_EQ(page.records.size(), 10u);
  EXPECT_EQ(page.records[0].page.pageData3, -9);
  EXPECT_EQ(page.records[1].region.regionKind, kRegionVerticalText);
  EXPECT_EQ(page.records[2].line.lineData4, 65535);
  EXPECT_EQ(page.records[3].chr.code, 0xAC00);
  EXPECT_EQ(page.records[4].chr.rect.left, INT32_MIN);
  EXPECT_EQ(page.records[9].type, 9);

  PageInput back;
  ASSERT_TRUE(PageFromJson(PageToJson(page), back, error)) << error;
  // The sizes must match first: the memcmp below reads as many bytes from back as page holds.
  ASSERT_EQ(back.records.size(), page.records.size());
  // Compares whole 32-byte records, so fields without an expectation of their own must survive the
  // trip too. The 32 has to follow the size of UdaNode.
  EXPECT_EQ(std::memcmp(back.records.data(), page.records.data(), page.records.size() * 32), 0);
  EXPECT_EQ(back.mode, page.mode);
  EXPECT_EQ(back.resolution, 400);
}

// Each message starts with the path of the offending field, the record index counting from 0: the
// bad Char after a good Page is records[1]. The numeric cases lie outside their fields: 70000 is
// above 65535, and 4294967296 is 2^32, too large for int32_t.
TEST(PageJson, BadDocumentsNameRecordAndField) {
  struct Case {
    const char* records;
    const char* message;
  } cases[] = {
      {R"([{"type": "Region", "rect": [1, 2, 3], "regionKind": 0}])", "records[0].rect: expected an array"},
      {R"([{"type": "Page"}, {"type": "Char", "code": "ab", "rect": [0,0,1,1]}])", "records[1].code:"},
      {R"([{"type": "Line", "lineData1": 70000}])", "records[0].lineData1: must be between 0 and 65535"},
      {R"([{"type": "Cell", "rect": [0,0,1,1], "colour": 3}])", "records[0].colour: unknown field"},
      {R"([{"type": "Region", "rect": [0,0,1,1], "regionKind": "sideways"}])", "records[0].regionKind:"},
      {R"([{"type": "Paragraph"}])", "records[0].type:"},
      {R"([{"type": "Char", "rect": [0,0,1,1]}])", "records[0].code: missing"},
      {R"([{"type": "Char", "code": 1, "rect": [0,0,1,4294967296]}])", "records[0].rect: values must fit"},
  };
  for (const Case& c : cases) {
    // The page sizes are valid here, so the records are what makes the parse fail.
    json doc = {{"pageWidth", 100}, {"pageHeight", 100}};
    doc["records"] = json::parse(c.records);
    PageInput page;
    std::string error;
    EXPECT_FALSE(PageFromJson(doc, page, error)) << c.records;
    // Looks for a part of the message, so the wording around it may change.
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
  PageInput page;
  std::string error;
  // A field of the page itself is reported without a records[...] prefix.
  EXPECT_FALSE(PageFromJson(json::parse(R"({"pageWidth": 1, "records": []})"), page, error));
  EXPECT_NE(error.find("pageHeight: missing"), std::string::npos) << error;
}

TEST(PageJson, ModeNames) {
  struct Case {
    const char* text;
    bool ok;
    uint16_t mode;
  } cases[] = {{"0", true, 0},        {"3", true, 3},           {"keep-regions", true, 1}, {"word-rule", true, 2},
               {"keep-regions+word-rule", true, 3}, {"1,word-rule", true, 3}, {"65536", false, 0},
               {"fast", false, 0},    {"", false, 0}};
  for (const Case& c : cases) {
    // Starts at a value no case expects, so a successful parse that leaves m unset is caught.
    uint16_t m = 0xFFFF;
    std::string error;
    EXPECT_EQ(ParseMode(c.text, m, error), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(m, c.mode) << c.text;
    }
  }
}

// The flat list has no depth; nesting follows from order and type. A Region after a Para closes it
// and becomes a sibling of the region before, while a Region after a Cell goes inside that cell.
TEST(PageJson, TreeNestsRecordsAsOrderAndTypesImply) {
  UdaNode cellLine = Rec(kNodeLine);
  const std::vector<UdaNode> recs = {
      Rec(kNodePage),
      Zone(kZoneHeader), Region(0), Rec(kNodeLine), Word(2), Char('a'), Char('b'), Char('-'),
      Zone(kZoneTitle), Region(0), Rec(kNodeLine), Char(0xAC00),
      Zone(kZoneColumns), Region(0), Rec(kNodePara), Rec(kNodeLine), Word(1), Char('x'), Char(' '),
      Rec(kNodePara), Rec(kNodeLine), Char('y'),
      Region(kRegionTable), Rec(kNodeCell), cellLine, Char('1'),
      Rec(kNodeCell), Region(0), Rec(kNodeLine), Char('2'), Rec(kNodeLine), Char('3'),
      Zone(kZoneFooter), Region(0), Rec(kNodeLine), Char('9'),
  };
  const json tree = RecordsToTree(recs.data(), static_cast<int32_t>(recs.size()));
  // The two spaces after Word(x) are the separator written by Shape and then the space character
  // itself, a child of the line because Word(1) covers only x.
  EXPECT_EQ(Shape(tree),
            "Page(Zone(Region(Line(Word(a b) -))) Zone(Region(Line(가))) "
            "Zone(Region(Para(Line(Word(x)  )) Para(Line(y))) "
            "Region(Cell(Line(1)) Cell(Region(Line(2) Line(3))))) "
            "Zone(Region(Line(9))))");
}

// Region and paragraph starts that fall together give one blank line, not several, and the text
// ends with a single newline. The Char records 0xD83D and 0xDE00 are a surrogate pair, joined into
// U+1F600 and written as the four UTF-8 bytes F0 9F 98 80.
TEST(PageJson, PlainTextInReadingOrder) {
  const std::vector<UdaNode> recs = {
      Rec(kNodePage),  Zone(kZoneHeader), Region(0),         Rec(kNodeLine), Char('H'),
      Zone(kZoneColumns), Region(0),      Rec(kNodePara),    Rec(kNodeLine), Char('a'),
      Char(0xAC00),    Rec(kNodeLine),    Char('b'),         Rec(kNodePara), Rec(kNodeLine),
      Char(0xD83D),    Char(0xDE00),      Zone(kZoneFooter), Region(0),      Rec(kNodeLine),
      Char('9'),
  };
  EXPECT_EQ(RecordsToPlain(recs.data(), static_cast<int32_t>(recs.size())),
            "[header]\nH\n\na가\nb\n\n\xF0\x9F\x98\x80\n\n[footer]\n9\n");
}
