/*
 * Parses a register definition file into items. ReadDefinitionFile loads the lines and feeds them
 * in file order to one DefinitionReader, which splits each into definition and comment and picks
 * the line kind from the definition. Order matters: an address-high line affects the registers
 * after it, and a bit-field text joins the item before it. The first bad line ends the read and is
 * reported to the observer.
 */
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "regmodel/DefinitionFile.h"
#include "regmodel/DefinitionText.h"
#include "regmodel/FieldNumber.h"
#include "regmodel/FileLines.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/ResourceText.h"
#include "regmodel/VoltageItem.h"
#include "tq/win32/numbers.h"
#include "winlayer/ModuleStrings.h"

namespace reg {

namespace {

constexpr std::uint32_t kFirstNegativeWait = 0x80000000u;
constexpr std::size_t kMaxAddressDigits = 8;
constexpr std::uint32_t kMaxTotalBits = 32;

// Tabs and the double-byte space 0x81 0x40 become blanks.
std::string BlankSeparators(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the complete pair counts as a separator; a lone 0x81 is copied unchanged.
        if (text[i] == '\x81' && i + 1 < text.size() && text[i + 1] == '\x40') {
            out += ' ';
            ++i;
        } else {
            out += text[i] == '\t' ? ' ' : text[i];
        }
    }
    return out;
}

std::vector<std::string_view> SplitAtBlanks(std::string_view text)
{
    std::vector<std::string_view> fields;
    std::size_t pos = 0;
    // Skipping whole runs of blanks means no field is ever empty. The fields are views into the
    // text, which must outlive them.
    while ((pos = text.find_first_not_of(' ', pos)) != std::string_view::npos) {
        const std::size_t end = std::min(text.find(' ', pos), text.size());
        fields.push_back(text.substr(pos, end - pos));
        pos = end;
    }
    return fields;
}

// Turns the lines of one file into items; stops at the first format error.
class DefinitionReader
{
public:
    DefinitionReader(std::uint32_t slaveAddress, bool encoded) : m_slaveAddress(slaveAddress), m_encoded(encoded) {}

    bool ReadLine(std::string_view line);
    std::vector<CRegisterItem>& Items() { return m_items; }

private:
    bool ReadDefinitionPart(std::string_view definition, const std::string& comment, CRegisterItem& item);
    bool ReadRegisterLine(std::string_view definition, const std::string& comment, CRegisterItem& item) const;

