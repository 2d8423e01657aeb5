// How long the timed checks of the suite allow. Every bound is the product's own limit (a
// call's deadline, the wait between connection attempts, a device's hello deadline) plus an
// allowance for the machine, and only the allowance grows on a slow build or machine: the
// product's limits do not stretch, so a check that tells "at once" from "after the limit" keeps
// its meaning everywhere.
#pragma once

#include "Sanitizers.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace TimeBounds {

using std::chrono::milliseconds;

// The sanitizers make every step a few times slower.
inline constexpr double SanitizerScale = 3.0;

// What a busy machine may add to anything done in time: the tests run on shared cores, where
// a thread ready to run can wait for one for a good part of a second, and a check that waits
// for the product goes through several such turns.
inline constexpr milliseconds MachineAllowance{1000};

// The factor every allowance is multiplied by: SanitizerScale under the sanitizers, 1
// otherwise, times VELKO_TIME_SCALE when set (a number of at least 1) for a machine known to be
// slower still. A value that is no such number is reported and left out, never taken as a
// smaller allowance.
inline double scale()
{
    static const double value = [] {
        double factor = UnderAsan ? SanitizerScale : 1.0;
        if (const char *text = std::getenv("VELKO_TIME_SCALE"); text && *text) {
            char *end = nullptr;
            const double extra = std::strtod(text, &end);
            if (*end == '\0' && extra >= 1.0 && std::isfinite(extra))
                factor *= extra;
            else
                std::fprintf(stderr, "VELKO_TIME_SCALE=%s ignored: a number of at least 1\n", text);
        }
        return factor;
    }();
    return value;
}

// An allowance for the machine, scaled.
inline milliseconds scaled(milliseconds allowance)
{
    return milliseconds(static_cast<long long>(std::ceil(double(allowance.count()) * scale())));
}

// The bound for something the product does within limit: the limit and the machine's
// allowance.
inline milliseconds within(milliseconds limit)
{
    return limit + scaled(MachineAllowance);
}

// The same, in the int milliseconds Qt's waits take.
inline int withinMs(milliseconds limit)
{
    return static_cast<int>(within(limit).count());
}

} // namespace TimeBounds
