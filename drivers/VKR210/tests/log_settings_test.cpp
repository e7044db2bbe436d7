// The driver's settings file: the register-log switch and the client
// library's log mask.
#include <gtest/gtest.h>

#include "board/CDLLCALL.h"
#include "board_param.h"

namespace vkr_test {
namespace {

using LogSettings = OnEachBoard;

INSTANTIATE_TEST_SUITE_P(Boards, LogSettings, ::testing::ValuesIn(kBoards), BoardName);

TEST_P(LogSettings, SwitchesAndMaskFollowTheSettingsFile)
{
    const std::string settingsFile = std::string(Config().boardName) + ".ini";
    struct Case
    {
        const char* settings;  // "": no settings file
        std::uint32_t mask;
        bool registerLog;  // the switch was on before
    };
    // The mask starts at 3. ErrorLog=0 takes away 1, InfoLog=0 takes away 2 and DebugLog=1 adds 4,
    // so both zeros give 0 and all three on give 7. Any nonzero number tried here counts as on,
    // including 5 and -1, and the [tarn] case shows that letter case is ignored.
    const Case cases[] = {
        {"", 3, true},
        {"[TARN]\r\nRegisterLog=0\r\n", 3, false},
        {"[tarn]\r\nregisterlog=2\r\n", 3, true},
        {"[TARN]\r\nOther=0\r\n", 3, true},
        {"[devpipe]\r\nErrorLog=0\r\n", 2, true},
        {"[devpipe]\r\nInfoLog=0\r\n", 1, true},
        {"[devpipe]\r\nErrorLog=0\r\nInfoLog=0\r\n", 0, true},
        {"[devpipe]\r\nDebugLog=1\r\n", 7, true},
        {"[devpipe]\r\nDebugLog=0\r\n", 3, true},
        {"[devpipe]\r\nErrorLog=1\r\nInfoLog=5\r\nDebugLog=-1\r\n", 7, true},
    };
    // The switch is shared by the whole process, so its state is put back for the tests that
    // follow.
    const bool was = I2cLogFile::IsEnabled();
    for (const Case& c : cases) {
        // Set again for every case, or the RegisterLog=0 case would leave it off for the next
        // ones.
        I2cLogFile::SetEnabled(true);
        const DriverFolderTree folder(SourceOf(Config()));
        if (*c.settings == '\0') {
            folder.Remove(settingsFile);
        } else {
            folder.Write(settingsFile, c.settings);
        }
        EXPECT_EQ(CDLLCALL::LoadLogSettings(folder.DriverFolder(), Config()), c.mask) << c.settings;
        EXPECT_EQ(I2cLogFile::IsEnabled(), c.registerLog) << c.settings;
    }
    I2cLogFile::SetEnabled(was);
}

}  // namespace
}  // namespace vkr_test
