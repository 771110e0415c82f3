#include "frames/write/detail/nearest_colour.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/frames/write/quantize_oracle.h"

namespace {

using frames::RgbColour;
using frames::detail::NearestColour;
using frames::detail::Simd;
using quantize_oracle::Channel;
using quantize_oracle::NearestIndex;
using quantize_oracle::Uniform;

std::string Describe(std::span<const RgbColour> palette, std::uint8_t index, int red, int green,
                     int blue) {
  const RgbColour& c = palette[index];
  const int dr = red - c.red;
  const int dg = green - c.green;
  const int db = blue - c.blue;
  std::ostringstream text;
  text << int{index} << " (" << int{c.red} << ", " << int{c.green} << ", " << int{c.blue}
       << ") at squared distance " << dr * dr + dg * dg + db * db;
  return text.str();
}

// Asks `nearest` for every colour in `queries` in turn and compares each answer with the
// brute-force one; returns the number of wrong answers, reporting the first.
int CountWrongAnswers(NearestColour& nearest, std::span<const RgbColour> palette,
                      const std::vector<RgbColour>& queries) {
  int wrong = 0;
  for (const RgbColour& q : queries) {
    const std::uint8_t got = nearest.Find(q.red, q.green, q.blue);
    const std::uint8_t expected = NearestIndex(palette, q.red, q.green, q.blue);
    if (got == expected) continue;
    if (wrong++ == 0) {
      ADD_FAILURE() << "colour (" << int{q.red} << ", " << int{q.green} << ", " << int{q.blue}
                    << "): got " << Describe(palette, got, q.red, q.green, q.blue)
                    << ", nearest is " << Describe(palette, expected, q.red, q.green, q.blue);
    }
  }
  return wrong;
}

class NearestColourOracle : public testing::TestWithParam<Simd> {};

TEST_P(NearestColourOracle, AnswersAsBruteForceOnRandomPalettes) {
  std::mt19937 random(7103);
  for (int round = 0; round < 500; ++round) {
    const quantize_oracle::RandomPalette palette = quantize_oracle::MakePalette(random, round);
    SCOPED_TRACE(testing::Message() << "round " << round << ", palette " << palette.kind);
    std::vector<RgbColour> queries;
    // Black and the other corners first: a search that answers any colour before it has
    // looked at the palette shows here.
    for (int corner = 0; corner < 8; ++corner) {
      queries.push_back({Channel(corner & 1 ? 255 : 0), Channel(corner & 2 ? 255 : 0),
                         Channel(corner & 4 ? 255 : 0)});
    }
    for (const RgbColour& c : palette.colours) {
      queries.push_back(c);
      const int reach = Uniform(random, 1, 12);
      queries.push_back({Channel(c.red + Uniform(random, -reach, reach)),
                         Channel(c.green + Uniform(random, -reach, reach)),
                         Channel(c.blue + Uniform(random, -reach, reach))});
    }
    for (int i = 0; i < 400; ++i) {
      queries.push_back({Channel(Uniform(random, 0, 255)), Channel(Uniform(random, 0, 255)),
                         Channel(Uniform(random, 0, 255))});
      queries.push_back({quantize_oracle::CellEdgeValue(random),
                         quantize_oracle::CellEdgeValue(random),
                         quantize_oracle::CellEdgeValue(random)});
    }
    // Every colour asked twice, the second time in another order: answers remembered from
    // the first round must be the same.
    std::vector<RgbColour> again = queries;
    std::shuffle(again.begin(), again.end(), random);
    queries.insert(queries.end(), again.begin(), again.end());

    NearestColour nearest(palette.colours, GetParam());
    EXPECT_EQ(CountWrongAnswers(nearest, palette.colours, queries), 0);
  }
}

TEST_P(NearestColourOracle, AnswersAsBruteForceForEveryColourOfACrowdedRegion) {
  // Every colour of a 32 x 32 x 32 block of the cube, with many palette entries in and around
  // it: each of its cells, and each edge between them, is searched.
  std::mt19937 random(90210);
  for (int round = 0; round < 12; ++round) {
    const int size = round % 3 == 0 ? 256 : (round % 3 == 1 ? 255 : Uniform(random, 20, 256));
    const int low[3] = {Uniform(random, 0, 7) * 32, Uniform(random, 0, 7) * 32,
                        Uniform(random, 0, 7) * 32};
    // Some entries inside the block, the rest scattered near it or anywhere.
    std::vector<RgbColour> palette;
    for (int i = 0; i < size; ++i) {
      const int reach = i % 3 == 0 ? 128 : 48;
      palette.push_back({Channel(low[0] + 16 + Uniform(random, -reach, reach)),
                         Channel(low[1] + 16 + Uniform(random, -reach, reach)),
                         Channel(low[2] + 16 + Uniform(random, -reach, reach))});
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ", " << size << " colours, block at ("
                                    << low[0] << ", " << low[1] << ", " << low[2] << ")");
    std::vector<RgbColour> queries;
    for (int r = 0; r < 32; ++r) {
      for (int g = 0; g < 32; ++g) {
        for (int b = 0; b < 32; ++b) {
          queries.push_back({Channel(low[0] + r), Channel(low[1] + g), Channel(low[2] + b)});
        }
      }
    }
    NearestColour nearest(palette, GetParam());
    EXPECT_EQ(CountWrongAnswers(nearest, palette, queries), 0);
  }
}

TEST_P(NearestColourOracle, TiesGoToTheLowestIndex) {
  struct Case {
    const char* name;
    std::vector<RgbColour> palette;
    RgbColour colour;
    std::uint8_t index;
  };
  const Case cases[] = {
      {"black asked first, black not entry 0", {{255, 255, 255}, {0, 0, 0}}, {0, 0, 0}, 1},
      {"halfway between two entries", {{0, 0, 0}, {2, 0, 0}}, {1, 0, 0}, 0},
      {"halfway, the entries the other way round", {{2, 0, 0}, {0, 0, 0}}, {1, 0, 0}, 0},
      {"one colour three times",
       {{9, 9, 9}, {50, 60, 70}, {50, 60, 70}, {50, 60, 70}},
       {52, 61, 70},
       1},
      {"equally far in different channels",
       {{200, 0, 0}, {10, 13, 0}, {13, 10, 0}, {10, 10, 3}},
       {10, 10, 0},
       1},
      {"a single entry answers everything", {{77, 0, 200}}, {255, 255, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NearestColour nearest(c.palette, GetParam());
    EXPECT_EQ(nearest.Find(c.colour.red, c.colour.green, c.colour.blue), c.index);
  }
  // A full table of one colour: every colour maps to entry 0.
  const std::vector<RgbColour> same(256, RgbColour{128, 64, 32});
  NearestColour nearest(same, GetParam());
  EXPECT_EQ(nearest.Find(0, 0, 0), 0);
  EXPECT_EQ(nearest.Find(128, 64, 32), 0);
  EXPECT_EQ(nearest.Find(255, 255, 255), 0);
}

INSTANTIATE_TEST_SUITE_P(Simd, NearestColourOracle, testing::ValuesIn(frames::detail::kBuiltSimd),
                         quantize_oracle::SimdName);

}  // namespace
