/*
 * Changes fields of the DVI register table from macro calls and, for dvi.send, passes them on to
 * the board. Both commands read the field's address and bit range, then the assigned value, then
 * let Apply pick the table operation that suits the field. The order matters, because the length
 * read first sets the limit for the value. Passing kStore or kSend decides whether the change
 * stays in the table.
 */
#include "DviCommands.h"

#include <cstdint>

#include "KiteMacroCommon.h"
#include "kite1usb/DviRegDataTable.h"

using namespace kite_macro;

namespace {

// A field of the DVI register space and the value assigned to it.
struct DviField
{
    std::uint16_t address = 0;
    std::uint8_t lsb = 0;
    std::uint8_t length = 8;
    std::uint16_t value = 0;
};

// The table operations a field goes through: a whole byte, a whole 16-bit
// register, or bits.
struct DviOperations
{
    bool (CDviRegDataTableIF::*byte)(std::uint16_t, std::uint8_t);
    bool (CDviRegDataTableIF::*word)(std::uint16_t, std::uint16_t);
    bool (CDviRegDataTableIF::*bits)(std::uint16_t, std::uint8_t, std::uint8_t, std::uint16_t);
};
constexpr DviOperations kStore{&CDviRegDataTableIF::WriteRegister8, &CDviRegDataTableIF::WriteRegister16,
                               &CDviRegDataTableIF::WriteRegister};
constexpr DviOperations kSend{&CDviRegDataTableIF::SendRegister8, &CDviRegDataTableIF::SendRegister16,
                              &CDviRegDataTableIF::SendRegisterBits};

// Address, lsb and length of a call with `count` (1..3) arguments.
bool ReadField(CMacroPropertyIF* call, std::uint32_t count, DviField& field)
{
    // Defaults stay where arguments are absent: a call with only address 0x10 means 8 bits from
    // bit 0.
    std::int32_t v[3] = {0, 0, 8};
    if (!ReadPresentIntArgs(*call, count, {{0, 0xFFFF}, {0, 7}, {1, 16}}, v)) return false;
    field.address = static_cast<std::uint16_t>(v[0]);
    field.lsb = static_cast<std::uint8_t>(v[1]);
    field.length = static_cast<std::uint8_t>(v[2]);
    return true;
}

// The assigned value, which must fit the field.
bool ReadValue(CMacroPropertyIF* call, DviField& field)
{
    std::int32_t value = 0;
    // The limit is all ones over the field's length: 3 bits accept 0 to 7, 16 bits accept 0 to
    // 65535, so the cast keeps the whole value.
    if (!call->vfGetAssignedInt(0, (1u << field.length) - 1, &value)) return false;
    field.value = static_cast<std::uint16_t>(value);
    return true;
}

// Fields starting at bit 0 with length 8 or 16 take the whole-register calls; lsb 4 with length 8,
// say, goes through bits with its position.
bool Apply(CDviRegDataTableIF* table, const DviOperations& operations, const DviField& f)
{
    if (f.lsb == 0 && f.length == 8) return (table->*operations.byte)(f.address, static_cast<std::uint8_t>(f.value));
    if (f.lsb == 0 && f.length == 16) return (table->*operations.word)(f.address, f.value);
    return (table->*operations.bits)(f.address, f.lsb, f.length, f.value);
}

}  // namespace

CMacroCategoryCmdDvi_Register::CMacroCategoryCmdDvi_Register(CDviRegDataTableIF* dviTable)
    : KiteCommand("dvi", "register", false, true), m_dviTable(dviTable)
{
}

bool CMacroCategoryCmdDvi_Register::vfRun(CMacroPropertyIF* call)
{
    const auto count = ArgCount(*call, 1, 3);
    DviField field;
    if (!count || !ReadField(call, *count, field)) return false;
    // The arguments are checked even in this form, which then reports true.
    if (call->vfCheckNoAssignedValue(true)) return SucceedResult(*call);
    if (!ReadValue(call, field)) return false;
    return FinishResult(*call, Apply(m_dviTable, kStore, field), kHwAccessErrorWrite);
}

CMacroCategoryCmdDvi_Send::CMacroCategoryCmdDvi_Send(CDviRegDataTableIF* dviTable)
    : KiteCommand("dvi", "send", false, true), m_dviTable(dviTable)
{
}

bool CMacroCategoryCmdDvi_Send::vfRun(CMacroPropertyIF* call)
{
    const auto count = ArgCount(*call, 0, 3);
    if (!count) return false;
    // Must come before ReadField, whose defaults would turn an empty call into a field at address
    // 0.
    if (*count == 0) return FinishResult(*call, m_dviTable->DviSendAll(), kHwAccessErrorDviSend);
    DviField field;
    if (!ReadField(call, *count, field)) return false;
    // Unlike dvi.register, a named field without a value is an error here.
    if (call->vfCheckNoAssignedValue(true)) return FailResult(*call, kHwAccessErrorDviSend);
    if (!ReadValue(call, field)) return false;
    return FinishResult(*call, Apply(m_dviTable, kSend, field), kHwAccessErrorDviSend);
}
