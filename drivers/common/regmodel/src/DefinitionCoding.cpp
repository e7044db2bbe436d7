#include "regmodel/DefinitionCoding.h"

#include <iterator>
#include <string>

#include "sextant_coder/Base64Decoder.h"
#include "sextant_coder/LineEncoder.h"

namespace reg {

namespace {

CString DecodeLine(const std::string& line)
{
    std::string bytes;
    bytes.reserve(line.size() / 4 * 3 + 3);
    Base64Decoder<const char*, std::back_insert_iterator<std::string>> decoder(PadThenSymbol::kNoBytes);
    decoder.Decode(line.data(), line.data() + line.size(), std::back_inserter(bytes), true);
    for (char& byte : bytes) byte = static_cast<char>(~static_cast<unsigned char>(byte));
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.erase(zero);
    return CString(std::move(bytes));
}

}  // namespace

bool EncodeLine(CString& text)
{
    text = CString(sextant_coder::EncodeLine(text.view()));
    return true;
}

bool IsEncodedFile(const std::vector<CString>& lines)
{
    CString header(kEncodedHeader);
    if (!EncodeLine(header)) return false;
    for (const CString& line : lines) {
        if (line == header) return true;
    }
    return false;
}

bool DecodeLines(std::vector<CString>& lines)
{
    for (CString& line : lines) line = DecodeLine(line.str());
    return true;
}

bool EncodeLines(std::vector<CString>& lines)
{
    for (CString& line : lines) EncodeLine(line);
    return true;
}

}  // namespace reg
