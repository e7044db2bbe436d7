#pragma once

#include <cstdint>

namespace reg {

// One address portion: a bit field of one byte register.
class IRegisterAddress
{
public:
    virtual std::uint32_t GetAddress() const = 0;
    virtual std::uint8_t GetBitPosition() const = 0;
    virtual std::uint8_t GetBitLength() const = 0;
    virtual bool SetAddress(std::uint32_t address) = 0;
    virtual bool SetBitPosition(std::uint8_t position) = 0;
    virtual bool SetBitLength(std::uint8_t length) = 0;
    virtual ~IRegisterAddress() = default;
};

// Every setter stores its argument, even out of range, and then reports
// whether it is valid: positions 0..7, lengths 1..8.
class CRegisterAddress : public IRegisterAddress
{
public:
    CRegisterAddress() = default;
    CRegisterAddress(std::uint32_t address, std::uint8_t position, std::uint8_t length)
        : m_address(address), m_position(position), m_length(length)
    {
    }

    std::uint32_t GetAddress() const override { return m_address; }
    std::uint8_t GetBitPosition() const override { return m_position; }
    std::uint8_t GetBitLength() const override { return m_length; }
    bool SetAddress(std::uint32_t address) override;
    bool SetBitPosition(std::uint8_t position) override;
    bool SetBitLength(std::uint8_t length) override;

    // The three setters in this order, stopping at the first false.
    bool Set(std::uint32_t address, std::uint8_t position, std::uint8_t length);

private:
    std::uint32_t m_address = 0;
    std::uint8_t m_position = 0;
    std::uint8_t m_length = 0;
};

}  // namespace reg

// The older portion of the direct register commands: every position and
// length is accepted.
class CRegisterAddress : public reg::CRegisterAddress
{
public:
    using reg::CRegisterAddress::CRegisterAddress;
    bool SetBitPosition(std::uint8_t position) override;
    bool SetBitLength(std::uint8_t length) override;
};
