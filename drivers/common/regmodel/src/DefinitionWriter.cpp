#include <algorithm>
#include <new>
#include <string>
#include <string_view>

#include "regmodel/DefinitionCoding.h"
#include "regmodel/DefinitionFile.h"
#include "regmodel/DefinitionText.h"
#include "regmodel/FieldNumber.h"
#include "regmodel/FileLines.h"
#include "regmodel/RegisterItemRules.h"
#include "regmodel/ResourceText.h"
#include "tq/win32/path_text.h"
#include "tq/win32/regular_file.h"
#include "winlayer/CStdioFile.h"
#include "winlayer/ModuleStrings.h"

namespace reg {

namespace {

constexpr std::size_t kNameWidth = 32;
constexpr std::size_t kValueWidth = 10;
constexpr std::size_t kAddressWidth = 51;
constexpr std::size_t kTextIndent = 95;
constexpr std::uint32_t kNoAddressHigh = 0xFFFFFFFFu;  // above every HIADDRESS value

// As "%-*s" and "%*s" would pad, without stopping at a zero byte.
std::string PadRight(std::string_view text, std::size_t width)
{
    std::string out(text);
    if (out.size() < width) out.append(width - out.size(), ' ');
    return out;
}

std::string PadLeft(std::string_view text, std::size_t width)
{
    return text.size() < width ? std::string(width - text.size(), ' ') + std::string(text) : std::string(text);
}

bool IsHidden(const IRegisterItem& item)
{
    return !item.TestAttribute(kVisible);
}

bool StartsWithHeader(const CRegisterItemList& list)
{
    return list.GetCount() > 0 && list.Item(0).GetKind() == kCommentLine &&
           "//" + list.Item(0).GetComment(true).str() == kEncodedHeader;
}

// WASTEFRAMES and bracketed lines keep their text, which only the source
// text still holds.
std::string KeptLine(const CRegisterItem& item)
{
    std::string line = item.GetSourceText().str();
    if (item.GetKind() == kCommentLine) line += " //" + item.GetComment(true).str();
    return line;
}

std::string ItemLine(const CRegisterItem& item, const CString& addressHighText)
{
    const std::string comment = item.GetComment(true).str();
    switch (item.GetKind()) {
        case kOtherLine:
            return item.GetSourceText().IsEmpty() ? item.GetName(true).str() : KeptLine(item);
        case kRegisterLine:
        case kVoltageRegisterLine:
            return PadRight(item.GetName(true).view(), kNameWidth) + " " +
                   PadLeft(FormatValueText(item).view(), kValueWidth) + " " +
                   PadRight(FormatAddressText(item, addressHighText).view(), kAddressWidth) + " //" + comment;
        case kAddressHighLine:
        case kWaitLine:
            return item.GetName(true).str() + " //" + comment;
        case kCommentLine:
            if (!item.GetSourceText().IsEmpty()) return KeptLine(item);
            // "//." would come back as a bit-field text of the line before; a
            // tab in front keeps it a comment line, as it was read.
            return (comment.starts_with(".") ? "\t//" : "//") + comment;
        default:
            return {};
    }
}

// The line as a message shows it: a zero byte as "\0", a line break's CR
// and LF as "\r" and "\n", without the blanks that pad it.
std::string ShownLine(std::string_view line)
{
    std::string shown;
    for (const char byte : line) {
        switch (byte) {
            case '\0':
                shown += "\\0";
                break;
            case '\r':
                shown += "\\r";
                break;
            case '\n':
                shown += "\\n";
                break;
            default:
                shown += byte;
        }
    }
    return std::string(TrimBlanks(shown));
}

class DefinitionWriter
{
public:
    DefinitionWriter(std::string& text, bool encoded) : m_text(text), m_encoded(encoded) {}

    // Lines end in CR LF, as the text mode of the file gives them. The
    // reader ends a decoded line at its first zero byte, so an encoded line
    // that holds one would not read back as written; nor would a plain line
    // that holds a line break (a decoded text may), read as two lines.
    void Put(std::string line)
    {
        ++m_lineNumber;
        if (m_unreadable.empty()) m_unreadable = WhyUnreadable(line);
        line += '\n';
        AppendTextModeBytes(m_text, TransformOutputLine(CString(std::move(line)), m_encoded).view());
    }

    void PutItem(const CRegisterItem& item)
    {
        const CString name = item.GetName(true);
        if (item.GetKind() == kAddressHighLine && StartsWithNoCase(name.view(), kAddressHighKeyword)) {
            m_addressHighText = CString(std::string(TrimBlanks(name.view().substr(kAddressHighKeyword.size()))));
        }
        if (item.GetKind() > kCommentLine) return;
        Put(ItemLine(item, m_addressHighText));
        for (std::size_t i = 0; i < item.GetTextCount(true); ++i) {
            Put(std::string(kTextIndent, ' ') + " //." + item.GetText(true, i).str());
        }
    }

