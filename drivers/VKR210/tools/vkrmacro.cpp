// vkrmacro: runs one macro or icf file against the first VKR board of a kind,
// with the driver's commands, the way a device runs its files; for sensor
// bring-up without an OpenNI2 application.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "access/RegisterAccess.h"
#include "binding/DllApi.h"
#include "board/CDLLCALL.h"
#include "config/Vkr210Board.h"
#include "config/Vkr610Board.h"
#include "oniutil/log.h"
#include "tq/cli/tool.h"
#include "tq/usb/driver_host.h"
#include "tq/usb/open_failure.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"

namespace {

constexpr tq::cli::tool kTool{
    "vkrmacro",
    "usage: vkrmacro [--board vkr210|vkr610] [--driver-folder DIR] [--icf] [--dump FILE [--dump-mask N]] [--journal] <file>\n"
    "  Runs one macro or icf file against the first board of the kind, with the driver's commands.\n"
    "  DIR defaults to the OpenNI2/Drivers folder beside the project's libraries.\n"};

struct Board
{
    const char* name;
    const VkrBoardConfig* config;
};
constexpr Board kBoards[] = {{"vkr210", &kVkr210Board}, {"vkr610", &kVkr610Board}};

struct Options
{
    const VkrBoardConfig* config = &kVkr210Board;
    // The same place in the build tree and in an install.
    std::string driverFolder = tq::usb::library_folder() + "/OpenNI2/Drivers";
    bool icf = false;
    std::string dumpFile;
    std::uint32_t dumpMask = 3;  // both dump kinds
    bool journal = false;
    std::string file;
};

// Errors the binding, the board access and the macro engine log, as they come.
class ErrorPrinter : public XnLogWriterBase
{
public:
    ErrorPrinter()
    {
        xnLogSetMaskMinSeverity(XN_LOG_MASK_ALL, XN_LOG_ERROR);
        Register();
    }
    ~ErrorPrinter() override { Unregister(); }
    void WriteEntry(const XnLogEntry* entry) override { std::fprintf(stderr, "%s\n", entry->strMessage); }
    void WriteUnformatted(const char*) override {}
};

std::optional<std::uint32_t> ParseMask(const char* text)
{
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 0);
    if (end == text || *end != '\0' || value == 0 || value > 3) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

const VkrBoardConfig* FindBoard(const std::string& name)
{
    for (const Board& board : kBoards) {
        if (name == board.name) return board.config;
    }
    return nullptr;
}

// A file the run reads: a dump opened under its name would empty it.
struct RunInput
{
    std::string path;
    // What it is, as the refusal names it.
    std::string what;
};

// The files the run reads before its dump is opened, the included ones
// aside: the macro file, and the driver folder's files that binding and
// opening the board read.
std::vector<RunInput> InputsBeforeTheDump(const Options& options)
{
    const VkrBoardConfig& board = *options.config;
    const auto driverFile = [](const std::string& path, const char* what) {
        return RunInput{path, std::string(what) + " " + tq::win32::shown_path(path)};
    };
    return {{options.file, "macro file"},
            driverFile(options.driverFolder + board.settingsFile, "driver's settings file"),
            driverFile(options.driverFolder + board.clientIniPath, "client library's settings file"),
            driverFile(options.driverFolder + "\\" + board.hiAddressMacro, "HiAddress macro")};
}

// The usage error's exit code when the dump is one of `inputs`.
std::optional<int> RefuseDumpOverInput(const std::string& dump, const std::vector<RunInput>& inputs)
{
    for (const RunInput& input : inputs) {
        if (tq::win32::is_same_file(dump, input.path)) {
            return tq::cli::usage_error(kTool, "the dump file " + dump + " is the " + input.what);
        }
    }
    return std::nullopt;
}

std::optional<Options> Parse(int argc, char** argv)
{
    Options options;
    bool maskGiven = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--icf") {
            options.icf = true;
        } else if (arg == "--journal") {
            options.journal = true;
        } else if (arg == "--board" && hasValue) {
            options.config = FindBoard(argv[++i]);
            if (options.config == nullptr) {
                tq::cli::usage_error(kTool, std::string("unknown board '") + argv[i] + "'");
                return std::nullopt;
            }
        } else if (arg == "--driver-folder" && hasValue) {
            options.driverFolder = argv[++i];
        } else if (arg == "--dump" && hasValue) {
            options.dumpFile = argv[++i];
            if (options.dumpFile.empty()) {
                tq::cli::usage_error(kTool, "the dump file name is empty");
                return std::nullopt;
            }
        } else if (arg == "--dump-mask" && hasValue) {
            const auto mask = ParseMask(argv[++i]);
            if (!mask) {
                tq::cli::usage_error(kTool, std::string("dump mask '") + argv[i] + "' is not 1, 2 or 3");
                return std::nullopt;
            }
            options.dumpMask = *mask;
            maskGiven = true;
        } else if (arg.rfind("--", 0) != 0 && options.file.empty()) {
            options.file = arg;
        } else {
            tq::cli::unexpected_argument(kTool, arg);
            return std::nullopt;
        }
    }
    if (options.file.empty() || (maskGiven && options.dumpFile.empty())) {
        tq::cli::usage_error(kTool);
        return std::nullopt;
    }
    if (!options.dumpFile.empty() && RefuseDumpOverInput(options.dumpFile, InputsBeforeTheDump(options))) {
        return std::nullopt;
    }
    return options;
}

