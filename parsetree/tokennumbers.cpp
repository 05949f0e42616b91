/*
 * A running counter opens token ranges on the way down the tree; on the way up, finished children
 * supply counts and lines.
 */
#include "parsetree/tokennumbers.h"

#include <algorithm>
#include <climits>
#include <utility>

#include "parsetree/nodepool.h"
#include "parsetree/traversal.h"

void numberTokensAndLines(Tree* root) {
  long next = 1;
  walkSubtree(
      root,
      [&](Tree* node) {
        node->attributes[NODE_TOKEN_RANGE] = nodepool::newRecordNear<std::pair<long, long>>(node, next, next);
        if (node->isTerminal()) next++;
        return node;
      },
      [&](Tree* node) {
        // Entered at 4 with two terminals below, a node ends as (4, 5); with none, as the empty
        // range (4, 3).
        static_cast<std::pair<long, long>*>(node->attributes[NODE_TOKEN_RANGE])->second = next - 1;
        if (node->isTerminal()) {
          node->tokenCount = 1;
          return;
        }
        // Neutral for min and max, so a child without lines changes nothing.
        node->min = INT_MAX;
        node->max = -1;
        node->tokenCount = 0;
        for (Tree* child : node->children) {
          node->min = std::min(node->min, child->min);
          node->max = std::max(node->max, child->max);
          node->tokenCount += child->tokenCount;
        }
      });
}
