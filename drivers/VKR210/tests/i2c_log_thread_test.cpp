// The register-log switch is flipped by macro commands and the settings
// file while transfers on other threads read it.
#include <gtest/gtest.h>

#include <thread>

#include "board/I2cLogFile.h"
#include "tq/temp_folder.h"

namespace {

TEST(I2cLogSwitch, FlipsWhileAnotherThreadLogs)
{
    const tq::testing::temp_folder folder("vkr log switch");
    const bool was = I2cLogFile::IsEnabled();
    {
        I2cLogFile log(folder.path().string(), 3);
        std::thread switcher([] {
            for (int i = 0; i < 200; ++i) I2cLogFile::SetEnabled(i % 2 == 0);
        });
        const std::uint8_t byte = 7;
        for (int i = 0; i < 200; ++i) log.WriteTransfer(false, 16, 0x1000, &byte, 1, 0, 0);
        switcher.join();
        I2cLogFile::SetEnabled(true);
        log.WriteWait(1);
    }
    I2cLogFile::SetEnabled(was);
    EXPECT_TRUE(std::filesystem::is_directory(folder / "output"));
}

}  // namespace
