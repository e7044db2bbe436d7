#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tessera {

// One named measuring point under one parent: its children in the order they
// were first opened and the durations measured in it.
class scope_node {
public:
    using child_entry = std::pair<std::string, std::unique_ptr<scope_node>>;

    explicit scope_node(std::uint32_t kind) noexcept : kind_(kind) {}

    // The child of that label, made with the kind on first use.
    scope_node& child(std::string_view label, std::uint32_t kind);
    void add_sample(std::int64_t nanoseconds) { samples_.push_back(nanoseconds); }

    const std::vector<child_entry>& children() const noexcept { return children_; }
    const std::vector<std::int64_t>& samples() const noexcept { return samples_; }
    std::uint32_t kind() const noexcept { return kind_; }

private:
    std::vector<child_entry> children_;
    std::vector<std::int64_t> samples_;
    std::uint32_t kind_;
};

}  // namespace tessera
