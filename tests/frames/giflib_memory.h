#pragma once

// Opens GIF bytes held in memory with giflib: an independent reader to check our output with.
#include <gif_lib.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace giflib_memory {

struct GifCloser {
  void operator()(GifFileType* gif) const { DGifCloseFile(gif, nullptr); }
};
using GifHandle = std::unique_ptr<GifFileType, GifCloser>;

// Where giflib has read up to; callers may check that it reached the end.
struct Input {
  const std::vector<std::byte>* data = nullptr;
  std::size_t pos = 0;
};

inline int ReadFromMemory(GifFileType* gif, GifByteType* buffer, int length) {
  auto* input = static_cast<Input*>(gif->UserData);
  const std::size_t n = std::min(static_cast<std::size_t>(length), input->data->size() - input->pos);
  std::memcpy(buffer, input->data->data() + input->pos, n);
  input->pos += n;
  return static_cast<int>(n);
}

// `input` must outlive the handle; null on failure with giflib's code in *error.
inline GifHandle Open(Input& input, int* error) {
  return GifHandle(DGifOpen(&input, ReadFromMemory, error));
}

}  // namespace giflib_memory
