#pragma once

#include <cstdarg>
#include <string>
#include <string_view>

// The window layer's byte text (the system's ANSI code page). A null C
// string always counts as the empty text.
class CString
{
public:
    CString() = default;
    CString(const char* text);  // NOLINT: implicit, as the panel code expects
    explicit CString(std::string text) : m_text(std::move(text)) {}
    // The text formatted as Format does (at least one argument after the
    // format, so that a plain text keeps the constructor above).
    template <class First, class... Rest>
    CString(const char* format, First first, Rest... rest)
    {
        Format(format, first, rest...);
    }

    // Replace the text by the printf-style result when it has at most
    // kMaxFormatted characters; a longer result leaves the text unchanged.
    void Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

    // Positions beyond the end and negative counts give an empty text; a
    // negative first position counts as 0.
    CString Left(int count) const;
    CString Mid(int first) const;
    CString Mid(int first, int count) const;
    // The last character as a text of one character; empty for an empty text.
    CString Right() const;

    void MakeLower();
    void MakeReverse();
    // Replaces the first occurrence left in the text until none is left and
    // gives the number of replacements; a null or empty `oldText` changes
    // nothing.
    int Replace(const char* oldText, const char* newText);
    void Trim(const char* chars);
    void TrimRight();
    void TrimRight(const char* chars);
    // Keeps the text from the first "//" on.
    void FromComment();

    int GetLength() const { return static_cast<int>(m_text.size()); }
    bool IsEmpty() const { return m_text.empty(); }
    void Empty() { m_text.clear(); }
    const char* GetString() const { return m_text.c_str(); }
    operator const char*() const { return m_text.c_str(); }  // NOLINT: as the panel code expects
    const std::string& str() const { return m_text; }
    std::string_view view() const { return m_text; }

    CString& operator+=(const CString& other);
    CString& operator+=(const char* text);
    CString& operator+=(char c);

    static constexpr int kMaxFormatted = 1023;

private:
    std::string m_text;
};

CString operator+(const CString& left, const CString& right);
CString operator+(const CString& left, const char* right);
CString operator+(const char* left, const CString& right);
bool operator==(const CString& left, const CString& right);
bool operator==(const CString& left, const char* right);
