// The performance counter, the system's steady clock of the finest grain,
// read in the unit the caller counts in.
#pragma once

#include <windows.h>

#include <cstdint>

namespace vmkt {

// The counter now in 1/perSecond seconds: microseconds for 1000000. Whole
// seconds and the rest are scaled apart, so that no product overflows.
inline std::int64_t performanceCounter(std::int64_t perSecond) {
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart / frequency * perSecond + c.QuadPart % frequency * perSecond / frequency;
}

} // namespace vmkt