    // Why a line written so far would not read back as written, or nothing.
    const std::string& Unreadable() const { return m_unreadable; }

private:
    std::string WhyUnreadable(const std::string& line) const
    {
        const char* what = nullptr;
        if (m_encoded && line.find('\0') != std::string::npos) {
            what = "a zero byte, which ends an encoded line";
        } else if (!m_encoded && line.find('\n') != std::string::npos) {
            what = "a line break, which ends a line";
        }
        if (what == nullptr) return {};
        return "line " + std::to_string(m_lineNumber) + " would hold " + what + " when it is read:\n" + ShownLine(line);
    }

    std::string& m_text;
    bool m_encoded;
    CString m_addressHighText;
    std::size_t m_lineNumber = 0;
    std::string m_unreadable;
};

// The whole file, which replaces the old one at once, so a failed save keeps
// it; `unreadable` says why a line of it would not read back as written, or
// is left empty.
std::string FileText(const CRegisterItemList& list, std::string& unreadable)
{
    bool encoded = false;
    for (std::size_t i = 0; i < list.GetCount(); ++i) encoded = encoded || IsHidden(list.Item(i));
    std::string text;
    DefinitionWriter writer(text, encoded);
    if (encoded && !StartsWithHeader(list)) writer.Put(kEncodedHeader);
    for (std::size_t i = 0; i < list.GetCount(); ++i) writer.PutItem(list.Item(i));
    unreadable = writer.Unreadable();
    return text;
}

// Why the reader would refuse the text, or nothing: a file beyond its bounds
// would be saved and then never read again.
std::string BeyondTheReader(const std::string& text)
{
    if (text.size() > CFileLines::kMaxFileBytes) {
        return "it would be " + std::to_string(text.size()) + " bytes; a definition file of more than " +
               std::to_string(CFileLines::kMaxFileBytes >> 20) + " MiB cannot be read.";
    }
    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    if (lines > CFileLines::kMaxLines) {
        return "it would have " + std::to_string(lines) + " lines; a definition file of more than " +
               std::to_string(CFileLines::kMaxLines) + " lines cannot be read.";
    }
    return {};
}

void ReportWriteFailure(ITranslatorObserver* sink, const CString& text)
{
    if (sink != nullptr) sink->OnMessage(kWriteErrorKind, text, kWriteErrorStyle);
}

}  // namespace

CString FormatAddressText(const IRegisterItem& item, const CString& addressHighText)
{
    // Only an address in the range the reader rebuilds from the HIADDRESS
    // value may lose its upper four digits.
    const std::uint32_t addressHigh = addressHighText.IsEmpty()
                                          ? kNoAddressHigh
                                          : ReadFieldNumber(addressHighText.view(), 16).value_or(kNoAddressHigh);
    std::string text;
    for (std::size_t i = 0; i < item.GetAddressCount(); ++i) {
        const IRegisterAddress& portion = *item.GetAddress(i);
        CString one;
        one.Format("%08X %u %u", portion.GetAddress(), portion.GetBitPosition(), portion.GetBitLength());
        if (addressHigh <= 0xFFFF && (portion.GetAddress() & 0xFFFF0000u) == (addressHigh << 16)) {
            one = one.Mid(4);
        } else if (!addressHighText.IsEmpty() && one.str().starts_with("00")) {
            one = one.Mid(2);
        }
        if (!text.empty()) text += ' ';
        text += one.str();
    }
    return CString(std::move(text));
}

CString TransformOutputLine(const CString& line, bool encoded)
{
    if (!encoded) return line;
    std::string body = line.str();
    std::string ending;
    if (!body.empty() && body.back() == '\n') {
        body.pop_back();
        ending = "\n";
        if (!body.empty() && body.back() == '\r') {
            body.pop_back();
            ending = "\r\n";
        }
    }
    CString coded(std::move(body));
    EncodeLine(coded);
    return coded + ending.c_str();
}

bool WriteDefinitionFile(const char* path, const CRegisterItemList& list, ITranslatorObserver* sink)
{
    const char* const name = path != nullptr ? path : "";
    tq::win32::file_save saved = tq::win32::file_save::write_failed;
    std::string refusal;
    try {
        const std::string text = FileText(list, refusal);
        // A text the reader would refuse, or read otherwise, fails the save
        // as a failed write does, with the reason.
        if (refusal.empty()) refusal = BeyondTheReader(text);
        if (refusal.empty()) saved = tq::win32::replace_file(tq::win32::native_path(name), text);
    } catch (const std::bad_alloc&) {
        // Memory that runs out while the text is made fails the save as a
        // failed write does: the text is given back first, the old file kept.
    }
    switch (saved) {
        case tq::win32::file_save::saved:
            return true;
        case tq::win32::file_save::write_failed:
            ReportWriteFailure(sink, CString(std::string(name) + "\nFile could not be written" +
                                             (refusal.empty() ? "." : ": " + refusal)));
            return false;
        default:
            ReportWriteFailure(sink, FormatResourceText(winlayer::kFileNotOpened, name));
            return false;
    }
}

}  // namespace reg
