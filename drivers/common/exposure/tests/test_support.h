#pragma once

#include "exposure/exposure_spec.h"
#include "tq/scoped_working_directory.h"
#include "tq/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace exposure_test {

// Path of a file in the fixture folder.
std::string Fixture(std::string_view name);

// A fresh folder under the system's temporary folder, removed with everything
// in it on destruction.
class TempDir {
public:
    std::string Path(std::string_view name) const;
    // Writes `text` as the file `name` and returns its path.
    std::string Write(std::string_view name, std::string_view text) const;
    // Copies a fixture into the folder and returns the copy's path.
    std::string CopyFixture(std::string_view name) const;
    const std::filesystem::path& Root() const { return folder_.path(); }

private:
    tq::testing::temp_folder folder_{"exposure_test"};
};

// Moves the working directory for the lifetime of the object.
using WorkingDirectory = tq::testing::scoped_working_directory;

// A result prepared as the users prepare it, with sentinels in the fields no
// calculation may write.
ExposureResult FreshResult();
constexpr double kUnwritten = -12345.0;
constexpr std::uint32_t kUnwrittenRow = 77;

// Register entry values of a result, in entry order.
std::vector<std::uint32_t> EntryValues(const ExposureResult& result);

// Every field equal (NaN equal to NaN).
::testing::AssertionResult SameResult(const ExposureResult& a, const ExposureResult& b);

// The result of a calculation on a fresh record.
ExposureResult Calculated(const ExposureSpec& profile, double value, int unit);

}  // namespace exposure_test
