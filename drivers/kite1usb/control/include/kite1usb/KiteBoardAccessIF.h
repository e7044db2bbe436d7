#pragma once

#include <string>

// What the power-on sequence needs of the board access layer: running a
// macro file (an icf file when initialising).
class KiteBoardAccessIF
{
public:
    virtual ~KiteBoardAccessIF() = default;
    virtual bool RunMacro(const std::string& path, bool initialising) = 0;
};
