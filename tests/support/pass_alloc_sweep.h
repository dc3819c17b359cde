// Memory-failure sweep for a stage-2 pass on a hand-built page.
//
// For each padding of the SLD that makes one of the pass's insertions
// grow the slot array, every heap allocation of a good run is made to
// fail in turn. The pass must report false, or (when the failed
// allocation was only a shrink it may skip) give the good result; and
// no block may outlive the page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "support/alloc_fail.h"
#include "trees/sld.h"
#include "trees/xod.h"

namespace pstest {

// Appends filler nodes (a type no pass reads or dumps) under one filler
// child of the root until the SLD holds `slots` slots.
inline void PadSld(ps::SLD& sld, int32_t slots) {
  if (sld.nodes.SlotCount() >= slots) return;
  const ps::NodeIndex holder = sld.nodes.AppendChild(ps::MakeSldNode(20), 0);
  while (sld.nodes.SlotCount() < slots) sld.nodes.InsertFirstChild(ps::MakeSldNode(20), holder);
}

// build(xod, sld) fills a fresh page (SLD with its root); run(xod, sld)
// runs the pass. maxInsertions bounds the pass's SLD insertions.
inline void SweepAllocationFailures(const std::function<void(ps::XOD&, ps::SLD&)>& build,
                                    const std::function<bool(ps::XOD&, ps::SLD&)>& run, int32_t maxInsertions) {
  int64_t failures = 0;
  for (int32_t j = 0; j <= maxInsertions; ++j) {
    // j = 0: no growth of the SLD during the pass.
    const int32_t pad = j == 0 ? 0 : 1025 - j;
    std::string good;
    int64_t count = 0;
    {
      ps::XOD xod;
      ps::SLD sld;
      build(xod, sld);
      PadSld(sld, pad);
      FailAllocationAt(0);
      EXPECT_TRUE(run(xod, sld));
      count = AllocationCount();
      good = ps::DumpSld(sld);
    }
    for (int64_t k = 1; k <= count; ++k) {
      const int64_t live = LiveBlocks();
      {
        ps::XOD xod;
        ps::SLD sld;
        build(xod, sld);
        PadSld(sld, pad);
        bool ok;
        {
          AllocFailScope fail(k);
          ok = run(xod, sld);
        }
        if (ok) {
          EXPECT_EQ(ps::DumpSld(sld), good) << "pad " << pad << " allocation " << k;
        } else {
          ++failures;
        }
      }
      EXPECT_EQ(LiveBlocks(), live) << "pad " << pad << " allocation " << k;
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace pstest
