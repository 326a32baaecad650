#include "progress.h"

#include <string>

namespace fedorov_cli {

void ProgressLine::show(int iteration, int nprot, double det) {
    if (!enabled_) return;
    char line[128];
    const std::string record = iteration < 0 ? std::string("start") : "iteration " + std::to_string(iteration);
    const int width = std::snprintf(line, sizeof line, "fedorov: %s, %d protocol%s, det %.6e", record.c_str(),
                                    nprot, nprot == 1 ? "" : "s", det);
    // Pads over a longer previous line.
    std::fprintf(out_, "\r%-*s", width_ > width ? width_ : width, line);
    std::fflush(out_);
    width_ = width;
}

void ProgressLine::clear() {
    if (width_ == 0) return;
    std::fprintf(out_, "\r%*s\r", width_, "");
    std::fflush(out_);
    width_ = 0;
}

}  // namespace fedorov_cli
