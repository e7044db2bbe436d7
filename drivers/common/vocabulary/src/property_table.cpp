/*
 * Stores and finds entries by the low byte of the id, then by a linear search on the full id.
 */
#include "vocabulary/property_table.h"

#include <algorithm>
#include <new>

std::uint32_t PropertyTable::Set(int id, void* object, PropertyGetter getter, PropertySetter setter)
{
    const int bucket = BucketOf(id);
    std::vector<Property_Func_t>& entries = buckets_[bucket];
    const Property_Func_t entry{id, object, getter, setter};
    const auto same = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
    if (same != entries.end()) {
        *same = entry;
        return kStatusOk;
    }
    try {
        entries.push_back(entry);
    } catch (const std::bad_alloc&) {
        return kStatusAllocFailed;
    }
    // Reached only after a successful insert, so a failed one cannot move the start of a walk to
    // an empty bucket.
    lowest_ = std::min(lowest_, bucket);
    return kStatusOk;
}

const Property_Func_t* PropertyTable::Find(int id) const
{
    const std::vector<Property_Func_t>& entries = buckets_[BucketOf(id)];
    const auto found = std::find_if(entries.begin(), entries.end(), [id](const auto& e) { return e.id == id; });
    // The pointer leads into the bucket's vector: adding another id to that bucket or calling
    // Clear may invalidate it.
    return found == entries.end() ? nullptr : &*found;
}

void PropertyTable::Clear()
{
    for (auto& entries : buckets_) entries.clear();
    lowest_ = kBucketCount;
}
