#pragma once

#include <atomic>
#include <cstdint>

class CBoardModuleIF;

// Answers which features the board kind supports; every question first asks
// the owner for its kind and keeps it.
class BoardCapability
{
public:
    explicit BoardCapability(CBoardModuleIF* owner) : m_owner(owner) {}

    bool IsSupported(std::uint32_t feature);
    // Asks the owner for its kind, keeps it and returns it.
    std::uint32_t Refresh();
    std::uint32_t LastBoardType() const { return m_boardType; }

private:
    CBoardModuleIF* m_owner;
    std::atomic<std::uint32_t> m_boardType{0};
};
