#include "test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

using namespace exposure_test;

namespace {

// The fixtures are written as the Windows tools write them, with CR LF; two
// keep LF on purpose, so that the readers are shown to take both. A checkout
// or an edit that changes line ends fails here instead of quietly testing
// less, since the readers accept either.
TEST(Fixtures, KeepTheirLineEnds)
{
    const std::set<std::string> lfOnPurpose = {"minimal.ini", "one_row.tbl"};
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(Fixture(""))) {
        const std::string name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int crlf = 0;
        int lf = 0;
        for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 1)) {
            if (at > 0 && text[at - 1] == '\r') {
                ++crlf;
            } else {
                ++lf;
            }
        }
        if (lfOnPurpose.count(name) != 0) {
            EXPECT_TRUE(crlf == 0 && lf > 0) << name << ": " << crlf << " CR LF, " << lf << " LF";
        } else {
            EXPECT_EQ(lf, 0) << name << ": " << crlf << " CR LF, " << lf << " LF";
        }
        ++files;
    }
    EXPECT_GT(files, lfOnPurpose.size());
}

}  // namespace
