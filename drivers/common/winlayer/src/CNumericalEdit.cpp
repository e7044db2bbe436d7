/*
 * Keeps the number format and the bounds of an edit control and derives a printf format from them.
 * The state sits in CImpl; each format setter stores its part and calls RebuildFormat, so
 * GetFormat only hands out a finished string.
 */
#include "winlayer/CNumericalEdit.h"

#include <algorithm>

CNumericalEdit::CNumericalEdit() : m_impl(std::make_shared<CImpl>(*this)), m_initialised(1) {}

void CNumericalEdit::SetFormat(int digits, int decimals, bool hexadecimal, bool upperCase)
{
    m_impl->m_digits = digits;
    m_impl->m_decimals = decimals;
    m_impl->m_hexadecimal = hexadecimal ? 1 : 0;
    m_impl->m_upperCase = upperCase ? 1 : 0;
    m_impl->RebuildFormat();
}

void CNumericalEdit::SetDigits(int digits)
{
    m_impl->m_digits = digits;
    m_impl->RebuildFormat();
}

void CNumericalEdit::SetDecimals(int decimals)
{
    m_impl->m_decimals = decimals;
    m_impl->RebuildFormat();
}

void CNumericalEdit::SetHexadecimal(bool hexadecimal)
{
    m_impl->m_hexadecimal = hexadecimal ? 1 : 0;
    m_impl->RebuildFormat();
}

void CNumericalEdit::SetUpperCase(bool upperCase)
{
    m_impl->m_upperCase = upperCase ? 1 : 0;
    m_impl->RebuildFormat();
}

const CString& CNumericalEdit::GetFormat() const
{
    return m_impl->m_format;
}

// Set the bounds before the format: RebuildFormat reads the lower bound to choose between signed
// and unsigned, and this call does not rebuild.
void CNumericalEdit::SetBounds(double lower, double upper)
{
    m_impl->m_lower = lower;
    m_impl->m_upper = upper;
}

double CNumericalEdit::GetLowerBound() const
{
    return m_impl->m_lower;
}

double CNumericalEdit::GetUpperBound() const
{
    return m_impl->m_upper;
}

// The number would be read from the screen window; without one it is 0.
double CNumericalEdit::GetValue() const
{
    // Bounds of 10 to 20 turn the 0 into 10, and bounds of -20 to -10 turn it into -10.
    return std::min(std::max(0.0, m_impl->m_lower), m_impl->m_upper);
}

// The number would be formatted into the screen window; without one nothing
// changes.
void CNumericalEdit::SetValue(double) {}

void CNumericalEdit::CImpl::RebuildFormat()
{
    CString format("%");
    // The width covers the whole number, point and decimals included: 5 digits and 2 decimals give
    // "%05.2f", which prints 4.5 as "04.50".
    if (m_digits > 0) format.AppendFormat("0%d", m_digits);
    if (m_decimals > 0) format.AppendFormat(".%d", m_decimals);
    if (m_decimals > 0) {
        format += 'f';
    } else if (m_hexadecimal != 0) {
        format += m_upperCase != 0 ? 'X' : 'x';
    } else {
        format += m_lower < 0 ? 'd' : 'u';
    }
    m_format = format;
}
