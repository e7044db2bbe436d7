// Developer program: sends a .def file to a fresh simulated VKR board as a
// driver does, and prints the board's journal (not installed).
//   regsend [--board vkr210|vkr610] [--settings FILE] [--dump FILE] [--read] <file.def>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "RegisterTranslator/SimBoardAccess.h"
#include "tq/cli/tool.h"
#include "tq/usb/sim_bus.h"
#include "tq/win32/regular_file.h"

namespace {

// ParseOptions matches the option names by hand, so a change to the options there needs the same
// change in this text.
constexpr tq::cli::tool kTool{
    "regsend",
    "usage: regsend [--board vkr210|vkr610] [--settings FILE] [--dump FILE] [--read] <file.def>\n"
    "  Sends the definition file to a fresh simulated board and prints the board's journal.\n"};

// The strings point into argv and are not copied; a null settings or dump means the option was not
// given.
struct Options
{
    const VkrBoardVariant* variant = &kVkr210Variant;
    const char* settings = nullptr;
    const char* dump = nullptr;
    bool read = false;
    const char* definition = nullptr;
};

// Messages go to standard error; questions are answered No, as nobody is
// there to answer them.
class PrintingObserver final : public reg::IRegisterTranslator::IObserver
{
public:
    void OnProgress(std::uint64_t, std::uint64_t) override {}
    void OnWritten(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    std::int32_t OnMessage(std::int32_t kind, const char* text, std::uint32_t style) override
    {
        std::fprintf(stderr, "message %d (style %#x): %s\n", kind, style, text);
        // 7 is IDNO, the Win32 message box result for No.
        return 7;
    }
};

// Returns false on a command line the tool can't use, and main then prints the usage. An option
// that lacks its value fails its own test and falls through to the "--" test, so "a.def --dump" is
// rejected. The word after a value option is taken as it is: "--dump --read a.def" dumps to a file
// called "--read". A repeated option keeps its last value, but a second definition file is an
// error.
bool ParseOptions(int argc, char** argv, Options& options)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const bool hasValue = i + 1 < argc;
        if (argument == "--board" && hasValue) {
            const std::string board = argv[++i];
            if (board == "vkr210") {
                options.variant = &kVkr210Variant;
            } else if (board == "vkr610") {
                options.variant = &kVkr610Variant;
            } else {
                return false;
            }
        } else if (argument == "--settings" && hasValue) {
            options.settings = argv[++i];
        } else if (argument == "--dump" && hasValue) {
            options.dump = argv[++i];
        } else if (argument == "--read") {
            options.read = true;
        } else if (argument.rfind("--", 0) == 0 || options.definition != nullptr) {
            return false;
        } else {
            options.definition = argv[i];
        }
    }
    return options.definition != nullptr;
}

void PrintJournal(std::uint64_t after)
{
    // Each entry is a copy, so clearing its device changes the printed text and not the journal.
    for (auto entry : tq::usb::sim_bus::instance().journal().entries_after(after)) {
        entry.device.clear();
        std::printf("%s\n", tq::usb::to_text(entry).c_str());
    }
}

void PrintValues(reg::IRegisterItemList& list)
{
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        const reg::IRegisterItem* item = list.GetAt(i);
        if (item->IsRegister()) std::printf("%s %u\n", item->GetName(false).GetString(), item->GetValue2());
    }
}

// Returns the exit code: 0 when every requested step succeeded, else 1. Failed settings or a dump
// that can't be created return at once, while a failed load, send or read goes on to the journal.
int Run(const Options& options)
{
    reg::testing::PluggedSimBoard plugged = reg::testing::PlugSimBoard(*options.variant);
    // Taken after the board is plugged in, so the printout leaves out what the journal recorded up
    // to then.
    const std::uint64_t mark = tq::usb::sim_bus::instance().journal().last_sequence();
    CRegisterTranslator holder(plugged.access.get(), *options.variant);
    // Two classes share this name: the global one holds the transport and the adjuster, and the
    // one in reg is built on them.
    holder.m_translator = new reg::CRegisterTranslator(holder.m_transport, holder.m_adjuster);
    reg::CRegisterTranslator& translator = *holder.m_translator;
    PrintingObserver observer;
    translator.SetObserver(&observer);
    if (options.settings != nullptr && !translator.LoadConfig(options.settings)) {
        std::fprintf(stderr, "regsend: cannot read the settings file %s\n", options.settings);
        return 1;
    }
    // A failure is only remembered here: the dump, send and read below are skipped, and the
    // journal heading is still printed.
    bool ok = translator.LoadDefinition(options.definition, reg::kDefinitionTable, 0);
    // Opened once every input is read.
    const bool dumping = ok && options.dump != nullptr;
    if (dumping && !holder.m_transport->OpenDumpFile(options.dump, 1)) {
        std::fprintf(stderr, "regsend: cannot create the dump file %s: %s\n", options.dump, std::strerror(errno));
        return 1;
    }
    ok = ok && translator.SendDefinition(0);
    // Reads only after a successful send; a failed read also suppresses the value list below.
    if (ok && options.read) ok = translator.ReadDefinition(0);
    if (dumping) {
        const bool dumped = !holder.m_transport->DumpWriteFailed();
        // CloseDumpFile stands first so that it runs even after a failed write; with the operands
        // swapped, && would skip the close.
        if (!(holder.m_transport->CloseDumpFile() && dumped)) {
            std::fprintf(stderr, "regsend: could not write the dump file %s\n", options.dump);
            ok = false;
        }
    }
    std::puts("journal:");
    PrintJournal(mark);
    if (ok && options.read) {
        std::puts("read:");
        PrintValues(*translator.GetDefinition(0, 0));
    }
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // Comes before ParseOptions, which would reject a command line without a definition file.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    Options options;
    if (!ParseOptions(argc, argv, options)) {
        return tq::cli::usage_error(kTool);
    }
    // A dump opened under the name of a file the run reads would destroy it.
    const std::pair<const char*, const char*> inputs[] = {{options.definition, "definition file"},
                                                          {options.settings, "settings file"}};
    for (const auto& [input, what] : inputs) {
        // The input is null when no settings file was given.
        if (options.dump != nullptr && input != nullptr && tq::win32::is_same_file(options.dump, input)) {
            return tq::cli::usage_error(kTool, std::string("the dump file ") + options.dump + " is the " + what);
        }
    }
    return tq::cli::finish_standard_output(kTool, Run(options));
}
