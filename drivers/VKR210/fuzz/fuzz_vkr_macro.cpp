// A macro file from the input runs through every driver command on a
// simulated board, as a device runs its files. The first byte picks the
// board (Cobalt, Garnet, VKR610, modulo 3; bit 7 runs the file as an icf
// load), the rest is the file. While it runs, the working folder is the
// VKR210 icf folder of a scratch copy of the fixture tree, so the file names
// a macro gives resolve there; an input whose quoted texts hold a path
// separator is skipped, so nothing outside it is read or written.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../../../kernel/tests/driver_fixture.h"
#include "access/RegisterAccess.h"
#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "driver_folder_tree.h"
#include "sim/fuzz_setup.h"
#include "sim/vkr_board.h"
#include "tq/clock.h"
#include "tq/scoped_working_directory.h"

namespace {

// True when a double-quoted text of the file holds '/' or '\'.
bool NamesAPath(std::string_view file)
{
    bool quoted = false;
    for (const char c : file) {
        if (c == '"') quoted = !quoted;
        if (c == '\n') quoted = false;
        if (quoted && (c == '/' || c == '\\')) return true;
    }
    return false;
}

// The boards the first byte selects, each bound as a device binds its board.
// The client library's binding is one per process, so the six-channel board
// is plugged in the plain class and reached through the VKR210 binding; its
// register access still runs with the VKR610 configuration.
class FuzzBoards
{
public:
    FuzzBoards()
    {
        // Files can ask for waits of up to 2^31 ms: they pass in seconds.
        tq::clock::set_scale(1e-6);
        m_tree.ShareClientInstances();
        sim::vkr_board_options garnet;
        garnet.garnet = true;
        // The six channels under the plain class's product id.
        sim::vkr_board_config sixChannels = *devpipe_test::driver_builds()[1].board;
        sixChannels.product_id = sim::vkr210_config.product_id;
        const BoardKind kinds[] = {{&sim::vkr210_config, {}, &kVkr210Board},
                                   {&sim::vkr210_config, garnet, &kVkr210Board},
                                   {&sixChannels, {}, &kVkr610Board}};
        for (const BoardKind& kind : kinds) {
            m_boards.push_back(std::make_shared<sim::vkr_board>(*kind.board, kind.options));
            m_paths.push_back(devpipe_test::plug_and_wait(m_boards.back(), devpipe_test::driver_builds()[0].guid));
        }
        DllApi::Create(m_tree.DriverFolder(), kVkr210Board);
        CDLLCALL::LoadLogSettings(m_tree.DriverFolder(), kVkr210Board);
        for (const BoardKind& kind : kinds) {
            m_access.push_back(Open(*kind.config, m_paths[m_access.size()]));
            // A board left out would quietly fuzz nothing of its kind.
            if (!m_access.back()) {
                std::fprintf(stderr, "fuzz_vkr_macro: the %s board could not be opened\n", kind.config->boardName);
                std::abort();
            }
        }
    }

    RegisterAccess& Pick(std::uint8_t selector) { return *m_access[(selector & 0x7F) % m_access.size()]; }

    std::string Write(std::string_view file) const
    {
        return m_tree.Write("../../icfs/VKR210/input.mac", file).string();
    }
    std::filesystem::path Folder() const { return m_tree.IcfFolder(); }

private:
    struct BoardKind
    {
        const sim::vkr_board_config* board;
        sim::vkr_board_options options;
        const VkrBoardConfig* config;
    };

    // The access of the client library's board with this path, opened.
    std::unique_ptr<RegisterAccess> Open(const VkrBoardConfig& config, const std::string& path) const
    {
        const DllApi* api = DllApi::Get();
        for (std::uint32_t index = 0; index < m_paths.size(); ++index) {
            char found[512] = {};
            if (DllApi::Call(api, &DllApi::mdevpipe_get_device_path, index, found, static_cast<std::int32_t>(sizeof(found))) != 0 ||
                path != found) {
                continue;
            }
            auto access = std::make_unique<RegisterAccess>(config, m_tree.DriverFolder());
            if (access->Initialize(index) && access->GetBoard()->CheckBoardOpen()) return access;
        }
        return nullptr;
    }

    sim::fuzz_setup m_setup;
    vkr_test::DriverFolderTree m_tree;
    std::vector<std::shared_ptr<sim::vkr_board>> m_boards;
    std::vector<std::string> m_paths;
    std::vector<std::unique_ptr<RegisterAccess>> m_access;
};

}  // namespace

// Crash files are named relative to the working folder, which each run
// changes: without a prefix of the caller's, they go where the run started.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static std::vector<char*> arguments(*argv, *argv + *argc);
    static std::string prefix = "-artifact_prefix=" + std::filesystem::current_path().string() + "/";
    const bool given = std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
        return std::string_view(argument).rfind("-artifact_prefix=", 0) == 0;
    });
    if (!given) arguments.insert(arguments.begin() + 1, prefix.data());
    arguments.push_back(nullptr);
    *argc = static_cast<int>(arguments.size()) - 1;
    *argv = arguments.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static FuzzBoards boards;
    if (size == 0) return 0;
    const std::string_view file(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (NamesAPath(file)) return 0;
    RegisterAccess& access = boards.Pick(data[0]);
    const bool icfLoad = (data[0] & 0x80) != 0;
    // Each file starts from the panels' state before an icf load.
    access.ResetForIcfLoad();
    const tq::testing::scoped_working_directory working(boards.Folder());
    access.RunMacro(boards.Write(file), false, icfLoad);
    return 0;
}
