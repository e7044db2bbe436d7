#pragma once

#include "exposure/exposure_spec.h"
#include "exposure/gain_math.h"
#include "exposure/profile_file.h"

namespace exposure {

// Fills a result's register entries in list order through MakeRegisterValue.
// Starts the list afresh; registerCount follows every entry put.
class RegisterWriter {
public:
    RegisterWriter(const ExposureSpec& profile, ExposureResult* result);

    // One entry from `field` with byte `byte` of the code (code >> 8 byte).
    void Put(const RegisterField& field, Code code, int byte = 0);
    // `count` byte slots of `reg`, byte 0 first / highest byte first.
    void PutLowFirst(const ByteRegister& reg, Code code, int count);
    void PutHighFirst(const ByteRegister& reg, Code code, int count);

private:
    const ExposureSpec& profile_;
    ExposureResult* result_;
};

}  // namespace exposure
