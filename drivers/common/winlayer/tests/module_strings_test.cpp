/*
 * Looks up each entry by its literal number instead of its enum name, so a changed number fails as
 * well as a changed text.
 */
#include <gtest/gtest.h>

#include <string>

#include "winlayer/ModuleStrings.h"

namespace {

TEST(ModuleStringsTest, EntriesByNumber)
{
    const std::pair<unsigned, const char*> cases[] = {
        {200, "%s\nFile could not be opened."},
        {201, "line:%d\n%s\nFormat Err."},
        {206, "Send value exceeds the register range.\nRegister Name %s\nValue %Xh\nAddress %s"},
        {218, "[%s]Set voltage value is out of range. \nDo you want to continue?\n%0.3f (%0.3f ? v ? %0.3f)"},
        {240, "Name"},
        {241, "Value"},
        {242, "Address"},
        {243, "Explain"},
    };
    // Wrapping the result in std::string compares contents, not pointers.
    for (const auto& [entry, text] : cases) EXPECT_EQ(std::string(winlayer::LoadModuleString(entry)), text) << entry;
    // 202 follows a used number, so a gap has to give null and not a neighbour's text.
    EXPECT_EQ(winlayer::LoadModuleString(202), nullptr);
}

}  // namespace
