#pragma once

#include "exposure/profile_file.h"

namespace exposure {

// What every formula class shares around its parameters: `Params` names the
// section (kSection) and the type number (kType) and holds the defaults.
// Load puts the parameters back to their defaults and lets the class read its
// section; register fields keep what they had where the file has no key.
template <typename Base, typename Params>
class ConfiguredProfile : public Base {
public:
    using Parameters = Params;

    bool Load(const char* path) final
    {
        const ProfileSection file(path, Params::kSection);
        params_ = Params{};
        Read(file);
        return true;
    }
    int GetType() const final { return Params::kType; }
    const Parameters& GetParameters() const { return params_; }

protected:
    // Reads the section's keys in the class's order.
    virtual void Read(const ProfileSection& file) = 0;

    Parameters params_;
};

}  // namespace exposure
