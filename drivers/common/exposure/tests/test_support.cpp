/*
 * Gives the tests their files and their result records. Fixtures are copied into a temporary
 * folder, so a test can change them without touching the originals. Calculations run on a record
 * filled with sentinels, and the comparison covers each field, so a stray write shows up.
 */
#include "test_support.h"

#include <cmath>

#include "source_paths.h"

namespace exposure_test {

std::string Fixture(std::string_view name)
{
    return (std::filesystem::path(EXPOSURE_FIXTURES) / name).string();
}

std::string TempDir::Path(std::string_view name) const
{
    // An absolute `name` would replace the folder instead of being joined to it, as
    // std::filesystem does with `/`.
    return (folder_ / name).string();
}

std::string TempDir::Write(std::string_view name, std::string_view text) const
{
    return folder_.write(name, text).string();
}

std::string TempDir::CopyFixture(std::string_view name) const
{
    const std::string path = Path(name);
    // Without overwrite_existing a second copy under the same name would throw.
    std::filesystem::copy_file(Fixture(name), path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

ExposureResult FreshResult()
{
    ExposureResult result;
    result.row = kUnwrittenRow;
    for (double& d : result.detail) {
        d = kUnwritten;
    }
    for (UnitLimits& limits : result.limits) {
        limits = {kUnwritten, kUnwritten, kUnwritten, kUnwritten};
    }
    // Not empty, so a calculation that forgets to set the message is noticed.
    result.message = "stale";
    return result;
}

std::vector<std::uint32_t> EntryValues(const ExposureResult& result)
{
    std::vector<std::uint32_t> values;
    // Bounded by the array's size as well, in case the count is larger than it.
    for (std::uint32_t k = 0; k < result.registerCount && k < kMaxRegisterEntries; ++k) {
        values.push_back(result.registers[k].value);
    }
    return values;
}

namespace {
bool Same(double a, double b)
{
    // NaN never equals itself, so two of them need their own test.
    return a == b || (std::isnan(a) && std::isnan(b));
}
}  // namespace

::testing::AssertionResult SameResult(const ExposureResult& a, const ExposureResult& b)
{
    if (a.row != b.row || a.registerCount != b.registerCount || a.message != b.message) {
        return ::testing::AssertionFailure() << "row, registerCount or message differ";
    }
    for (int i = 0; i < 5; ++i) {
        if (!Same(a.detail[i], b.detail[i])) {
            return ::testing::AssertionFailure() << "detail " << i << ": " << a.detail[i] << " vs " << b.detail[i];
        }
    }
    for (int u = 0; u < kExposureUnitCount; ++u) {
        const UnitLimits& x = a.limits[u];
        const UnitLimits& y = b.limits[u];
        if (!Same(x.minimum, y.minimum) || !Same(x.nominal, y.nominal) || !Same(x.maximum, y.maximum) ||
            !Same(x.achieved, y.achieved)) {
            return ::testing::AssertionFailure() << "limits of unit " << u << " differ";
        }
    }
    // Goes through all entries, not just those counted, so a write past registerCount is found
    // too.
    for (int k = 0; k < kMaxRegisterEntries; ++k) {
        const RegisterField& x = a.registers[k];
        const RegisterField& y = b.registers[k];
        if (x.address != y.address || x.lsb != y.lsb || x.length != y.length || x.value != y.value ||
            x.enabled != y.enabled) {
            return ::testing::AssertionFailure() << "register entry " << k << " differs";
        }
    }
    return ::testing::AssertionSuccess();
}

ExposureResult Calculated(const ExposureSpec& profile, double value, int unit)
{
    ExposureResult result = FreshResult();
    // The outcome is not passed on: after a refused calculation the caller gets whatever the
    // record then holds, such as row 77 if nothing was written.
    profile.Calculate(value, unit, &result);
    return result;
}

}  // namespace exposure_test
