#pragma once

#include <stdexcept>
#include <string>

namespace frames {

// Every failure caused by outside input (a file, a full disk, a hostile header) is one of
// these. The message is shown to the user as it stands, so it says what failed and where.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A file that cannot be turned into a picture: unknown extension, invalid bitmap, empty picture.
class EInvalidGraphic : public Error {
 public:
  using Error::Error;
};

// Writing the animated GIF failed; nothing was reported as saved.
class EWriteError : public Error {
 public:
  using Error::Error;
};

// Input that is well formed but larger than this tool is willing to hold in memory.
class ELimitExceeded : public Error {
 public:
  using Error::Error;
};

}  // namespace frames
