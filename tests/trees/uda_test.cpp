// The output array: growth and stream form.
#include "trees/uda.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

#include "support/alloc_fail.h"

using namespace ps;
using namespace pstest;

namespace {
// The type is set after the fill, which would otherwise overwrite it.
UdaNode Rec(uint16_t type, uint8_t fill) {
  UdaNode n;
  std::memset(&n, fill, sizeof n);
  n.type = type;
  return n;
}
}  // namespace

TEST(Uda, GrowsBy1024AndKeepsItsContents) {
  UDA uda;
  EXPECT_EQ(uda.Capacity(), 0);
  ASSERT_EQ(uda.Append(Rec(kNodePage, 0)), 0);
  EXPECT_EQ(uda.Capacity(), 1024);
  for (int32_t i = 1; i < 1024; ++i) ASSERT_EQ(uda.Append(Rec(kNodeChar, static_cast<uint8_t>(i))), i);
  EXPECT_EQ(uda.Capacity(), 1024);
  // The first 1024 records fill the first allocation exactly, so this one, at index 1024, forces
  // the growth.
  ASSERT_EQ(uda.Append(Rec(kNodeWord, 0xEE)), 1024);
  EXPECT_EQ(uda.Capacity(), 2048);
  EXPECT_EQ(uda.Count(), 1025);
  EXPECT_EQ(uda[0].type, kNodePage);
  // The fill value is the index cut to a byte: 1023 = 3 * 256 + 255, so 255 is expected.
  EXPECT_EQ(uda[1023].bytes[5], static_cast<uint8_t>(1023));
  EXPECT_EQ(uda[1024].type, kNodeWord);
}

TEST(Uda, FailedGrowthLeavesTheArrayAsItWas) {
  UDA uda;
  // Fills the array to its capacity, so that the next Append has to allocate.
  for (int32_t i = 0; i < 1024; ++i) ASSERT_GE(uda.Append(Rec(kNodeChar, 1)), 0);
  {
    AllocFailScope fail(1);
    EXPECT_EQ(uda.Append(Rec(kNodeWord, 2)), -1);
  }
  EXPECT_EQ(uda.Count(), 1024);
  EXPECT_EQ(uda.Capacity(), 1024);
  EXPECT_EQ(uda[1023].type, kNodeChar);
  uda.Clear();
  EXPECT_EQ(uda.Count(), 0);
  EXPECT_EQ(uda.Capacity(), 0);
}

TEST(Uda, StreamRoundTripOfThreeRecords) {
  UDA uda;
  ASSERT_GE(uda.Append(Rec(kNodePage, 0x11)), 0);
  ASSERT_GE(uda.Append(Rec(kNodeZone, 0x22)), 0);
  ASSERT_GE(uda.Append(Rec(kNodeRegion, 0x33)), 0);
  std::stringstream ss;
  uda.Write(ss);
  const std::string bytes = ss.str();
  ASSERT_EQ(bytes.size(), 4u + 3u * 32u);
  // The length is passed because the text contains zero bytes, and a plain C string would end
  // after the first.
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x03\0\0\0", 4));
  EXPECT_EQ(std::memcmp(bytes.data() + 4, &uda[2], 32), 0);  // the last record first
  // Skips the count and two records of 32 bytes, so record 0 is stored last.
  EXPECT_EQ(std::memcmp(bytes.data() + 4 + 64, &uda[0], 32), 0);

  UDA back;
  ASSERT_GE(back.Append(Rec(kNodeLine, 0x44)), 0);  // stale content must go
  back.Read(ss);
  ASSERT_EQ(back.Count(), 3);
  // Read has to undo the reversed order of the stream, so the indices agree again.
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(std::memcmp(&back[i], &uda[i], 32), 0) << i;
}

TEST(Uda, ReadOfAnUnallocatableCountFailsEmpty) {
  UDA uda;
  ASSERT_GE(uda.Append(Rec(kNodePage, 0)), 0);
  std::stringstream ss;
  uda.Write(ss);
  UDA back;
  {
    AllocFailScope fail(1);
    // The array is new, so even a count of one needs an allocation, which fails here.
    back.Read(ss);
  }
  EXPECT_TRUE(ss.fail());
  EXPECT_EQ(back.Count(), 0);
}
