/*
 * Builds play orders as lists of frame indices: ForwardOrder starts one, ReverseOrder and
 * BounceOrder each return a new order from a given one so they chain, and ReorderDelays applies
 * the result to the delays.
 */
#include "frames/edit/frame_order.h"

#include <cassert>
#include <numeric>

namespace frames {

std::vector<std::size_t> ForwardOrder(std::size_t count) {
  std::vector<std::size_t> order(count);
  std::iota(order.begin(), order.end(), std::size_t{0});
  return order;
}

std::vector<std::size_t> ReverseOrder(std::span<const std::size_t> order) {
  return {order.rbegin(), order.rend()};
}

std::vector<std::size_t> BounceOrder(std::span<const std::size_t> order) {
  std::vector<std::size_t> bounced(order.begin(), order.end());
  if (order.size() < 3) return bounced;
  bounced.reserve(2 * order.size() - 2);
  // A size of 3 or more keeps i from starting at 0, and stopping at 1 means i never wraps below
  // zero.
  for (std::size_t i = order.size() - 2; i >= 1; --i) bounced.push_back(order[i]);
  return bounced;
}

std::vector<std::int32_t> ReorderDelays(std::span<const std::int32_t> delaysCs,
                                        std::span<const std::size_t> order) {
  std::vector<std::int32_t> reordered;
  reordered.reserve(order.size());
  for (const std::size_t from : order) {
    assert(from < delaysCs.size());
    reordered.push_back(delaysCs[from]);
  }
  return reordered;
}

}  // namespace frames
