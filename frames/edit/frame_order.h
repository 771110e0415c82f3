#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// The order in which frames play, as the index of the frame each place shows: the same list
// reorders the frames and their delays, in the window and in the batch command alike.
namespace frames {

// 0 .. count - 1: every frame in its place.
std::vector<std::size_t> ForwardOrder(std::size_t count);

// The order played backwards: the last place first.
std::vector<std::size_t> ReverseOrder(std::span<const std::size_t> order);

// The order played forth and back: every place, then the places before the last, backwards,
// down to the second ({0, 1, 2, 3} gives {0, 1, 2, 3, 2, 1}). Neither end is shown twice in a
// row, also where the loop starts again; two places or fewer stay as they are.
std::vector<std::size_t> BounceOrder(std::span<const std::size_t> order);

// The delays in `order`: place i takes delaysCs[order[i]]. Every index is below
// delaysCs.size().
std::vector<std::int32_t> ReorderDelays(std::span<const std::int32_t> delaysCs,
                                        std::span<const std::size_t> order);

}  // namespace frames
