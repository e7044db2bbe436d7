// deftool: inspect a register definition (.def) file, or hide or reveal its
// contents.
//   deftool dump <file>        one block per item
//   deftool encode <in> <out>  every item hidden (the encoded form)
//   deftool decode <in> <out>  every item visible (the plain form)
#include <cstdio>
#include <cstring>
#include <string>

#include "regmodel/DefinitionCoding.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/DefinitionText.h"
#include "regmodel/FileLines.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/RegisterListCtrl.h"
#include "regmodel/VoltageItem.h"
#include "tq/cli/tool.h"

namespace {

constexpr tq::cli::tool kTool{"deftool",
                              "usage: deftool dump <file>\n"
                              "       deftool encode <in> <out>\n"
                              "       deftool decode <in> <out>\n"};

// Messages of the reader and writer go to stderr.
class StderrSink final : public reg::ITranslatorObserver
{
public:
    void OnProgress(std::uint64_t, std::uint64_t) override {}
    void OnWritten(std::uint32_t, const std::uint8_t*, std::uint32_t) override {}
    std::int32_t OnMessage(std::int32_t, const char* text, std::uint32_t) override
    {
        // The text goes through "%s", so a percent sign in a message, say from a file path, is not
        // read as a format.
        std::fprintf(stderr, "%s\n", text);
        return 0;
    }
};

const char* KindName(std::uint32_t kind)
{
    static const char* const kNames[] = {"other", "register", "voltage register", "address-high", "wait", "comment"};
    // The table holds six names, so kinds 0 to 5 are looked up and 6 or above gives "unknown". The
    // order of the names must follow the numbering of the item kinds.
    return kind < std::size(kNames) ? kNames[kind] : "unknown";
}

// The file line of every item: continuation lines give none.
std::vector<std::size_t> ItemLineNumbers(const char* path)
{
    reg::CFileLines lines;
    bool encoded = false;
    std::vector<std::size_t> numbers;
    if (!lines.Load(path, encoded)) return numbers;
    for (std::size_t i = 0; i < lines.Lines().size(); ++i) {
        // Lines count from 1 here: an item on the first line, a continuation on the second and an
        // item on the third give 1 and 3.
        if (!reg::ContinuationText(lines.Lines()[i].view())) numbers.push_back(i + 1);
    }
    return numbers;
}

void DumpItem(const reg::CRegisterItem& item, std::size_t line)
{
    // The table takes a pointer to a row that may be changed, while the item is const, so a local
    // copy stands in. It is declared before the table and so outlives it.
    reg::CRegisterItem row = item;
    CRegisterListCtrl table(nullptr);
    table.m_rows.push_back(&row);
    std::printf("line %zu: %s (kind %u)\n", line, KindName(item.GetKind()), item.GetKind());
    std::printf("  attributes:");
    for (std::size_t bit = 0; bit < reg::kAttributeCount; ++bit) {
        if (item.TestAttribute(bit)) std::printf(" %zu", bit);
    }
    std::printf("\n  source text: %s\n", item.GetSourceText().GetString());
    std::printf("  raw name: %s\n", item.GetName(true).GetString());
    std::printf("  value: %u (0x%X)\n", item.GetValue(), item.GetValue());
    std::printf("  value text: %s\n", reg::FormatValueText(item).GetString());
    std::printf("  address text: %s\n", reg::FormatAddressText(item, CString()).GetString());
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) {
        const reg::IRegisterAddress& portion = *item.GetAddress(i);
        std::printf("  portion %zu: address 0x%08X, bit %u, width %u\n", i, portion.GetAddress(),
                    portion.GetBitPosition(), portion.GetBitLength());
    }
    std::printf("  comment: %s\n", item.GetComment(true).GetString());
    for (std::size_t i = 0; i < item.GetTextCount(true); ++i) {
        std::printf("  bit-field text: %s\n", item.GetText(true, i).GetString());
    }
    if (const reg::IVoltageItem* voltage = item.GetVoltageItem()) {
        std::printf("  voltage: %s, label %s, %g V to %g V, scale %g, offset %g, channel %u, now %g V\n",
                    voltage->GetName().GetString(), voltage->GetLabel().GetString(), voltage->GetMinimum(),
                    voltage->GetMaximum(), voltage->GetScale(), voltage->GetOffset(), voltage->GetChannelIndex(),
                    voltage->GetVoltage());
    }
    // The table holds this one row, so row 0 is the item and columns 0 to 3 are its cells in the
    // list.
    std::printf("  list: [%s] [%s] [%s] [%s]\n", table.GetItemText(0, 0).GetString(),
                table.GetItemText(0, 1).GetString(), table.GetItemText(0, 2).GetString(),
                table.GetItemText(0, 3).GetString());
}

bool Read(const char* path, reg::CRegisterItemList& list)
{
    StderrSink sink;
    return reg::ReadDefinitionFile(0, path, list, &sink);
}

int Dump(const char* path)
{
    reg::CRegisterItemList list;
    if (!Read(path, list)) return 1;
    const std::vector<std::size_t> lines = ItemLineNumbers(path);
    for (std::size_t i = 0; i < list.GetCount(); ++i) DumpItem(list.Item(i), i < lines.size() ? lines[i] : 0);
    return 0;
}

bool IsEncodedHeader(const reg::CRegisterItem& item)
{
    // The comment text is held without its slashes, so they are put back before it is compared
    // with the whole header line.
    return item.GetKind() == reg::kCommentLine && "//" + item.GetComment(true).str() == reg::kEncodedHeader;
}

// The input is read completely before the writer is called, and a failed read returns 1 without
// reaching the output. Decoding drops a leading encoded header, which would otherwise stay in the
// plain file as an ordinary comment.
int Rewrite(const char* in, const char* out, bool hidden)
{
    reg::CRegisterItemList list;
    if (!Read(in, list)) return 1;
    // The items change where they are: a copy would double what a large file
    // takes.
    if (!hidden && list.GetCount() > 0 && IsEncodedHeader(list.Item(0))) list.RemoveAt(0);
    // Only the kVisible attribute changes in this loop; the writer gets the list afterwards and
    // produces the file from it.
    for (std::size_t i = 0; i < list.GetCount(); ++i) {
        reg::IRegisterItem& item = *list.GetAt(i);
        if (hidden) {
            item.ResetAttribute(reg::kVisible);
        } else {
            item.SetAttribute(reg::kVisible);
        }
    }
    StderrSink sink;
    return reg::WriteDefinitionFile(out, list, &sink) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv)
{
    // This comes before the argument counts are tested, so a request for help or the version is
    // not answered as a usage error.
    if (const auto answered = tq::cli::answer_help_or_version(kTool, argc, argv)) {
        return *answered;
    }
    // Dump runs first, as an argument, and its exit code is handed on once the printing is done.
    // The other two commands write their result to a file and return their code directly.
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return tq::cli::finish_standard_output(kTool, Dump(argv[2]));
    if (argc == 4 && std::strcmp(argv[1], "encode") == 0) return Rewrite(argv[2], argv[3], true);
    if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Rewrite(argv[2], argv[3], false);
    // A known command with the wrong number of arguments also ends here: "deftool encode a" has
    // argc 3, which only dump accepts.
    return tq::cli::usage_error(kTool);
}
