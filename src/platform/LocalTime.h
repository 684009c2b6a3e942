#pragma once

namespace vmc {

// A wall-clock reading in local time, whole seconds; the caller drops milliseconds.
struct LocalTime {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31
    int hour = 0;   // 0..23
    int minute = 0;
    int second = 0;
};

}  // namespace vmc