// The boards' I2C traffic as the simulated bus recorded it, without the
// device paths, which differ from run to run.
void PrintJournal()
{
    for (auto entry : tq::usb::sim_bus::instance().journal().entries()) {
        if (entry.kind != tq::usb::journal_kind::i2c && entry.kind != tq::usb::journal_kind::i2c_burst) continue;
        entry.device.clear();
        std::printf("%s\n", tq::usb::to_text(entry).c_str());
    }
}

// ": " and the USB layer's reason why the board at `index` did not open;
// empty when it knows none.
std::string OpenFailureReason(std::uint32_t index)
{
    char path[512] = {};
    if (DllApi::Call(DllApi::Get(), &DllApi::mdevpipe_get_device_path, index, path,
                     static_cast<std::int32_t>(sizeof path)) != 0) {
        return {};
    }
    const std::string reason = tq::usb::open_failure_reason(path);
    return reason.empty() ? reason : ": " + reason;
}

// The dump of a run, opened only once the file and its includes are read, so
// that none of them is emptied before it is read, and refused (a usage
// error) when it is one of them.
class RunDump
{
public:
    RunDump(const Options& options, reg::CPRICtrlCom& transport) : m_options(options), m_transport(transport) {}

    // RegisterAccess::BeforeRun: false when the run must not start.
    bool Open(const std::vector<std::string>& filesRead)
    {
        std::vector<RunInput> included;
        for (const std::string& read : filesRead) {
            included.push_back({read, "include file " + tq::win32::native_path(read)});
        }
        m_code = RefuseDumpOverInput(m_options.dumpFile, included);
        if (m_code) return false;
        if (!m_transport.OpenDumpFile(m_options.dumpFile.c_str(), m_options.dumpMask)) {
            std::fprintf(stderr, "vkrmacro: could not open the dump file %s: %s\n", m_options.dumpFile.c_str(),
                         std::strerror(errno));
            m_code = 1;
            return false;
        }
        m_open = true;
        return true;
    }

    // The exit code of a run that did not start; nothing when it started.
    std::optional<int> Refusal() const { return m_code; }

    // Closes an opened dump; false when it could not be written whole.
    bool Close()
    {
        if (!m_open) return true;
        const bool written = !m_transport.DumpWriteFailed();
        if (m_transport.CloseDumpFile() && written) return true;
        std::fprintf(stderr, "vkrmacro: could not write the dump file %s\n", m_options.dumpFile.c_str());
        return false;
    }

private:
    const Options& m_options;
    reg::CPRICtrlCom& m_transport;
    std::optional<int> m_code;
    bool m_open = false;
};

// Runs the file on an opened board; the exit code.
int RunOnBoard(const Options& options, RegisterAccess& access)
{
    RunDump dump(options, *access.GetTranslator()->m_transport);
    RegisterAccess::BeforeRun beforeRun;
    if (!options.dumpFile.empty()) {
        beforeRun = [&dump](const std::vector<std::string>& filesRead) { return dump.Open(filesRead); };
    }
    if (options.icf) access.ResetForIcfLoad();
    // The journal shows the file's traffic only.
    if (options.journal) tq::usb::sim_bus::instance().journal().clear();
    const bool done = access.RunMacro(options.file, false, options.icf, beforeRun);
    if (const auto refusal = dump.Refusal()) return *refusal;
    const bool dumped = dump.Close();
    if (options.journal) PrintJournal();
    if (done && dumped) std::puts("OK");
    return done && dumped ? 0 : 1;
}

// Binds, opens the first board and runs the file; the exit code.
int Run(const Options& options)
{
    if (!DllApi::Create(options.driverFolder, *options.config)) {
        std::fprintf(stderr, "vkrmacro: could not load the client library of %s\n", options.driverFolder.c_str());
        return 1;
    }
    CDLLCALL::LoadLogSettings(options.driverFolder, *options.config);
    int code = 1;
    {
        RegisterAccess access(*options.config, options.driverFolder);
        if (!access.Initialize(0) || !access.GetBoard()->CheckBoardOpen()) {
            std::fprintf(stderr, "vkrmacro: no %s board could be opened%s\n", options.config->boardName,
                         OpenFailureReason(0).c_str());
        } else {
            code = RunOnBoard(options, access);
            access.GetBoard()->Close();
        }
    }
    DllApi::Destroy();
    return code;
}

}  // namespace

int main(int argc, char** argv)
{
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    const auto options = Parse(argc, argv);
    if (!options) {
        return tq::cli::usage_status;
    }
    if (options->journal && std::getenv("TQ_SIM") == nullptr) {
        return tq::cli::usage_error(kTool, "--journal needs the simulated bus (TQ_SIM)");
    }
    ErrorPrinter errors;
    return tq::cli::finish_standard_output(kTool, Run(*options));
}
