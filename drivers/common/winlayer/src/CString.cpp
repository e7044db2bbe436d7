/*
 * Wraps std::string with formatting, slicing, replacing and trimming in the style of the desktop
 * class library. Null text arguments pass through ViewOf and count as empty. Formatted text is
 * measured before it is written, and a failed format leaves the string as it was. Positions,
 * counts and case changes work on single bytes, not on multi-byte characters.
 */
#include "winlayer/CString.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

std::string_view ViewOf(const char* text)
{
    return text != nullptr ? std::string_view(text) : std::string_view();
}

// The formatted text, or false when it is longer than CString::kMaxFormatted.
bool FormatText(const char* format, va_list args, std::string& out)
{
    if (format == nullptr) return false;
    va_list measure;
    // vsnprintf uses up the argument list it is given, so measuring takes a copy and leaves args
    // for the real pass.
    va_copy(measure, args);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0 || length > CString::kMaxFormatted) return false;
    // The extra byte holds the terminator that vsnprintf writes: "abc" needs 4 bytes, and the
    // second resize cuts it back to 3.
    out.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(length));
    return true;
}

}  // namespace

CString::CString(const char* text) : m_text(ViewOf(text)) {}

void CString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    FormatV(format, args);
    va_end(args);
}

void CString::FormatV(const char* format, va_list args)
{
    std::string result;
    // The result is built apart from m_text, so an argument may point into the old text.
    if (FormatText(format, args, result)) m_text = std::move(result);
}

void CString::AppendFormat(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string result;
    if (FormatText(format, args, result)) m_text += result;
    va_end(args);
}

CString CString::Left(int count) const
{
    return Mid(0, count);
}

CString CString::Mid(int first) const
{
    return Mid(first, GetLength());
}

CString CString::Mid(int first, int count) const
{
    // A negative start counts as 0 and does not shorten the count: Mid(-2, 3) of "abcdef" gives
    // "abc". A count past the end is cut by substr.
    const std::size_t start = static_cast<std::size_t>(std::max(first, 0));
    if (count <= 0 || start >= m_text.size()) return CString();
    return CString(m_text.substr(start, static_cast<std::size_t>(count)));
}

CString CString::Right() const
{
    // Gives just the last character, or an empty text when there is none.
    return m_text.empty() ? CString() : CString(m_text.substr(m_text.size() - 1));
}

void CString::MakeLower()
{
    // tolower is defined only for unsigned char values and EOF, so a char that may be negative has
    // to be cast first.
    for (char& c : m_text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

void CString::MakeReverse()
{
    std::reverse(m_text.begin(), m_text.end());
}

int CString::Replace(const char* oldText, const char* newText)
{
    const std::string_view from = ViewOf(oldText);
    const std::string_view to = ViewOf(newText);
    // An empty search text would match at every position.
    if (from.empty()) return 0;
    // Every replacement takes the first occurrence left in the text. Nothing
    // before the last one replaced can match except across its new text, so
    // the search resumes just before it; a new text that holds the old one
    // would match forever, so then the search goes on after it.
    const bool selfMatching = to.find(from) != std::string_view::npos;
    int count = 0;
    std::size_t pos = m_text.find(from);
    while (pos != std::string::npos) {
        m_text.replace(pos, from.size(), to);
        ++count;
        // Removing "ab" from "aabb" first matches at 1 and leaves "ab"; the search resumes at 0,
        // matches again and gives a count of 2. Replacing "a" with "aa" in "aba" resumes after
        // each new text instead, and ends as "aabaa", also with 2.
        const std::size_t resume = selfMatching ? pos + to.size() : (pos >= from.size() ? pos - from.size() + 1 : 0);
        pos = m_text.find(from, resume);
    }
    return count;
}

void CString::Trim(const char* chars)
{
    const std::string_view set = ViewOf(chars);
    // An empty set trims nothing, since every character lies outside it. npos means that the text
    // is empty or consists of set characters alone.
    const std::size_t first = m_text.find_first_not_of(set);
    if (first == std::string::npos) {
        m_text.clear();
        return;
    }
    m_text.erase(m_text.find_last_not_of(set) + 1);
    m_text.erase(0, first);
}

void CString::TrimRight()
{
    // Only blanks go; tabs and line ends stay.
    TrimRight(" ");
}

void CString::TrimRight(const char* chars)
{
    const std::size_t last = m_text.find_last_not_of(ViewOf(chars));
    // For "ab" followed by two blanks, last is 1 and everything from 2 on is erased. When no
    // character is to be kept, the whole text goes.
    m_text.erase(last == std::string::npos ? 0 : last + 1);
}

// Drops what stands before the first "//" and keeps the slashes: "x=1 // note" becomes "// note".
// A text without "//" stays whole.
void CString::FromComment()
{
    const std::size_t start = m_text.find("//");
    if (start != std::string::npos) m_text.erase(0, start);
}

CString& CString::operator+=(const CString& other)
{
    m_text += other.m_text;
    return *this;
}

CString& CString::operator+=(const char* text)
{
    m_text += ViewOf(text);
    return *this;
}

CString& CString::operator+=(char c)
{
    m_text += c;
    return *this;
}

CString operator+(const CString& left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const CString& left, const char* right)
{
    CString result(left);
    result += right;
    return result;
}

CString operator+(const char* left, const CString& right)
{
    CString result(left);
    result += right;
    return result;
}

bool operator==(const CString& left, const CString& right)
{
    return left.str() == right.str();
}

// A null pointer equals an empty text.
bool operator==(const CString& left, const char* right)
{
    return left.view() == ViewOf(right);
}
