/*
 * Sends raw I2C traffic from macros by two routes. direct.i2c loads a byte block into the board's
 * burst engine, starts it and polls until it finishes, with separate register layouts for Cobalt
 * and Garnet. direct.i2c8 and direct.i2c16 instead wrap one register field in a temporary item and
 * pass it through the translator. The burst uses both mechanisms: its buffer bytes go through the
 * translator, its control registers through CBurstReg, which must be attached to the board before
 * use.
 */
#include "commands/direct.h"

#include <chrono>

#include "RegisterTranslator/RegisterTranslator.h"
#include "board/CDLLCALL.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "regmodel/RegisterItem.h"
#include "regmodel/RegisterItemList.h"
#include "sextant/CMacroPropertyIF.h"
#include "tq/clock.h"

namespace {

// Also the status address on Cobalt: the length is written here and the remaining count is read
// back from it.
constexpr std::uint32_t kBurstLength = 0x40600;
constexpr std::uint32_t kBurstStart = 0x40601;
constexpr std::uint32_t kBurstFirstByte = 0x40602;
constexpr std::uint32_t kCobaltBuffer = 0x40680;
constexpr std::uint32_t kGarnetControl = 0x90000;
constexpr std::uint32_t kGarnetStatus = 0x90001;
constexpr std::uint32_t kGarnetBuffer = 0x98000;
constexpr std::uint32_t kGarnetReset = 0x10;
constexpr std::uint32_t kGarnetStart = 1;
constexpr std::uint32_t kGarnetDoneMask = 0x13;
constexpr std::uint32_t kGarnetDone = 1;
// At 60 bytes Cobalt fills 59 buffer addresses, 0x40680 to 0x406BA, as the first byte has its own
// register; Garnet fills 63, 0x98000 to 0x9803E, with its two leading bytes and the closing zero.
constexpr std::uint32_t kMaxBurstBytes = 60;
constexpr int kStatusPolls = 10;
constexpr auto kPollInterval = std::chrono::milliseconds(100);
// The board documentation names burst slave registers for channels 0 to 3
// only; the others' come from the board configuration.
constexpr std::uint32_t kDocumentedBurstChannels = 4;
constexpr std::uint32_t kByteWidth = 8;
constexpr const char* kHwAccessError = "HW Access Error.";

CRegData BoardRegister(const VkrBoardConfig& config, std::uint32_t address)
{
    CRegData data(config.variant);
    data.address = address;
    return data;
}

// One field (address, lsb, width) as a temporary register item in a
// one-element list, shown hexadecimal.
struct DirectItem
{
    DirectItem(std::uint32_t address, std::uint32_t lsb, std::uint32_t width, std::uint32_t value)
    {
        item.AddAddress(CRegisterAddress(address, static_cast<std::uint8_t>(lsb), static_cast<std::uint8_t>(width)));
        item.SetAttribute(reg::kHexadecimal);
        item.SetValue(value);
        // The list keeps a handle to this object's own item, so a copy would point into the
        // original; hence the deleted copy operations.
        list.AddHandle(&item);
    }
    DirectItem(const DirectItem&) = delete;
    DirectItem& operator=(const DirectItem&) = delete;

    bool Write(reg::CRegisterTranslator& translator)
    {
        // The observer is cleared before the transfer and not put back afterwards.
        translator.SetObserver(nullptr);
        // The list is checked first; if that fails nothing is sent.
        return translator.CheckList(&list) && translator.SendList(&list, true);
    }

    bool Read(reg::CRegisterTranslator& translator)
    {
        translator.SetObserver(nullptr);
        return translator.ReadList(&list);
    }

    // Declared before `list` so that it is destroyed after the list that refers to it.
    CRegisterItem item;
    CRegisterItemHandleList list;
};

bool WriteDirectByte(reg::CRegisterTranslator& translator, std::uint32_t address, std::uint8_t value)
{
    return DirectItem(address, 0, kByteWidth, value).Write(translator);
}

}  // namespace

