// The input becomes a .def file (or, by its first byte, a folder, a FIFO, a
// link to its folder or a link to itself of that name: tq/fuzzed_path.h). When it reads, every item's list-control
// cells are built, the list is written and read again, and the second read
// must succeed with the same items (values compared on the bits sent).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "regmodel/DefinitionCoding.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/RegisterListCtrl.h"
#include "regmodel/VoltageItem.h"
#include "tq/fuzzed_path.h"
#include "tq/temp_folder.h"

namespace {

// Names the broken promise before stopping.
#define Check(condition) \
    ((condition) ? static_cast<void>(0) : (std::fprintf(stderr, "broken: %s\n", #condition), std::abort()))

// A text at the end of a written line loses a final CR when read again (the
// text-file line rules take "\r\n" as the line end), and the blanks before
// it with the line's trim.
std::string LineEndText(const CString& text)
{
    std::string value = text.str();
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
}

std::uint32_t SentBits(const reg::IRegisterItem& item)
{
    const std::uint32_t bits = reg::TotalBitLength(item);
    return bits >= 32 ? item.GetValue() : item.GetValue() & ((std::uint32_t{1} << bits) - 1);
}

void CheckSameVoltage(const reg::IVoltageItem* first, const reg::IVoltageItem* second)
{
    Check((first == nullptr) == (second == nullptr));
    if (first == nullptr) return;
    Check(first->GetName() == second->GetName() && first->GetLabel() == second->GetLabel());
    Check(first->GetChannelIndex() == second->GetChannelIndex());
}

void CheckSameItem(const reg::CRegisterItem& first, const reg::CRegisterItem& second)
{
    Check(first.GetKind() == second.GetKind());
    // A value text names one of h, s and u: with h, the s or u of a text
    // such as "1s2h" shows nowhere and is not written.
    const bool hexadecimal = first.TestAttribute(reg::kHexadecimal);
    for (std::size_t bit = 0; bit < reg::kAttributeCount; ++bit) {
        if (hexadecimal && (bit == reg::kSigned || bit == reg::kUnsigned)) continue;
        Check(first.TestAttribute(bit) == second.TestAttribute(bit));
    }
    Check(LineEndText(first.GetName(true)) == LineEndText(second.GetName(true)));
    Check(LineEndText(first.GetComment(true)) == LineEndText(second.GetComment(true)));
    Check(SentBits(first) == SentBits(second));
    Check(first.GetAddressCount() == second.GetAddressCount());
    for (std::size_t i = 0; i < first.GetAddressCount(); ++i) {
        const reg::IRegisterAddress& a = *first.GetAddress(i);
        const reg::IRegisterAddress& b = *second.GetAddress(i);
        Check(a.GetAddress() == b.GetAddress() && a.GetBitPosition() == b.GetBitPosition() &&
              a.GetBitLength() == b.GetBitLength());
    }
    Check(first.GetTextCount(true) == second.GetTextCount(true));
    for (std::size_t i = 0; i < first.GetTextCount(true); ++i) {
        Check(LineEndText(first.GetText(true, i)) == LineEndText(second.GetText(true, i)));
    }
    // The label field of a voltage comment may be that very CR.
    if (!first.GetComment(true).str().ends_with('\r')) {
        CheckSameVoltage(first.GetVoltageItem(), second.GetVoltageItem());
    }
}

bool StartsWithHeader(const reg::CRegisterItemList& list)
{
    return list.GetCount() > 0 && list.Item(0).GetKind() == reg::kCommentLine &&
           "//" + list.Item(0).GetComment(true).str() == reg::kEncodedHeader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const tq::testing::temp_folder folder("fuzz_def_file");
    const auto path = folder / "input file.def";
    tq::testing::place(path, tq::testing::asked_kind(input, true), input);

    reg::CRegisterItemList first;
    if (!reg::ReadDefinitionFile(0x20, path.c_str(), first, nullptr)) {
        Check(first.IsEmpty());
        return 0;
    }
    CRegisterListCtrl table(nullptr);
    bool hidden = false;
    for (std::size_t i = 0; i < first.GetCount(); ++i) {
        table.m_rows.push_back(first.GetAt(i));
        hidden = hidden || !first.Item(i).TestAttribute(reg::kVisible);
    }
    for (int row = 0; row < static_cast<int>(table.m_rows.size()); ++row) {
        for (int column = 0; column < 4; ++column) table.GetItemText(row, column);
    }

    const auto written = folder / "written.def";
    Check(reg::WriteDefinitionFile(written.c_str(), first, nullptr));
    reg::CRegisterItemList second;
    Check(reg::ReadDefinitionFile(0x20, written.c_str(), second, nullptr));
    // An encoded list that does not start with the header gets it written first.
    const std::size_t added = hidden && !StartsWithHeader(first) ? 1 : 0;
    Check(second.GetCount() == first.GetCount() + added);
    for (std::size_t i = 0; i < first.GetCount(); ++i) CheckSameItem(first.Item(i), second.Item(i + added));
    return 0;
}
