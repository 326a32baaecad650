#include "number_text.h"

#include <cstdio>

namespace fedorov_cli {

std::string formatted(const char *format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace fedorov_cli
