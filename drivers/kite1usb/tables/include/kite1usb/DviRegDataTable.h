#pragma once

#include <array>
#include <cstdint>
#include <map>

class CBoardModuleIF;

// The host-side image of the board's DVI output registers, one image per
// channel, sent to the board one register at a time or as a whole.
class CDviRegDataTableIF
{
public:
    virtual ~CDviRegDataTableIF() = default;
    virtual bool InitRegisterTable() = 0;
    virtual bool ReadRegister16(std::uint16_t address, std::uint16_t* value) = 0;
    virtual bool ReadRegister8(std::uint16_t address, std::uint8_t* value) = 0;
    virtual bool ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                              std::uint16_t* value) = 0;
    virtual bool WriteRegister16(std::uint16_t address, std::uint16_t value) = 0;
    virtual bool WriteRegister8(std::uint16_t address, std::uint8_t value) = 0;
    virtual bool WriteRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                               std::uint16_t value) = 0;
    virtual bool SendRegister16(std::uint16_t address, std::uint16_t value) = 0;
    virtual bool SendRegister8(std::uint16_t address, std::uint8_t value) = 0;
    virtual bool SendRegisterBits(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                                  std::uint16_t value) = 0;
    virtual bool DviSendAll() = 0;
};

// A 16-bit register occupies two consecutive addresses, low byte first.
// Reads use the image of the channel in use; writes go to every image the
// channel selection covers (all of them for a broadcast). The Send
// operations stop at the first record the board refuses.
class CDviRegDataTable : public CDviRegDataTableIF
{
public:
    using Page = std::array<std::uint8_t, 256>;

    CDviRegDataTable(CBoardModuleIF* board, std::uint32_t channelCount);

    bool InitRegisterTable() override;
    bool ReadRegister16(std::uint16_t address, std::uint16_t* value) override;
    bool ReadRegister8(std::uint16_t address, std::uint8_t* value) override;
    bool ReadRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                      std::uint16_t* value) override;
    bool WriteRegister16(std::uint16_t address, std::uint16_t value) override;
    bool WriteRegister8(std::uint16_t address, std::uint8_t value) override;
    bool WriteRegister(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                       std::uint16_t value) override;
    bool SendRegister16(std::uint16_t address, std::uint16_t value) override;
    bool SendRegister8(std::uint16_t address, std::uint8_t value) override;
    bool SendRegisterBits(std::uint16_t address, std::uint8_t bitPos, std::uint8_t bitLength,
                          std::uint16_t value) override;
    bool DviSendAll() override;

    // The image of one channel index in 256-byte pages keyed by the high
    // address byte; bytes of a page not in the image are 0.
    std::map<std::uint8_t, Page> BuildDviPages(std::uint32_t index) const;

private:
    using Image = std::map<std::uint16_t, std::uint8_t>;
    struct IndexRange
    {
        std::uint32_t first, last;
    };

    bool IsF1() const;
    std::uint32_t SelectedChannel() const;
    std::uint32_t ReadIndex() const;
    IndexRange WriteRange() const;
    bool DviSendChannel(std::uint32_t channel);
    bool DviSendF1(std::uint32_t channel);

    CBoardModuleIF* m_board;
    std::array<Image, 4> m_images;
    std::uint32_t m_channelCount;
};