    std::uint32_t m_slaveAddress;
    bool m_encoded;
    // Already shifted into the upper 16 bits; holds until the next address-high line replaces it.
    std::uint32_t m_addressHigh = 0;
    std::vector<CRegisterItem> m_items;
};

bool DefinitionReader::ReadLine(std::string_view line)
{
    // Tested before the comment split, which would otherwise take "//." for an ordinary comment
    // line.
    if (const auto continuation = ContinuationText(line)) {
        // A bit-field text of the preceding item; none at the very top.
        if (!m_items.empty()) m_items.back().AddText(CString(std::string(*continuation)));
        return true;
    }
    const std::string_view text = TrimBlanks(line);
    CRegisterItem item;
    // Registers of an encoded file lack this flag and so count as hidden.
    if (!m_encoded) item.SetAttribute(kVisible);
    const std::size_t slashes = text.find("//");
    std::string comment;
    if (slashes != std::string_view::npos) {
        comment = TrimBlanks(text.substr(slashes + 2));
        // Provisional: a register, wait or address-high definition before the slashes replaces
        // kind and name later, but the comment stays.
        item.SetKind(kCommentLine);
        item.SetName("//");
        item.SetComment(CString(comment));
    }
    // Without slashes the whole line is the definition. Separators are replaced here only, so the
    // comment keeps its tabs. The string copies the trimmed view before the temporary behind it is
    // gone.
    const std::string definition(TrimBlanks(BlankSeparators(text.substr(0, slashes))));
    item.SetSourceText(CString(definition));
    if (!ReadDefinitionPart(definition, comment, item)) return false;
    item.SetSlaveAddress(m_slaveAddress);
    m_items.push_back(std::move(item));
    return true;
}

bool DefinitionReader::ReadDefinitionPart(std::string_view definition, const std::string& comment, CRegisterItem& item)
{
    if (definition.empty()) return true;
    if (StartsWithNoCase(definition, kAddressHighKeyword)) {
        const auto value = ReadFieldNumber(TrimBlanks(definition.substr(kAddressHighKeyword.size())), 16);
        if (!value || *value > 0xFFFF) return false;
        // A value of 1234 is kept as 0x12340000.
        m_addressHigh = *value << 16;
        item.SetKind(kAddressHighLine);
        item.SetName(CString(std::string(definition)));
        // The portion carries just the address; its length of 0 passes because this overload does
        // not validate.
        item.AddAddress(CRegisterAddress(m_addressHigh, 0, 0));
        return true;
    }
    if (StartsWithNoCase(definition, "#WAIT:")) {
        const std::string argument(TrimBlanks(definition.substr(6)));
        const std::uint32_t wait = tq::win32::strtoul32(argument.c_str(), nullptr, 10);
        // A negative text wraps in the unsigned conversion, "-1" to 0xFFFFFFFF, and is refused
        // here.
        if (wait >= kFirstNegativeWait) return false;
        item.SetKind(kWaitLine);
        item.SetName(CString(std::string(definition)));
        item.SetValue(wait);
        return true;
    }
    // Kept for their text only.
    if (StartsWithNoCase(definition, "WASTEFRAMES") || (definition.front() == '[' && definition.back() == ']')) {
        // The kind stays as ReadLine left it: a comment line if there were slashes, otherwise an
        // other line.
        return true;
    }
    return ReadRegisterLine(definition, comment, item);
}

bool DefinitionReader::ReadRegisterLine(std::string_view definition, const std::string& comment,
                                        CRegisterItem& item) const
{
    const std::vector<std::string_view> fields = SplitAtBlanks(definition);
    // Name and value, then one or more triples of address, position and width: 5, 8 or 11 fields
    // pass, 6 or 7 do not.
    if (fields.size() < 5 || (fields.size() - 2) % 3 != 0) return false;
    // One "#" marks a voltage register; "##" leaves an ordinary one.
    const bool voltage = comment.starts_with("#") && !comment.starts_with("##");
    item.SetKind(voltage ? kVoltageRegisterLine : kRegisterLine);
    item.SetName(CString(std::string(fields[0])));
    for (std::size_t i = 2; i < fields.size(); i += 3) {
        const std::string_view addressText = fields[i];
        const auto address = ReadFieldNumber(addressText, 16);
        const auto position = ReadFieldNumber(fields[i + 1], 10);
        const auto width = ReadFieldNumber(fields[i + 2], 10);
        // The conversion saturates, so an overlong address would pass as 0xFFFFFFFF without the
        // length check. A "0x" prefix counts towards the eight characters.
        if (!address || addressText.size() > kMaxAddressDigits || !position || *position > 7 || !width || *width < 1 ||
            *width > 8) {
            return false;
        }
        // With 0x12340000 in force, "56" gives the mask 0xFFFFFF00 and the address 0x12340056.
        // Texts of five or more characters are taken as they stand.
        std::uint32_t full = *address;
        // Short addresses take their upper bits from the address-high line.
        if (addressText.size() <= 4) full |= m_addressHigh & (0xFFFFFFFFu << (4 * addressText.size()));
        item.AddAddress(
            CRegisterAddress(full, static_cast<std::uint8_t>(*position), static_cast<std::uint8_t>(*width)));
    }
    // The value has 32 bits: four portions of 8 still fit, a fifth fails the line.
    if (TotalBitLength(item) > kMaxTotalBits) return false;
    // After the fields: a negative signed value is read in their bit count.
    if (!ParseValueText(item, std::string(fields[1]).c_str())) return false;
    // Comes last because the voltage item needs the address portions. A "#" comment that does not
    // parse is therefore a format error for the whole file.
    return !voltage || CreateVoltageItem(item);
}

void Report(ITranslatorObserver* sink, const CString& text)
{
    if (sink != nullptr) sink->OnMessage(kReadErrorKind, text, kReadErrorStyle);
}

}  // namespace

bool ReadDefinitionFile(std::uint32_t slaveAddress, const char* path, CRegisterItemList& list,
                        ITranslatorObserver* sink)
{
    // Cleared first and filled only after the last line was read, so a failed load leaves the list
    // empty.
    list.Clear();
    CFileLines lines;
    bool encoded = false;
    if (!lines.Load(path, encoded)) {
        Report(sink, FormatResourceText(winlayer::kFileNotOpened, path != nullptr ? path : ""));
        return false;
    }
    std::optional<std::size_t> badLine;
    try {
        DefinitionReader reader(slaveAddress, encoded);
        for (std::size_t i = 0; i < lines.Lines().size() && !badLine; ++i) {
            if (!reader.ReadLine(lines.Lines()[i].view())) badLine = i;
        }
        if (!badLine) {
            for (CRegisterItem& item : reader.Items()) list.Append(std::move(item));
        }
    } catch (const std::bad_alloc&) {
        // Memory that runs out while the items are made fails the load as it
        // does while the lines are read; what was made is given back first.
        list.Clear();
        lines.Clear();
        Report(sink, FormatResourceText(winlayer::kFileNotOpened, path));
        return false;
    }
    if (badLine) {
        // Counts lines from 1 and quotes the line as read, so an encoded file's message shows the
        // encoded text.
        Report(sink, FormatResourceText(winlayer::kFormatError, static_cast<int>(*badLine + 1),
                                        lines.LinesAsRead()[*badLine].GetString()));
        return false;
    }
    return true;
}

}  // namespace reg
