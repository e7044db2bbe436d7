/*
 * Appends register entries to a result, splitting multi-byte codes into one entry per byte. Index
 * 0 of a register is the low byte in both orders; only the order of the entries differs.
 */
#include "exposure/register_writer.h"

namespace exposure {

RegisterWriter::RegisterWriter(const ExposureSpec& profile, ExposureResult* result) : profile_(profile), result_(result)
{
    result_->registerCount = 0;
}

void RegisterWriter::Put(const RegisterField& field, Code code, int byte)
{
    // Entries beyond the capacity are dropped without notice to the caller.
    if (result_->registerCount >= kMaxRegisterEntries) {
        return;
    }
    // Arithmetic shift, as on the sensor's 32-bit codes; the field mask keeps the byte.
    const auto value = static_cast<std::uint32_t>(code >> (8 * byte));
    profile_.MakeRegisterValue(field, value, &result_->registers[result_->registerCount]);
    ++result_->registerCount;
}

void RegisterWriter::PutLowFirst(const ByteRegister& reg, Code code, int count)
{
    for (int byte = 0; byte < count; ++byte) {
        Put(reg.bytes[static_cast<std::size_t>(byte)], code, byte);
    }
}

void RegisterWriter::PutHighFirst(const ByteRegister& reg, Code code, int count)
{
    // For code 0x1234 and two bytes, bytes[1] receives 0x12 first, then bytes[0] receives 0x1234,
    // of which an 8-bit field keeps 0x34.
    for (int byte = count - 1; byte >= 0; --byte) {
        Put(reg.bytes[static_cast<std::size_t>(byte)], code, byte);
    }
}

}  // namespace exposure
