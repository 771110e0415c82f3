#include "frames/gif_format.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using frames::gif::Disposal;

// The graphic control extension's packed byte as the writers put it (checked by hand against
// section 23) and as a reader takes it apart, the user input flag and the reserved bits
// ignored.
TEST(GifFormat, ControlFieldsHoldTheDisposalAndTheTransparencyFlag) {
  struct Case {
    Disposal disposal;
    bool transparent;
    std::uint8_t packed;
  };
  const Case cases[] = {
      {Disposal::kUnspecified, false, 0x00},
      {Disposal::kLeave, false, 0x04},
      {Disposal::kLeave, true, 0x05},
      {Disposal::kRestoreBackground, false, 0x08},
      {Disposal::kRestoreBackground, true, 0x09},
      {Disposal::kRestorePrevious, true, 0x0D},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.packed));
    EXPECT_EQ(frames::gif::PackControlFields(c.disposal, c.transparent), c.packed);
    for (const int other : {0x00, 0x02, 0xE0, 0xE2}) {
      const auto read = static_cast<std::uint8_t>(c.packed | other);
      EXPECT_EQ(frames::gif::UnpackDisposal(read), c.disposal);
      EXPECT_EQ(frames::gif::UnpackTransparent(read), c.transparent);
    }
  }
  // Values 4 to 7 are undefined, yet a reader keeps them as the file has them.
  EXPECT_EQ(static_cast<int>(frames::gif::UnpackDisposal(0x1C)), 7);
}

}  // namespace
