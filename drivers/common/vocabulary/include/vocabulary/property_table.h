#pragma once

#include <OniCTypes.h>

#include <array>
#include <cstdint>
#include <vector>

// The status numbers of the drivers' internal operations (OpenNI2's own
// numbering), where they are not an OniStatus.
inline constexpr std::uint32_t kStatusOk = 0;
inline constexpr std::uint32_t kStatusNoMatch = 0x1000A;
inline constexpr std::uint32_t kStatusAllocFailed = 0x20001;

using PropertyGetter = OniStatus (*)(void* object, void* data, int* size);
using PropertySetter = OniStatus (*)(void* object, const void* data, int size);

// One id and the object that serves it; either function may be absent.
struct Property_Func_t
{
    int id;
    void* object;
    PropertyGetter getter;
    PropertySetter setter;
};

// Maps a property id to the object serving it: 256 buckets chosen by the low
// byte of the id, each an ordered list compared on the full id. The lowest
// non-empty bucket is remembered, so a walk starts there.
class PropertyTable
{
public:
    static constexpr int kBucketCount = 256;

    // Inserts the entry, or replaces the entry of the same id in place.
    // kStatusAllocFailed when it cannot be stored; the table is then unchanged.
    std::uint32_t Set(int id, void* object, PropertyGetter getter, PropertySetter setter);
    const Property_Func_t* Find(int id) const;
    void Clear();

    // The bucket a walk starts at; kBucketCount when the table is empty.
    int LowestBucket() const { return lowest_; }

    // Every entry, from the lowest non-empty bucket up, each bucket in order.
    template <class Visit>
    void ForEach(Visit visit) const
    {
        for (int bucket = lowest_; bucket < kBucketCount; ++bucket) {
            for (const Property_Func_t& entry : buckets_[bucket]) visit(entry);
        }
    }

private:
    static int BucketOf(int id) { return static_cast<int>(static_cast<std::uint32_t>(id) & 0xFF); }

    std::array<std::vector<Property_Func_t>, kBucketCount> buckets_;
    int lowest_ = kBucketCount;
};
