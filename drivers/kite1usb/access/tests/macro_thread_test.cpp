#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "kestrel/KestrelIF.h"
#include "kite1usb/KiteBoardAccess.h"
#include "source_paths.h"
#include "tq/temp_folder.h"

namespace {

const std::string kGainProfile = std::string(EXPOSURE_FIXTURES) + "/sensor_a_gain.tbl";

std::string Repeated(const std::string& text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// Two boards running their icf files on two threads: each run's
// system.load_info reaches the table of its own board, never the other's.
TEST(KiteMacroThreads, EachRunFillsItsOwnTable)
{
    const tq::testing::temp_folder folder{"kite_macro_threads"};
    KiteBoardAccess boards[2];
    std::string macros[2];
    for (unsigned i = 0; i < 2; ++i) {
        ASSERT_TRUE(boards[i].Initialize());
        macros[i] = folder
                        .write("board" + std::to_string(i) + ".icf",
                               // Statements before the load widen the time between the
                               // plug-in's registration and its use.
                               Repeated("a = 1\n", 200) + "system.load_info(\"gain00\", \"" + kGainProfile +
                                   "\", " + std::to_string(i + 1) + ")\n")
                        .string();
    }
    bool ownTableEveryTime[2] = {true, true};
    const auto run = [&](unsigned i) {
        for (int pass = 0; pass < 50; ++pass) {
            const bool ran = boards[i].RunMacro(macros[i], true);
            CKestrelIF* kestrel = boards[i].GetKestrel();
            ownTableEveryTime[i] = ownTableEveryTime[i] && ran && kestrel->IsLoadedTarget0(i, 0) &&
                                   !kestrel->IsLoadedTarget0(1 - i, 0);
        }
    };
    std::thread first(run, 0u);
    std::thread second(run, 1u);
    first.join();
    second.join();
    EXPECT_TRUE(ownTableEveryTime[0]);
    EXPECT_TRUE(ownTableEveryTime[1]);
}

}  // namespace
