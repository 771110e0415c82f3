/*
 * Checks the frame-order helpers against hand-written tables: ForwardOrder must give 0 to n-1,
 * ReverseOrder and BounceOrder must rearrange whatever order they are given, and ReorderDelays
 * must map each place of an order to a delay from the delay list.
 */
#include "frames/edit/frame_order.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Order = std::vector<std::size_t>;

TEST(FrameOrder, ReverseAndBounceOrders) {
  struct Case {
    std::size_t count;
    Order reversed;
    Order bounced;
    Order reversedThenBounced;
  };
  const Case cases[] = {
      {0, {}, {}, {}},
      {1, {0}, {0}, {0}},
      {2, {1, 0}, {0, 1}, {1, 0}},
      {3, {2, 1, 0}, {0, 1, 2, 1}, {2, 1, 0, 1}},
      {4, {3, 2, 1, 0}, {0, 1, 2, 3, 2, 1}, {3, 2, 1, 0, 1, 2}},
      {5, {4, 3, 2, 1, 0}, {0, 1, 2, 3, 4, 3, 2, 1}, {4, 3, 2, 1, 0, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    const Order forward = frames::ForwardOrder(c.count);
    ASSERT_EQ(forward.size(), c.count);
    for (std::size_t i = 0; i < c.count; ++i) EXPECT_EQ(forward[i], i);
    EXPECT_EQ(frames::ReverseOrder(forward), c.reversed);
    // Reversing the reversed order must give the forward one back, so ReverseOrder is checked as
    // its own inverse for every count in the table.
    EXPECT_EQ(frames::ReverseOrder(c.reversed), forward);
    EXPECT_EQ(frames::BounceOrder(forward), c.bounced);
    // BounceOrder works on the order it is given, not on frame numbers: for 3 frames the reversed
    // 2, 1, 0 walks back through 1 alone, repeating neither end.
    EXPECT_EQ(frames::BounceOrder(c.reversed), c.reversedThenBounced);
  }
}

// A bounce of many frames: 2n - 2 places, and looped, no frame follows itself.
TEST(FrameOrder, ABounceNeverShowsAFrameTwiceInARow) {
  const Order bounced = frames::BounceOrder(frames::ForwardOrder(100));
  ASSERT_EQ(bounced.size(), 198u);
  for (std::size_t i = 0; i < bounced.size(); ++i) {
    // The modulo also checks the seam of the loop: for 100 frames the last place holds 1 and the
    // first holds 0.
    EXPECT_NE(bounced[i], bounced[(i + 1) % bounced.size()]) << i;
  }
}

TEST(ReorderDelays, GivesEachPlaceTheDelayOfItsFrame) {
  const std::vector<std::int32_t> delays = {5, 6, 7, 8};
  EXPECT_EQ(frames::ReorderDelays(delays, frames::BounceOrder(frames::ForwardOrder(4))),
            (std::vector<std::int32_t>{5, 6, 7, 8, 7, 6}));
  EXPECT_EQ(frames::ReorderDelays(delays, frames::ReverseOrder(frames::ForwardOrder(4))),
            (std::vector<std::int32_t>{8, 7, 6, 5}));
  // An empty order gives an empty delay list, however many delays there are.
  EXPECT_TRUE(frames::ReorderDelays(delays, {}).empty());
}

}  // namespace
