/*
 * Finds a child by a linear search over the labels, or appends a new one.
 */
#include "tessera/scope_node.h"

#include <algorithm>

namespace tessera {

scope_node& scope_node::child(std::string_view label, std::uint32_t kind)
{
    const auto found = std::find_if(children_.begin(), children_.end(), [label](const child_entry& entry) {
        return entry.first == label;
    });
    if (found != children_.end()) {
        return *found->second;
    }
    // The node sits behind a pointer, so references handed out earlier survive the vector's
    // growth.
    return *children_.emplace_back(std::string(label), std::make_unique<scope_node>(kind)).second;
}

}  // namespace tessera
