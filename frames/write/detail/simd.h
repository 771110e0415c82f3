#pragma once

// Inside the GIF writer only. Which arithmetic the nearest-colour search and the error
// diffusion run on. The writer takes the fastest one the target was built for; the tests run
// every one that was built, so the plain C++ one stays compiled and checked on x86-64 too,
// where the writer never takes it. Every one gives the same result.
namespace frames::detail {

enum class Simd {
  kNone,  // plain C++, on every target
#if defined(__SSE2__)
  kSse2,
#endif
};

#if defined(__SSE2__)
inline constexpr Simd kFastestSimd = Simd::kSse2;
inline constexpr Simd kBuiltSimd[] = {Simd::kNone, Simd::kSse2};
#else
inline constexpr Simd kFastestSimd = Simd::kNone;
inline constexpr Simd kBuiltSimd[] = {Simd::kNone};
#endif

}  // namespace frames::detail
