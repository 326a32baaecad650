// One run at a time on a results file. Two runs that wrote one file at once
// would leave records of both, interleaved under one header, in a file that
// matches neither; the second is refused instead.
#ifndef FEDOROV_REPORT_RESULTS_LOCK_H
#define FEDOROV_REPORT_RESULTS_LOCK_H

namespace fedorov {

// An advisory lock (flock) on the results file, held from before the file is
// created or emptied until the run ends, by every entry point that writes
// one (FedorovInit_R, fedorov_optimise), in any process. Only a regular
// file is locked: a device such as /dev/null takes any number of runs. Where
// the system has no such lock (Windows, or a file system without one)
// nothing is locked.
class ResultsFileLock {
public:
    ResultsFileLock() = default;
    ~ResultsFileLock();
    ResultsFileLock(const ResultsFileLock &) = delete;
    ResultsFileLock &operator=(const ResultsFileLock &) = delete;

    // FEDOROV_OK, the lock held (or none to be had); or FEDOROV_FILE_ERROR,
    // after its message, when another run holds the file. A file that
    // cannot be opened is left to the writer to report.
    int acquire(const char *path);

private:
    int descriptor_ = -1;
};

}  // namespace fedorov

#endif