// Keeps a reference to the configuration, which must outlive this object. The registers get their
// addresses here but no board until Attach.
CBurstReg::CBurstReg(const VkrBoardConfig& config)
    : length(BoardRegister(config, kBurstLength)),
      firstByte(BoardRegister(config, kBurstFirstByte)),
      start(BoardRegister(config, kBurstStart)),
      status(BoardRegister(config, kBurstLength)),
      garnetControl(BoardRegister(config, kGarnetControl)),
      garnetStatus(BoardRegister(config, kGarnetStatus)),
      m_config(config)
{
    // One entry per channel, still without an address; Attach fills that in on Cobalt only.
    channelSlave.assign(config.channelCount, CRegData(config.variant));
}

void CBurstReg::Attach(CDLLCALL& board)
{
    for (std::size_t channel = 0; channel < channelSlave.size(); ++channel) {
        // Indexes the configuration by channel, so burstSlaveRegisters needs an entry for each of
        // its channelCount channels.
        if (!board.IsGarnet()) channelSlave[channel].address = m_config.burstSlaveRegisters[channel];
        channelSlave[channel].board = &board;
    }
    for (CRegData* data : {&length, &firstByte, &start, &status, &garnetControl, &garnetStatus}) data->board = &board;
}

CMacroCategoryCmdDirect_i2c::CMacroCategoryCmdDirect_i2c(const VkrCommandContext& context)
    : CVkrMacroCommand("direct", "i2c", false, false, context.boardNamespace, context),
      m_burst(context.inputPanel->GetConfig())
{
}

// Checks the arguments, copies the data, then loads the engine and waits for it. All argument
// checks come before the first register write, so a rejected call leaves the engine untouched.
bool CMacroCategoryCmdDirect_i2c::vfRun(CMacroPropertyIF* call)
{
    int slave = 0;
    int readSize = 0;
    int n = 0;
    if (!call->vfCheckNoAssignedValue(false) || call->vfCheckArgCount(4, 4) == 0xFFFFFFFF ||
        !call->vfGetArgInt(0, 0, 255, &slave) || !call->vfGetArgInt(1, 0, 1, &readSize)) {
        call->vfSetResultBool(false);
        return false;
    }
    if (readSize != 0) return Fail(call, "ReadSize is not 0.", FailResult::kFalse);
    if (!call->vfGetArgInt(2, 1, kMaxBurstBytes, &n)) {
        call->vfSetResultBool(false);
        return false;
    }
    CDLLCALL& board = Panel().GetBoard();
    const bool garnet = board.IsGarnet();
    std::vector<std::uint8_t> data;
    // The smallest array size applies whatever n is: on Garnet a one-element array is refused even
    // for n = 1.
    if (!ReadData(call, static_cast<std::uint32_t>(n), garnet ? 2 : 1, data)) return false;
    reg::CRegisterTranslator* translator = Translator();
    // LoadCobalt and LoadGarnet dereference Translator() without testing it and rely on this
    // check.
    if (translator == nullptr) return Fail(call, kHwAccessError, FailResult::kFalse);
    // Repeated at each run, so the registers refer to the board the panel gives now.
    m_burst.Attach(board);
    const bool loaded = garnet ? LoadGarnet(call, static_cast<std::uint32_t>(slave), data)
                               : LoadCobalt(call, static_cast<std::uint32_t>(slave), data);
    return loaded && WaitDone(call, garnet);
}

bool CMacroCategoryCmdDirect_i2c::ReadData(CMacroPropertyIF* call, std::uint32_t n, std::uint32_t smallest,
                                           std::vector<std::uint8_t>& data)
{
    if (call->vfGetArgType(3) != eMacroValueArray) {
        return Fail(call, "The argument of sending data is not array variable.", FailResult::kFalse);
    }
    const auto size = static_cast<std::int32_t>(call->vfGetArgArraySize(3));
    if (size < 0) return Fail(call, "(internal error) array size is under 0.", FailResult::kFalse);
    if (static_cast<std::uint32_t>(size) < n) {
        return Fail(call, "The elements size of the array variable is smaller than the sending size.",
                    FailResult::kFalse);
    }
    if (static_cast<std::uint32_t>(size) < smallest) {
        return Fail(call, "The elements size of the array variable is small.", FailResult::kFalse);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        int element = 0;
        if (!call->vfGetArgIntArray(3, i, &element)) {
            call->vfSetResultBool(false);
            return false;
        }
        // Only the low byte is kept: an element of 0x1FF is sent as 0xFF.
        data.push_back(static_cast<std::uint8_t>(element));
    }
    return true;
}

