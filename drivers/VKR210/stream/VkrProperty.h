#pragma once

#include <OniCTypes.h>

#include <cstdint>

#include "vocabulary/property_table.h"

// The base of the stream's property objects: the checked pairs test the
// data pointer ("pData is NULL", 4) and the data size ("Unexpected size:
// %d != %d", 4) before the subclass's hook runs; every hook answers 3 until
// a subclass serves it.
class VkrProperty
{
public:
    VkrProperty(std::uint32_t dataSize, const char* mask);
    virtual ~VkrProperty() = default;
    VkrProperty(const VkrProperty&) = delete;
    VkrProperty& operator=(const VkrProperty&) = delete;

    OniStatus GetValue(void* data, int* size);
    OniStatus SetValue(const void* data, int size);
    OniStatus GetMax(void* data, int* size);
    OniStatus SetMax(const void* data, int size);
    OniStatus GetMin(void* data, int* size);
    OniStatus SetMin(const void* data, int size);

protected:
    virtual OniStatus DoGetValue(void* data);
    virtual OniStatus DoSetValue(const void* data);
    virtual OniStatus DoGetMax(void* data);
    virtual OniStatus DoSetMax(const void* data);
    virtual OniStatus DoGetMin(void* data);
    virtual OniStatus DoSetMin(const void* data);

    // The size checks of the getters and setters the table calls directly:
    // 4 for null data (no message); a wrong size gives 4, with the size
    // message under `mask` when given.
    static OniStatus CheckDirect(const void* data, int size, int expected, const char* mask);
    static OniStatus CheckDirect(const void* data, const int* size, int expected, const char* mask);
    // A getter of stream property `id` whose record may sit in a larger
    // buffer (the vocabulary's check): 4 for null data, 4 with the size
    // message for a buffer smaller than the record; else the record's size
    // is reported back.
    static OniStatus CheckAtLeast(const void* data, int* size, int id, const char* mask);

private:
    using GetHook = OniStatus (VkrProperty::*)(void*);
    using SetHook = OniStatus (VkrProperty::*)(const void*);

    OniStatus CheckPair(const void* data, int size) const;
    OniStatus Get(void* data, int* size, GetHook hook);
    OniStatus Set(const void* data, int size, SetHook hook);

    const std::uint32_t dataSize_;
    const char* const mask_;
};

// Table entries that call a property object's member.
template <class Object, OniStatus (Object::*Method)(void*, int*)>
OniStatus CallGetter(void* object, void* data, int* size)
{
    return (static_cast<Object*>(object)->*Method)(data, size);
}

template <class Object, OniStatus (Object::*Method)(const void*, int)>
OniStatus CallSetter(void* object, const void* data, int size)
{
    return (static_cast<Object*>(object)->*Method)(data, size);
}
