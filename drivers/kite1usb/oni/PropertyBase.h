#pragma once

#include <OniCTypes.h>

namespace ZV {

// A stream property object: Get and Set accept only records of its data
// size and hand them to DoGet and DoSet.
class PropertyBase
{
public:
    explicit PropertyBase(int dataSize) : m_dataSize(dataSize) {}
    virtual ~PropertyBase() = default;
    PropertyBase(const PropertyBase&) = delete;
    PropertyBase& operator=(const PropertyBase&) = delete;

    // 4 for null data or a size other than the object's.
    virtual OniStatus Get(void* data, int* size);
    virtual OniStatus Set(const void* data, int size);
    virtual OniStatus DoGet(void* data) = 0;
    virtual OniStatus DoSet(const void* data) = 0;

private:
    int m_dataSize;
};

}  // namespace ZV
