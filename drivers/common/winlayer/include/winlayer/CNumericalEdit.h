#pragma once

#include <cstdint>
#include <limits>
#include <memory>

#include "winlayer/CEdit.h"
#include "winlayer/CString.h"

// A text field for one number within bounds, shown through a printf-style
// format built from its parts. Reading and writing the number need a screen
// window: here reading gives 0 clamped into the bounds and writing changes
// nothing. Keyboard, paste and step handling act only on window messages.
class CNumericalEdit : public CEdit
{
public:
    class CImpl;

    CNumericalEdit();

    // Each setter rebuilds the format text. Digits -1 means none.
    void SetFormat(int digits, int decimals, bool hexadecimal, bool upperCase);
    void SetDigits(int digits);
    void SetDecimals(int decimals);
    void SetHexadecimal(bool hexadecimal);
    void SetUpperCase(bool upperCase);
    const CString& GetFormat() const;

    void SetBounds(double lower, double upper);
    double GetLowerBound() const;
    double GetUpperBound() const;

    double GetValue() const;
    void SetValue(double value);

    // Set once the edit and its state are made.
    bool IsInitialised() const { return m_initialised != 0; }

private:
    std::shared_ptr<CImpl> m_impl;
    std::uint8_t m_initialised;
};

// The state behind a numerical edit.
class CNumericalEdit::CImpl
{
public:
    explicit CImpl(CNumericalEdit& owner) : m_owner(owner) { RebuildFormat(); }

    // "%", then "0" and the digits when digits > 0, then "." and the decimals
    // when decimals > 0, then the type: f with decimals, else X or x when
    // hexadecimal, else d when the lower bound is below 0, else u.
    void RebuildFormat();

    CNumericalEdit& m_owner;
    double m_lower = std::numeric_limits<double>::min();  // the smallest positive normal double
    double m_upper = std::numeric_limits<double>::max();
    CString m_format;
    std::int32_t m_digits = -1;
    std::int32_t m_decimals = 0;
    std::uint8_t m_hexadecimal = 0;
    std::uint8_t m_upperCase = 1;
    CString m_pendingText;
};
