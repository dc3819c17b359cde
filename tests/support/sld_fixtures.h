// Hand-built layout trees for tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "support/rect_fixtures.h"
#include "trees/sld.h"
#include "trees/uda.h"

namespace pstest {

// Clears sld, sets its page values and makes the root (node 0).
inline void MakeSldPage(ps::SLD& sld, int32_t width = 2480, int32_t height = 3508, int32_t resolution = 300) {
  sld.Clear();
  sld.resolution = resolution;
  sld.pageWidth = width;
  sld.pageHeight = height;
  ASSERT_EQ(sld.nodes.CreateRoot(ps::MakeSldNode(ps::kSldRoot)), 0);
}

// Appends a node of the given type and rect as the last child of parent.
inline ps::NodeIndex AddSld(ps::SLD& sld, ps::NodeIndex parent, uint16_t type,
                            const ps::Rect& rect = ps::Rect{0, 0, 0, 0}) {
  const ps::NodeIndex n = sld.nodes.AppendChild(ps::MakeSldNode(type, rect), parent);
  EXPECT_NE(n, ps::kNoNode);
  return n;
}

// Appends a prepared payload as the last child of parent.
inline ps::NodeIndex AddSldPayload(ps::SLD& sld, ps::NodeIndex parent, const ps::SldNode& payload) {
  const ps::NodeIndex n = sld.nodes.AppendChild(payload, parent);
  EXPECT_NE(n, ps::kNoNode);
  return n;
}

// Appends a character with the given code whose rect and inputRect are r.
inline ps::NodeIndex AddSldChar(ps::SLD& sld, ps::NodeIndex line, uint16_t code,
                                const ps::Rect& r = ps::Rect{0, 0, 0, 0}) {
  ps::SldNode c = ps::MakeSldNode(ps::kSldChar, r);
  c.chr.code = code;
  c.chr.inputRect = r;
  return AddSldPayload(sld, line, c);
}

// Appends one character per code, each 10 pixels wide, left to right.
inline void AddSldChars(ps::SLD& sld, ps::NodeIndex line, std::initializer_list<uint16_t> codes) {
  int32_t x = 0;
  for (uint16_t c : codes) {
    AddSldChar(sld, line, c, ps::Rect{x, 0, x + 10, 20});
    x += 10;
  }
}

inline std::vector<UdaNode> UdaRecords(const ps::UDA& uda) {
  return std::vector<UdaNode>(uda.Data(), uda.Data() + uda.Count());
}

}  // namespace pstest
