// Numbers in messages: the shortest of %.15g, %.16g, %.17g that reads back
// as the same double, so a message shows the value the caller gave.
#ifndef FEDOROV_MODEL_FORMAT_H
#define FEDOROV_MODEL_FORMAT_H

#include <cstdio>
#include <cstdlib>
#include <string>

namespace pharmacometrics {

inline std::string format_number(double value) {
    char text[40];
    for (int digits = 15; digits <= 17; digits++) {
        std::snprintf(text, sizeof text, "%.*g", digits, value);
        if (std::strtod(text, nullptr) == value) break;
    }
    return text;
}

// A count with thousands separators: 194,580.
inline std::string format_count(unsigned long long count) {
    std::string digits = std::to_string(count), out;
    for (size_t i = 0; i < digits.size(); i++) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

// Bytes in the largest unit that keeps a number from 1: "1.6 GB".
inline std::string format_bytes(double bytes) {
    const char *units[] = {"bytes", "kB", "MB", "GB", "TB", "PB"};
    int u = 0;
    while (bytes >= 1000.0 && u < 5) {
        bytes /= 1000.0;
        u++;
    }
    char text[40];
    std::snprintf(text, sizeof text, u == 0 ? "%.0f %s" : "%.1f %s", bytes, units[u]);
    return text;
}

}  // namespace pharmacometrics

#endif
