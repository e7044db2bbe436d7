// A macro file from the input runs through every driver command on a
// simulated board, as a device runs its files. The first byte picks the
// board (modulo the count below; bit 7 runs the file as an icf load), the
// rest is the file. While it runs, the working folder is a scratch copy of
// the fixtures, so the file names a macro gives resolve there; an input whose
// quoted texts hold a path separator is skipped, so nothing outside it is
// read or written.

#include <algorithm>
#include <cstdint>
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
class FuzzBoards
{
public:
    FuzzBoards()
    {
        // Files can ask for waits of up to 2^31 ms: they pass in seconds.
        tq::clock::set_scale(1e-6);
        m_tree.ShareClientInstances();
        for (const auto& fixture : std::filesystem::directory_iterator(VKR_FUZZ_FIXTURES)) {
            std::filesystem::copy_file(fixture.path(), m_tree.CommonFolder() / fixture.path().filename());
        }
        sim::vkr_board_options garnet;
        garnet.garnet = true;
        for (const auto& options : {sim::vkr_board_options{}, garnet}) Plug(options);
        DllApi::Create(m_tree.DriverFolder(), kVkr210Board);
        CDLLCALL::LoadLogSettings(m_tree.DriverFolder(), kVkr210Board);
        for (std::uint32_t index = 0; index < m_boards.size(); ++index) {
            auto access = std::make_unique<RegisterAccess>(kVkr210Board, m_tree.DriverFolder());
            if (access->Initialize(index) && access->GetBoard()->CheckBoardOpen()) m_access.push_back(std::move(access));
        }
        // Selector order whatever order the client library numbers the boards in.
        std::stable_partition(m_access.begin(), m_access.end(),
                              [](const auto& access) { return !access->GetBoard()->IsGarnet(); });
    }

    // The register access the selector picks; null when a board failed to open.
    RegisterAccess* Pick(std::uint8_t selector)
    {
        if (m_access.size() != m_boards.size()) return nullptr;
        return m_access[(selector & 0x7F) % m_access.size()].get();
    }

    std::string Write(std::string_view file) const
    {
        return m_tree.Write("../../icfs/VKR210/Common/input.mac", file).string();
    }
    std::filesystem::path Folder() const { return m_tree.CommonFolder(); }

private:
    void Plug(const sim::vkr_board_options& options)
    {
        const auto& driver = devpipe_test::driver_builds()[0];
        m_boards.push_back(std::make_shared<sim::vkr_board>(*driver.board, options));
        devpipe_test::plug_and_wait(m_boards.back(), driver.guid);
    }

    sim::fuzz_setup m_setup;
    vkr_test::DriverFolderTree m_tree;
    std::vector<std::shared_ptr<sim::vkr_board>> m_boards;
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
    RegisterAccess* access = boards.Pick(data[0]);
    if (access == nullptr || NamesAPath(file)) return 0;
    const bool icfLoad = (data[0] & 0x80) != 0;
    // Each file starts from the panels' state before an icf load.
    access->ResetForIcfLoad();
    const tq::testing::scoped_working_directory working(boards.Folder());
    access->RunMacro(boards.Write(file), false, icfLoad);
    return 0;
}
