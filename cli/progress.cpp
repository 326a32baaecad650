#include "progress.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

namespace fedorov_cli {

int count_iteration_records(const std::string &text) {
    // A record's first line is "ITERATION  <n>", after the blank that ends
    // the previous record's last protocol line, if any.
    int count = 0;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find_first_not_of(' ');
        if (start != std::string::npos && line.compare(start, 11, "ITERATION  ") == 0) count++;
    }
    return count;
}

ProgressLine::ProgressLine(std::string results_path, bool enabled) : path_(std::move(results_path)) {
    if (enabled) thread_ = std::thread(&ProgressLine::watch, this);
}

ProgressLine::~ProgressLine() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    thread_.join();
    if (printed_) std::fputs("\r                                        \r", stderr);
}

void ProgressLine::watch() {
    int shown = -1;
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(200), [this] { return stop_; })) {
        std::ifstream file(path_);
        const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const int iterations = count_iteration_records(text);
        if (iterations != shown) {
            std::fprintf(stderr, "\rfedorov: iteration %d", iterations);
            shown = iterations;
            printed_ = true;
        }
    }
}

}  // namespace fedorov_cli
