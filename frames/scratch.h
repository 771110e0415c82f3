#pragma once

// Internal to frames/: memory that the C allocator hands out, for the scratch buffers that
// std::vector would otherwise zero or move.

#include <cstdlib>
#include <memory>

namespace frames {

struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

// An array from malloc, calloc or aligned_alloc, released with free on every way out.
template <typename T>
using FreeArray = std::unique_ptr<T[], FreeDeleter>;

}  // namespace frames
