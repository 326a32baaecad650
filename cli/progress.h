// A progress line on stderr while the library runs: the library has no
// callback, but it appends each record to the results file and closes it, so
// a watcher thread counts the ITERATION records there.
#ifndef FEDOROV_CLI_PROGRESS_H
#define FEDOROV_CLI_PROGRESS_H

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace fedorov_cli {

class ProgressLine {
public:
    // Starts the watcher when enabled (stderr is a terminal); otherwise does
    // nothing at all.
    ProgressLine(std::string results_path, bool enabled);
    // Stops the watcher and clears the line.
    ~ProgressLine();
    ProgressLine(const ProgressLine &) = delete;
    ProgressLine &operator=(const ProgressLine &) = delete;

private:
    void watch();

    std::string path_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    bool printed_ = false;  // written by the watcher, read after join
    std::thread thread_;
};

// The number of iteration records in the results file's text.
int count_iteration_records(const std::string &text);

}  // namespace fedorov_cli

#endif
