/*
 * Covers the CSV reader in its separate steps: reading the file's text, cutting it into rows,
 * cutting a line into cells, and converting a cell to a number or text. The helpers chain the
 * first steps as the command does and copy the cells into strings, so the tests can compare whole
 * tables. Conversion is tested on its own, which is why the row tests expect numbers as text.
 */
#include "CsvRows.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "../../tests/TestSupport.h"
#include "source_paths.h"

namespace {

using CsvRow = std::vector<std::string>;

CsvRow Owned(const CsvCells& cells) { return CsvRow(cells.begin(), cells.end()); }

// The file's rows as the command cuts them; false when it is not read.
bool ReadCsvRows(const std::string& path, std::vector<CsvRow>& rows) {
  std::string text;
  // Every outcome but ok becomes false here, so a missing file and a folder look alike. A test
  // that needs the exact reason calls ReadCsvText itself.
  if (ReadCsvText(path, text) != tq::win32::file_read::ok) return false;
  ForEachCsvRow(text, [&rows](const CsvCells& cells) { rows.push_back(Owned(cells)); });
  return true;
}

CsvRow CellsOf(std::string_view line) {
  // The vector starts with a stale cell on purpose: if SplitCsvLine appended without clearing,
  // that cell would lead every result.
  CsvCells cells{"left over from an earlier line"};
  ::SplitCsvLine(line, cells);
  return Owned(cells);
}

std::string CsvFixtureText(const std::string& name) {
  std::ifstream in(std::string(SEXTANT_FIXTURES) + "/csv/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class CsvFixture : public testing::TestWithParam<bool> {};

// The same fixture is written once with LF and once with CR LF, and both must give the same rows.
// An empty row is expected as one empty cell, not as no cells, and the x, y row ends in an empty
// cell.
TEST_P(CsvFixture, GivesTheRowsAndCellsOfEachLine) {
  CTempFolder folder;
  const std::string text = CsvFixtureText("cells.csv");
  folder.Write("cells.csv", GetParam() ? WithCrLf(text) : text);
  std::vector<CsvRow> rows;
  ASSERT_TRUE(ReadCsvRows(folder / "cells.csv", rows));
  const std::vector<CsvRow> expected{{"1", "0x1F", "-2.5", "abc"}, {"a,b", "c"}, {""}, {"x", "y", ""},
                                     {"p", "\"quoted\""}, {"0x100000000", "99999999999"}};
  EXPECT_EQ(rows, expected);
}

INSTANTIATE_TEST_SUITE_P(LfAndCrLf, CsvFixture, testing::Bool());

TEST(CsvRows, EmptyMissingAndFolder) {
  CTempFolder folder;
  folder.Write("empty.csv", "");
  std::vector<CsvRow> rows;
  EXPECT_TRUE(ReadCsvRows(folder / "empty.csv", rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(ReadCsvRows(folder / "missing.csv", rows));
  EXPECT_FALSE(ReadCsvRows(folder.Path(), rows));
  std::string text;
  EXPECT_EQ(ReadCsvText(folder.WriteHuge("huge.csv"), text), tq::win32::file_read::too_large);  // from its size
  EXPECT_TRUE(text.empty());
}

TEST(CsvRows, LastLineWithoutLineEndAndBackslashPath) {
  CTempFolder folder;
  // The final \r has no \n after it, so it is not a line end and stays in the cell.
  folder.Write("a.csv", "1,2\r\n3\r");
  std::vector<CsvRow> rows;
  ASSERT_TRUE(ReadCsvRows(folder.Path() + "\\a.csv", rows));
  EXPECT_EQ(rows, (std::vector<CsvRow>{{"1", "2"}, {"3\r"}}));
}

TEST(CsvRows, SplitsQuotedCells) {
  const struct {
    const char* line;
    CsvRow cells;
  } cases[] = {
      {"\"a,b\"x,c", {"a,b", "c"}},        // text after the closing quote is dropped
      {"\"a,b\"", {"a,b"}},                // no comma after the closing quote: last cell
      {"\"ab\"", {"\"ab\""}},              // no comma at all: the line, quotes included
      {"x,\"a,b\"", {"x", "a,b"}},         // quoted last cell holding a comma
      {"x,\"open,b", {"x", "\"open,b"}},   // no closing quote: the rest is the cell
      {"\"a\"\"b\",c", {"a", "c"}},        // no doubled-quote escape
      {" a , b ", {" a ", " b "}},         // no trimming
  };
  for (const auto& c : cases) EXPECT_EQ(CellsOf(c.line), c.cells) << c.line;
}

// Decimal integers clamp to the 32-bit range, while hexadecimal ones are taken as a bit pattern,
// so 0xFFFFFFFF is -1. Text that does not fit a number form in full, such as 1-2, stays text.
TEST(CsvRows, ConvertsCellsByTheirForm) {
  const struct {
    const char* cell;
    CsvCellValue value;
  } cases[] = {
      {"1", std::int32_t{1}},
      {"-", std::int32_t{0}},
      {"99999999999", std::int32_t{2147483647}},
      {"-99999999999", std::int32_t{-2147483647 - 1}},
      {"0x1F", std::int32_t{31}},
      {"0X", std::int32_t{0}},
      {"0xFFFFFFFF", std::int32_t{-1}},
      {"-2.5", -2.5},
      {"1.0", 1.0},
      {"1.", std::string("1.")},  // floating needs three characters
      {".55", std::string(".55")},
      {"1-2", std::string("1-2")},
      {"1.2.3", std::string("1.2.3")},
      {"0x1G", std::string("0x1G")},
      {"abc", std::string("abc")},
      {"", std::string("")},
  };
  for (const auto& c : cases) EXPECT_EQ(ConvertCsvCell(c.cell), std::optional<CsvCellValue>(c.value)) << c.cell;
}

// 0x100000000 needs 33 bits, and a one with 400 zeros is beyond the largest double, about 1.8e308.
// Both give no value at all, unlike a long decimal integer, which clamps.
TEST(CsvRows, NumbersThatDoNotFitAreOutOfRange) {
  EXPECT_FALSE(ConvertCsvCell("0x100000000").has_value());
  EXPECT_FALSE(ConvertCsvCell("1" + std::string(400, '0') + ".5").has_value());
}

}  // namespace
