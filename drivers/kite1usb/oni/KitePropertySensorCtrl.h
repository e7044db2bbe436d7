#pragma once

#include <cstdint>

#include "PropertyBase.h"

class KiteBoardAccess;

// Gain and exposure of the stream: the table's handlers reach the board
// access through this object. It serves no record of its own.
class KitePropertySensorCtrl : public ZV::PropertyBase
{
public:
    using ValueGetter = OniStatus (KiteBoardAccess::*)(std::uint32_t, std::uint32_t, double*);
    using ValueSetter = OniStatus (KiteBoardAccess::*)(std::uint32_t, std::uint32_t, double);

    explicit KitePropertySensorCtrl(KiteBoardAccess& access) : PropertyBase(0), m_access(access) {}

    OniStatus DoGet(void* data) override;
    OniStatus DoSet(const void* data) override;

    // The handlers of the gain and exposure entries: the record checks, then
    // the board access's operation with (index, channel, value).
    template <ValueGetter Get>
    static OniStatus GetValue(void* object, void* data, int* size)
    {
        return static_cast<KitePropertySensorCtrl*>(object)->CallGet(Get, data, size);
    }
    template <ValueSetter Set>
    static OniStatus SetValue(void* object, const void* data, int size)
    {
        return static_cast<KitePropertySensorCtrl*>(object)->CallSet(Set, data, size);
    }

private:
    OniStatus CallGet(ValueGetter get, void* data, const int* size);
    OniStatus CallSet(ValueSetter set, const void* data, int size);

    KiteBoardAccess& m_access;
};