bool CMacroCategoryCmdDirect_i2c::LoadCobalt(CMacroPropertyIF* call, std::uint32_t slave,
                                             const std::vector<std::uint8_t>& data)
{
    std::uint32_t channel = 0;
    // CurrentChannel records the message but leaves the result alone, so it is set to false here.
    if (!CurrentChannel(call, Panel(), channel)) {
        call->vfSetResultBool(false);
        return false;
    }
    if (channel >= kDocumentedBurstChannels) {
        xnLogInfo(Config().logMasks.dialogInput, "Burst slave register of channel %u: 0x%X (from the configuration)",
                  channel, Config().burstSlaveRegisters[channel]);
    }
    // The macro gives the slave in 8-bit form and the register takes 7 bits: 0x34 is written as
    // 0x1A.
    m_burst.channelSlave[channel].Write(slave >> 1);
    reg::CRegisterTranslator& translator = *Translator();
    // The buffer starts with the second data byte. For three bytes, data[1] goes to 0x40680 and
    // data[2] to 0x40681, the length below is 2, and data[0] goes to its own register. With a
    // single byte the loop does nothing and the length is 0.
    for (std::size_t k = 0; k + 1 < data.size(); ++k) {
        if (!WriteDirectByte(translator, kCobaltBuffer + static_cast<std::uint32_t>(k), data[k + 1])) {
            return Fail(call, kHwAccessError, FailResult::kFalse);
        }
    }
    m_burst.length.Write(static_cast<std::uint32_t>(data.size() - 1));
    m_burst.firstByte.Write(data[0]);
    // Written last, once the slave, buffer, length and first byte are in place, because this
    // starts the transfer. Channel 0 is written as 1.
    m_burst.start.Write(channel + 1);
    return true;
}

bool CMacroCategoryCmdDirect_i2c::LoadGarnet(CMacroPropertyIF* call, std::uint32_t slave,
                                             const std::vector<std::uint8_t>& data)
{
    // The engine is reset and released before its buffer is filled.
    m_burst.garnetControl.Write(kGarnetReset);
    m_burst.garnetControl.Write(0);
    // The buffer holds the count, the slave, the data and a closing zero. Three bytes for slave
    // 0x34 become 03 34 d0 d1 d2 00 at 0x98000 to 0x98005. Unlike on Cobalt, the slave is not
    // shifted.
    std::vector<std::uint8_t> buffer{static_cast<std::uint8_t>(data.size()), static_cast<std::uint8_t>(slave)};
    buffer.insert(buffer.end(), data.begin(), data.end());
    buffer.push_back(0);
    reg::CRegisterTranslator& translator = *Translator();
    for (std::size_t k = 0; k < buffer.size(); ++k) {
        if (!WriteDirectByte(translator, kGarnetBuffer + static_cast<std::uint32_t>(k), buffer[k])) {
            return Fail(call, kHwAccessError, FailResult::kFalse);
        }
    }
    m_burst.garnetControl.Write(kGarnetStart);
    return true;
}

// Polls up to ten times with 100 ms between polls, so a timeout comes after about 900 ms plus the
// reads. A failed read ends the wait at once.
bool CMacroCategoryCmdDirect_i2c::WaitDone(CMacroPropertyIF* call, bool garnet)
{
    CRegData& status = garnet ? m_burst.garnetStatus : m_burst.status;
    for (int poll = 1; poll <= kStatusPolls; ++poll) {
        if (!status.Read()) return Fail(call, "Failed to read burst write size.", FailResult::kFalse);
        // Garnet is done when bit 0 is set and bits 1 and 4 are clear: 0x05 masks to 1 and is
        // done, 0x03 masks to 3 and is not. Cobalt is done when the count reaches 0.
        const bool done = garnet ? (status.value & kGarnetDoneMask) == kGarnetDone : status.value == 0;
        if (done) return true;
        // No sleep after the last poll, since no further read would follow it.
        if (poll < kStatusPolls) tq::clock::sleep_for(kPollInterval);
    }
    return Fail(call, "Timeout of I2C Burst Write.", FailResult::kFalse);
}

CMacroCategoryCmdDirect_i2c8::CMacroCategoryCmdDirect_i2c8(const VkrCommandContext& context)
    : CVkrMacroCommand("direct", "i2c8", true, true, context.boardNamespace, context)
{
}

