#pragma once

#include "tessera/performance_registry.h"

#include <string_view>

namespace tessera {

// Measures its own lifetime as one sample of the label under the scope the
// thread has open. Make one only while the matching monitoring bit is active.
class performance_scope {
public:
    explicit performance_scope(std::string_view label, performance_registry& registry = performance_registry::instance())
        : registry_(registry)
    {
        registry_.begin_scope(label, 0);
    }
    ~performance_scope() { registry_.end_scope(); }

    performance_scope(const performance_scope&) = delete;
    performance_scope& operator=(const performance_scope&) = delete;

private:
    performance_registry& registry_;
};

}  // namespace tessera
