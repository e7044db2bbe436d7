#pragma once

#include "exposure/exposure_spec.h"
#include "exposure/register_writer.h"
#include "exposure/result_limits.h"
#include "exposure/profile_file.h"

namespace exposure {

// A shutter's dB law: dB = scale log10((lines - margin) / reference), and its
// exact inverse.
struct DbLaw {
    double reference = 1.0;
    double margin = 0.0;
    double scale = 20.0;

    double ToDb(double lines) const;
    double ToLines(double db) const;
};

// The skeleton every formula shutter shares. A class gives its line time, its
// dB law and its codes; the skeleton converts units, fills detail, limits and
// message.
class FormulaShutter : public ExposureSpec {
public:
    bool Calculate(double value, int unit, ExposureResult* result) const final;
    // Between milliseconds, lines and dB through the line time and the dB law.
    double ConvertUnit(double value, int from, int to) const final;

protected:
    struct Exposure {
        double lines = 0.0;      // achieved, recomputed from the clamped codes
        double frameRate = 0.0;  // frames per second
    };
    // Line time in milliseconds.
    virtual double LineTime() const = 0;
    virtual DbLaw Law() const = 0;
    // Computes the clamped codes for `lines` and puts their register entries.
    virtual Exposure Apply(double lines, RegisterWriter& registers) const = 0;
    // Limits in lines.
    virtual LimitValues Limits() const = 0;
};

}  // namespace exposure
