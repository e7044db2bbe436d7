/*
 * Answers shutter requests from a table whose rows hold the same exposure as time, lines and dB.
 * Calculate picks the row nearest to the request in its unit and copies that row's figures, and
 * ConvertUnit uses the same search to move between columns. The limits come from the first, last
 * and reference rows, so the rows need to ascend.
 */
#include "exposure/s00.h"

namespace s00 {

ShutterSpec::ShutterSpec(const char* path)
{
    Load(path);
}

bool ShutterSpec::Load(const char* path)
{
    return LoadTable(path, "shutter00", 3);
}

int ShutterSpec::ReferenceRow() const
{
    int j = FindNearestRow(0.0, UNIT_DB);
    // The nearest row may lie above 0 dB, so this steps back to one that does not: for -6, -0.5
    // and 0.2 the search finds 0.2 and the loop ends at -0.5.
    while (j > 0 && Rows().Column(static_cast<std::size_t>(j), UNIT_DB) > 0.0) {
        --j;
    }
    return j;
}

bool ShutterSpec::Calculate(double value, int unit, ExposureResult* result) const
{
    if (!IsExposureUnit(unit) || result == nullptr) {
        return false;
    }
    const int index = FindNearestRow(value, unit);
    if (index < 0) {
        return false;
    }
    FillFromRow(index, result);
    const auto chosen = static_cast<std::size_t>(index);
    result->detail[0] = Rows().Column(chosen, UNIT_TIME);
    result->detail[1] = Rows().Column(chosen, UNIT_LINES);
    result->detail[3] = Rows().Column(chosen, UNIT_DB);
    // Looked up only after a row was found, since a negative index would turn into a huge unsigned
    // one here.
    const auto reference = static_cast<std::size_t>(ReferenceRow());
    for (int u = 0; u < kExposureUnitCount; ++u) {
        UnitLimits& limits = result->limits[u];
        limits.minimum = Rows().Column(0, u);
        limits.nominal = Rows().Column(reference, u);
        limits.maximum = Rows().Column(Rows().size() - 1, u);
        limits.achieved = Rows().Column(chosen, u);
    }
    return true;
}

double ShutterSpec::ConvertUnit(double value, int from, int to) const
{
    if (from == to) {
        // Equal units return the exact value, not the nearest row's, even if the table is empty.
        return value;
    }
    if (!IsExposureUnit(from) || !IsExposureUnit(to)) {
        return -1.0;
    }
    const int j = FindNearestRow(value, from);
    return j < 0 ? -1.0 : Rows().Column(static_cast<std::size_t>(j), to);
}

}  // namespace s00
