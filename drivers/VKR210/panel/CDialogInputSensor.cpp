/*
 * Reads or writes one sensor register field through the loaded register information.
 * WriteSensorField packs its arguments and the current address mode into a request.
 * common_SensorRegCtrl turns the request's address into the form used for lookup, finds the item,
 * checks width and access attributes, then sends or reads it. A read leaves its result in the
 * request itself.
 */
#include "RegisterTranslator/RegisterTranslatorHolder.h"
#include "board/CDLLCALL.h"
#include "oniutil/log.h"
#include "panel/CDialogInput.h"
#include "panel/SensorRegisterLookup.h"
#include "regmodel/RegisterItemList.h"

namespace {

constexpr std::uint32_t kChannelAddressModeFirst = 1;
constexpr std::uint32_t kChannelAddressModeLast = 16;
constexpr std::uint32_t kByteLength = 8;

// The address the register information indexes the request under.
std::uint32_t SearchAddress(const SensorRegRequest& request, const reg::CPRICtrlCom& transport)
{
    // In a channel mode the channel's byte takes bits 24 to 31 and the address keeps its low 24
    // bits: 0x3012 with channel byte 0x02 becomes 0x02003012.
    if (request.addressMode >= kChannelAddressModeFirst && request.addressMode <= kChannelAddressModeLast) {
        return (VkrBoardConfig::ChannelByte(request.channel) << 24) | (request.address & 0xFFFFFF);
    }
    // An address of at most 16 bits gets the transport's slave in bits 16 to 23: 0x0202 under
    // slave 0x34 becomes 0x340202. A larger one is used unchanged.
    if (request.address < 0x10000) return ((transport.GetSensorSlave() & 0xFF) << 16) | request.address;
    return request.address;
}

}  // namespace

bool CDialogInput::WriteSensorField(std::uint32_t address, std::uint32_t lsb, std::uint32_t length, std::uint32_t value,
                                    std::uint32_t channel)
{
    Lock hold(m_deviceLock);
    SensorRegRequest request{1, address, length, lsb, value, m_addressMode, channel};
    if (common_SensorRegCtrl(request)) return true;
    xnLogError(m_config.logMasks.dialogInput,
               "Failed to common_SensorRegCtrl: rw=0x%x, address=0x%x, length=0x%x, lsb=0x%x, value=0x%x", 1u, address,
               length, lsb, value);
    return false;
}

bool CDialogInput::common_SensorRegCtrl(SensorRegRequest& request)
{
    Lock hold(m_deviceLock);
    const char* mask = m_config.logMasks.dialogInput;
    if (!m_board.CheckBoard()) {
        xnLogError(mask, "Device not opened");
        return false;
    }
    // The holder and the translator inside it can each be missing, so both are checked before the
    // holder's transport is used.
    reg::CRegisterTranslator* translator = m_translator ? m_translator->m_translator : nullptr;
    if (translator == nullptr) {
        xnLogError(mask, "Not found search register");
        return false;
    }
    const std::uint32_t address = SearchAddress(request, *m_translator->m_transport);
    reg::IRegisterItem* item = FindSensorRegister(*translator, address, request.lsb);
    // An 8-bit request at bit 0 may be narrower than the item, so one half of a 16-bit register
    // passes. Any other request must match the item's total width exactly.
    if (item == nullptr ||
        ((request.lsb != 0 || request.length != kByteLength) && FieldWidth(*item) != request.length)) {
        xnLogError(mask, "Not found search register");
        return false;
    }
    reg::CRegisterItemHandleList list;
    translator->SetObserver(nullptr);
    // A request narrower than the register names one of its bytes: only that
    // byte is written or read.
    reg::CRegisterItem field;
    // The target may be the local field, so field has to stay alive until the list has been sent
    // or read.
    reg::IRegisterItem* target = FieldTarget(*item, address, request.lsb, request.length, field);
    // Only rw 1 writes; every other value goes on to the read.
    if (request.rw == 1) {
        if (item->TestAttribute(reg::kReadOnly)) {
            xnLogError(mask, "This register is read only register.");
            return false;
        }
        target->SetValue(request.value);
        list.Add(target);
        if (!translator->CheckList(&list) || !translator->SendList(&list, true)) {
            xnLogError(mask, "common_SensorRegCtrl error: %s", "HW Access Error(Write).");
            return false;
        }
        return true;
    }
    if (item->TestAttribute(reg::kWriteOnly)) {
        xnLogError(mask, "This register is write only register.");
        return false;
    }
    list.Add(target);
    if (!translator->ReadList(&list)) {
        xnLogError(mask, "common_SensorRegCtrl error: %s", "HW Access Error(Read).");
        return false;
    }
    // The translator leaves what it read beside the value to send.
    request.value = target->GetValue2();
    return true;
}
