// The trees as text: build an XOD or a layout tree from a line of text,
// and check a tree against one, so that a table row holds its input tree
// and its expected tree side by side.
//
// The notation is the one DumpSld prints, with what a test needs to say
// added inside the braces:
//
//   {R {A {T [0 0 900 60] {L}T}
//        {CS {C {TB [0 100 400 400] blockMark=1 {L [0 100 400 120] "abc"}{L}TB}C}CS}A}R}
//
//   node    { TAG item... [TAG] }     the closing tag may be left out
//   [l t r b]                         the node's rect
//   name=value                        a payload field by its name in
//                                     trees/xod.h or trees/sld.h; value
//                                     is a number, [l t r b], none (no
//                                     node) or @label
//   #label                            names the node for @label
//   "text"                            a line's characters (UTF-8; \r is
//                                     code 13), splitting its rect evenly
//   v, h                              the vertical or horizontal twin
//   ...                               (expected trees) more children may
//                                     follow those listed
//
// Layout tree tags: R A T CS C TB L PIC TAB Cell P Header Footer, and ch
// for a character; "P" may carry the dump's continuity letters (PT, PTC,
// PCT, PCTC) and a cell may close with CELL, as the dump writes them. A
// twin node (T CS C TB L) takes the orientation of the nearest twin above
// it unless it says v or h; horizontal without either.
// XOD tags: P (page), H and V (text regions), I (picture), T (table), C
// (cell), h and v (lines), c (character).
//
// What is built when the text leaves it out: a container's rect is the
// union of its children's; a line's centre is its rect's middle across
// the writing direction and its charSize its extent across, both in
// eighths of a pixel, with sample counts 1; a text block's or title's
// charSize and sizeSamples are those RefreshBlock would give; a region
// numbers itself in order; inputRect is rect; a character's charData1 is
// its place in its line. Root fields resolution, pageWidth and
// pageHeight set the tree's page values.
//
// Matching checks what the expected text says and nothing more: every
// node's tag, its children in order (a line's characters only when the
// text gives them; with "..." the first ones only), and the rect, fields
// and orientation it names.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

#include "trees/sld.h"
#include "trees/xod.h"

namespace pstest {

// The nodes the text labelled (#name), by name.
using Labels = std::map<std::string, ps::NodeIndex>;

// Clears the tree and builds it from the text; a syntax error or an
// unknown tag or field fails the test (ADD_FAILURE) and returns false.
bool ReadSld(std::string_view text, ps::SLD& sld, Labels* labels = nullptr);
bool ReadXod(std::string_view text, ps::XOD& xod, Labels* labels = nullptr);

// The tree against the expected text, from node 0.
::testing::AssertionResult SldMatches(const ps::SLD& sld, std::string_view expected);
::testing::AssertionResult XodMatches(const ps::XOD& xod, std::string_view expected);

// The tree in the notation with every node's rect (no fields), for
// failure messages and for writing expectations.
std::string SldText(const ps::SLD& sld);
std::string XodText(const ps::XOD& xod);

}  // namespace pstest
