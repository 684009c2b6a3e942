#pragma once

// Names of the files the driver lays out and the benchmarks use; plain C++, for both sides.

#include <cstdio>
#include <string>

namespace vmc::bench {

// Empty files to drop, the three video kinds in turn.
inline std::string dropPath(const std::string& dir, int index) {
    static const char* const kExtensions[] = {".mp4", ".mov", ".wmv"};
    char name[32];
    std::snprintf(name, sizeof name, "/clip_%05d", index);
    return dir + name + kExtensions[index % 3];
}

// Copies of the tiny test clip that the batch converts.
inline std::string clipPath(const std::string& dir, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/clip_%02d.mp4", index);
    return dir + name;
}

}  // namespace vmc::bench
