#pragma once

#include <string>
#include <vector>

// The KITE boards present, by their device instance ids.
class CUSBModuleGlobalIF
{
public:
    virtual ~CUSBModuleGlobalIF() = default;
    virtual bool EnumerateDevices() = 0;
};

class CUSBModuleGlobal : public CUSBModuleGlobalIF
{
public:
    // Fills the list in enumeration order with the instance ids as read.
    bool EnumerateDevices() override;
    const std::vector<std::string>& InstanceIds() const { return m_instanceIds; }

private:
    std::vector<std::string> m_instanceIds;
};
