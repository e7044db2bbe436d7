/*
 * Converts definition lines between plain text and their encoded form, one line at a time and in
 * place for whole files. A file counts as encoded when one of its lines equals the encoded header.
 */
#include "regmodel/DefinitionCoding.h"

#include <string>

#include "sextant_coder/Base64Decoder.h"
#include "sextant_coder/LineEncoder.h"

namespace reg {

CString DecodeLine(const CString& text)
{
    const std::string& line = text.str();
    // Every four symbols give at most three bytes.
    std::string bytes(line.size() / 4 * 3 + 3, '\0');
    Base64Decoder<const char*, char*> decoder(PadThenSymbol::kNoBytes);
    const char* end = decoder.Decode(line.data(), line.data() + line.size(), bytes.data(), true);
    bytes.resize(static_cast<std::size_t>(end - bytes.data()));
    // Bytes are stored inverted, so the search for the zero must come after this: a decoded 0xFF
    // becomes the zero that ends the text.
    for (char& byte : bytes) byte = static_cast<char>(~static_cast<unsigned char>(byte));
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string::npos) bytes.erase(zero);
    return CString(std::move(bytes));
}

bool EncodeLine(CString& text)
{
    text = CString(sextant_coder::EncodeLine(text.view()));
    return true;
}

bool IsEncodedFile(const std::vector<CString>& lines)
{
    // Encoding the header once lets the raw lines be compared without decoding them.
    CString header(kEncodedHeader);
    if (!EncodeLine(header)) return false;
    for (const CString& line : lines) {
        if (line == header) return true;
    }
    return false;
}

bool DecodeLines(std::vector<CString>& lines)
{
    for (CString& line : lines) line = DecodeLine(line);
    return true;
}

bool EncodeLines(std::vector<CString>& lines)
{
    for (CString& line : lines) EncodeLine(line);
    return true;
}

}  // namespace reg
