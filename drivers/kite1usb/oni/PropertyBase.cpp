/*
 * Checks pointer and size once, so that DoGet and DoSet implementations reached through here can
 * cast their data directly.
 */
#include "PropertyBase.h"

namespace ZV {

OniStatus PropertyBase::Get(void* data, int* size)
{
    if (data == nullptr || size == nullptr || *size != m_dataSize) return ONI_STATUS_BAD_PARAMETER;
    return DoGet(data);
}

OniStatus PropertyBase::Set(const void* data, int size)
{
    if (data == nullptr || size != m_dataSize) return ONI_STATUS_BAD_PARAMETER;
    return DoSet(data);
}

}  // namespace ZV
