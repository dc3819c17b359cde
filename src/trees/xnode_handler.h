// XnodeHandler: the base of the passes over the intermediate tree.
//
// A pass supplies PreVisit; Run stores the tree and walks it from the page
// node with the pass as client. Passes that collect nodes or reset their
// sums before the walk override Run.
#pragma once

#include "trees/jtree.h"
#include "trees/xod.h"

namespace ps {

class XnodeHandler : public JTreeClient {
 public:
  WalkResult PreVisit(NodeIndex n) override = 0;
  WalkResult PostVisit(NodeIndex) override { return kWalkContinue; }

  // Walks t from node 0; the walk's result (false when it was stopped or
  // the tree has no page node).
  virtual bool Run(XodTree& t) {
    tree = &t;
    return t.Walk(0, *this);
  }

 protected:
  XodTree* tree = nullptr;
};

}  // namespace ps