bool CMacroCategoryCmdDirect_i2c8::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(2, 4);
    int slave = 0;
    int reg = 0;
    int lsb = 0;
    int width = static_cast<int>(kByteWidth);
    // The bad count is tested first because, being unsigned, 0xFFFFFFFF would also satisfy count
    // >= 3 and count >= 4.
    if (count == 0xFFFFFFFF || !call->vfGetArgInt(0, 0, 255, &slave) || !call->vfGetArgInt(1, 0, 255, &reg) ||
        (count >= 3 && !call->vfGetArgInt(2, 0, 7, &lsb)) || (count >= 4 && !call->vfGetArgInt(3, 1, 32, &width))) {
        return false;
    }
    if (call->vfCheckNoAssignedValue(true)) return Fail(call, "Not Support. (read direct.i2c8)", FailResult::kFalse);
    int data = 0;
    if (!call->vfGetAssignedInt(0, 255, &data)) return false;
    // Slave 0x34, register 0x12 and data 0x56 make 0x00341256.
    std::uint32_t address = static_cast<std::uint32_t>(slave) << 16 | static_cast<std::uint32_t>(reg) << 8 |
                            static_cast<std::uint32_t>(data);
    if (!AddressCurrentChannel(call, Panel(), 0xFFFF, address)) {
        call->vfSetResultBool(false);
        return false;
    }
    reg::CRegisterTranslator* translator = Translator();
    // The item's value is 0 because the data byte already travels in the address.
    if (translator == nullptr || !DirectItem(address, lsb, width, 0).Write(*translator)) {
        return Fail(call, kHwAccessError, FailResult::kFalse);
    }
    call->vfSetResultBool(true);
    return true;
}

CMacroCategoryCmdDirect_i2c16::CMacroCategoryCmdDirect_i2c16(const VkrCommandContext& context)
    : CVkrMacroCommand("direct", "i2c16", true, true, context.boardNamespace, context)
{
}

// One path serves both directions: a statement without an assigned value reads the register, one
// with a value writes it. Reads give the byte as an integer result, writes give true.
bool CMacroCategoryCmdDirect_i2c16::vfRun(CMacroPropertyIF* call)
{
    const std::uint32_t count = call->vfCheckArgCount(2, 5);
    int slave = 0;
    int reg = 0;
    int lsb = 0;
    int width = static_cast<int>(kByteWidth);
    int noChannel = 0;
    if (count == 0xFFFFFFFF || !call->vfGetArgInt(0, 0, 65535, &slave) || !call->vfGetArgInt(1, 0, 65535, &reg) ||
        (count >= 3 && !call->vfGetArgInt(2, 0, 7, &lsb)) || (count >= 4 && !call->vfGetArgInt(3, 1, 32, &width)) ||
        (count >= 5 && !call->vfGetArgInt(4, 0, 1, &noChannel))) {
        return false;
    }
    std::uint32_t address = static_cast<std::uint32_t>(slave) << 16 | static_cast<std::uint32_t>(reg);
    // A slave of 256 or more already fills bits 31..24 of the address, so no channel is added; a
    // fifth argument of 1 also leaves the address as given.
    if (slave < 256 && noChannel == 0 && !AddressCurrentChannel(call, Panel(), 0xFFFF, address)) {
        call->vfSetResultBool(false);
        return false;
    }
    reg::CRegisterTranslator* translator = Translator();
    if (translator == nullptr) return Fail(call, kHwAccessError, FailResult::kFalse);
    if (call->vfCheckNoAssignedValue(true)) {
        // lsb and width do not shape a read: it takes the whole byte.
        DirectItem read(address, 0, kByteWidth, 0);
        if (!read.Read(*translator)) return Fail(call, kHwAccessError, FailResult::kFalse);
        // The translator leaves what it read beside the value to send.
        call->vfSetResultInt(static_cast<std::int32_t>(read.item.GetValue2()));
        return true;
    }
    int value = 0;
    if (!call->vfGetAssignedInt(0, 255, &value)) return false;
    // Here lsb and width do apply: lsb 4 with width 2 addresses bits 5..4 of the register.
    if (!DirectItem(address, lsb, width, static_cast<std::uint32_t>(value)).Write(*translator)) {
        return Fail(call, kHwAccessError, FailResult::kFalse);
    }
    call->vfSetResultBool(true);
    return true;
}
