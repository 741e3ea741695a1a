// The frame table's parts that a long session leans on: its numbers as %.6g
// writes them, and rows held past memory in a temporary file and read back.
#include "host/run/frame_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/text/spill_buffer.h"
#include "host/text/text_format.h"

namespace kivtest {
namespace {

std::string printfText(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

TEST(RoundedReals, AsPrintfWritesThem) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0,
                           -0.0,
                           std::numeric_limits<double>::denorm_min(),
                           -std::numeric_limits<double>::denorm_min(),
                           std::numeric_limits<double>::min(),
                           2.2250738585072009e-308,  // the largest denormal
                           1e-5,
                           1e-4,
                           9.99999e-5,
                           9.999995e-5,
                           0.0001,  // where %g leaves the exponent
                           123456.5,
                           123457.5,
                           999999.5,
                           999999.4,
                           9999995.0,  // halves and carries at six digits
                           100000.0,
                           999999.0,
                           1e6,
                           1234565.0,
                           0.1,
                           1.0 / 3,
                           2.0 / 3,
                           3.14159265358979,
                           1e15,
                           1e21,
                           1e300,
                           std::numeric_limits<double>::max(),
                           1.2,
                           0.2,
                           2.0,
                           0.5,
                           1.5,
                           inf,
                           -inf,
                           nan,
                           -nan};
  for (const double value : values) {
    EXPECT_EQ(kivhost::roundedRealText(value), printfText(value)) << "%.17g of " << value;
    EXPECT_EQ(kivhost::roundedRealText(-value), printfText(-value)) << "%.17g of " << -value;
  }
  // And a spread of random bit patterns and of short decimals and halves.
  std::mt19937_64 random(28);
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    const double scaled =
        std::ldexp(static_cast<double>(random() % 20000000), static_cast<int>(random() % 64) - 32);
    for (const double v : {value, scaled, std::round(scaled * 2) / 2}) {
      ASSERT_EQ(kivhost::roundedRealText(v), printfText(v)) << "bits " << bits;
    }
  }
}

TEST(SpillBuffer, BytesComeBackInOrderAcrossMemoryAndFile) {
  // A bound of 7 bytes: nearly everything goes through the temporary file.
  for (const std::size_t bound : {std::size_t{7}, kivhost::SpillBuffer::kMemoryBytes}) {
    kivhost::SpillBuffer buffer(bound);
    std::string written;
    for (int i = 0; i < 3000; ++i) {
      const std::string piece(static_cast<std::size_t>(i % 23), static_cast<char>('a' + i % 26));
      buffer.write(piece.data(), piece.size());
      written += piece;
    }
    EXPECT_EQ(buffer.size(), written.size());
    if (bound == 7) {
      EXPECT_GT(buffer.fileBytes(), 0u);
    }
    buffer.finishWriting();
    std::string read;
    char piece[11];
    while (buffer.read(piece, sizeof piece)) read.append(piece, sizeof piece);
    // What is left is fewer bytes than were asked for: still there, one at a time.
    while (buffer.read(piece, 1)) read += piece[0];
    EXPECT_EQ(read, written);
    EXPECT_EQ(buffer.problem(), "");
  }
}

// A table whose widest cells come last: every row before them is padded as
// they are, whether its rows were held in memory or in a file.
TEST(FrameTable, RowsHeldInAFileReadAsRowsHeldInMemory) {
  std::vector<std::pair<kivhost::SessionStep, kivhost::Frame>> steps;
  for (int i = 1; i <= 400; ++i) {
    kivhost::SessionStep step;
    kivhost::Frame frame;
    step.kind = i % 7 == 0 ? kivhost::SessionStep::Kind::kKey : kivhost::SessionStep::Kind::kView;
    step.key = kivhost::kKeyLeft;
    frame.number = i;
    frame.object = i == 400 ? std::string("Gr\xC3\xBCn \x01 long name at the end") : "Car";
    frame.placed = i % 5 != 0 || i == 400;
    frame.reason = frame.placed ? "" : "no entry named 'Car'";
    frame.positionWritten = frame.placed;
    frame.position = {i * 0.1, -1e-7 * i, i == 400 ? -1.7976931348623157e308 : 1.0};
    frame.viewApplied = frame.placed;
    frame.viewAngle = 0.25 * i;
    frame.scaled = 1.0 / i;
    frame.answer = i == 400 ? -2147483647 - 1 : 1;
    if (i % 50 == 0) frame.traps = {30, 31};
    steps.push_back({step, frame});
  }
  std::string tables[2];
  for (int held = 0; held < 2; ++held) {
    kivhost::FrameTableWriter table(held == 0 ? kivhost::SpillBuffer::kMemoryBytes : 16);
    for (const auto& [step, frame] : steps) {
      table.add(step, step.kind == kivhost::SessionStep::Kind::kView ? &frame : nullptr);
    }
    std::ostringstream out;
    std::string problem;
    ASSERT_TRUE(table.write(out, true, &problem)) << problem;
    tables[held] = out.str();
  }
  EXPECT_EQ(tables[1], tables[0]);
  // The last, widest row sets every row's columns.
  std::istringstream lines(tables[0]);
  std::string header;
  std::string first;
  std::getline(lines, header);
  std::getline(lines, first);
  EXPECT_EQ(header,
            "frame  object                          camera       x          y              z"
            "  view angle (rad)      scaled       answer");
  EXPECT_EQ(first,
            "    1  Car                             placed     0.1     -1e-07              1"
            "              0.25           1            1");
  EXPECT_NE(tables[0].find("\n  400  Gr\xC3\xBCn \\x01 long name at the end  placed      40     "
                           "-4e-05  -1.79769e+308               100      0.0025  -2147483648\n"),
            std::string::npos)
      << tables[0];
  EXPECT_NE(tables[0].find("\n       the frame above called slot(s) 30, 31, outside the host "
                           "contract\n"),
            std::string::npos);
  EXPECT_NE(tables[0].find("\n343 frames: 275 placed, 68 fallback\n"), std::string::npos);
}

// Wide and combining characters take the columns a terminal gives them: the
// camera column of every row starts at one column.
TEST(FrameTable, NamesArePaddedByTheirDisplayWidth) {
  const char* const names[] = {"Car", "\xE6\xB6\x88\xE9\x98\xB2\xE8\xBB\x8A" /* 消防車 */,
                               "Citroe\xCC\x88n" /* e + combining diaeresis */,
                               "\303\207ekici" /* C cedilla */};
  kivhost::FrameTableWriter table;
  int number = 0;
  for (const char* name : names) {
    kivhost::SessionStep step;
    kivhost::Frame frame;
    frame.number = ++number;
    frame.object = name;
    frame.placed = true;
    table.add(step, &frame);
  }
  std::ostringstream out;
  std::string problem;
  ASSERT_TRUE(table.write(out, false, &problem)) << problem;
  std::istringstream lines(out.str());
  std::string line;
  std::vector<std::int64_t> columns;
  while (std::getline(lines, line) && columns.size() < 5) {
    const std::size_t at = line.find(columns.empty() ? "camera" : "placed");
    ASSERT_NE(at, std::string::npos) << line;
    columns.push_back(kivhost::displayColumn(line, static_cast<std::int64_t>(at) + 1));
  }
  ASSERT_EQ(columns.size(), 5U) << out.str();
  for (const std::int64_t column : columns) EXPECT_EQ(column, columns[0]) << out.str();
}

}  // namespace
}  // namespace kivtest
