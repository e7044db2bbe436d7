// libKITE.so.0 exports OpenNI2's driver entry points and its file version
// only: nothing of the board layers, the engine or the C++ runtime.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "source_paths.h"
#include "tq/exported_symbols.h"

namespace {

TEST(KiteExports, OnlyTheDriverEntryPointsAndTheFileVersion)
{
    const auto all = tq::symbols::exported_symbols(KITE_PLUGIN);
    ASSERT_FALSE(all.empty());
    for (const auto& name : all) {
        EXPECT_TRUE(name.starts_with("oniDriver") || name == "tq_file_version") << name;
    }
    void* plugin = dlopen(KITE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(plugin, nullptr) << dlerror();
    using Version = const char* (*)();
    const auto version = reinterpret_cast<Version>(dlsym(plugin, "tq_file_version"));
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(std::string(version()), "2.3.0.0");
    dlclose(plugin);
}

}  // namespace
