// Candidate arrays and population protocols built from literal matrices.
#ifndef FEDOROV_TESTS_EXCHANGE_DESIGN_FIXTURE_H
#define FEDOROV_TESTS_EXCHANGE_DESIGN_FIXTURE_H

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "fedorov.h"
#include "base/packed.h"

namespace fedorov_test {

// One candidate: its sampling times and its packed Fisher matrix.
struct Candidate {
    std::vector<double> times;
    std::vector<double> fisher;
};

// An owned candidate array of order p, as the reader would return it.
class Candidates {
public:
    Candidates(int p, const std::vector<Candidate> &list) : count_(static_cast<int>(list.size())) {
        array_ = static_cast<PROTOC *>(std::calloc(list.empty() ? 1 : list.size(), sizeof(PROTOC)));
        for (int k = 0; k < count_; k++) {
            PROTOC_alloc(&array_[k], static_cast<int>(list[k].times.size()), p);
            for (size_t t = 0; t < list[k].times.size(); t++) array_[k].tps[t] = list[k].times[t];
            for (size_t e = 0; e < list[k].fisher.size(); e++) array_[k].fisher[e] = list[k].fisher[e];
        }
    }
    // p = 1 candidates with one sampling time each (k + 1) and scalar information.
    static Candidates scalars(const std::vector<double> &information) {
        std::vector<Candidate> list;
        for (size_t k = 0; k < information.size(); k++)
            list.push_back({{static_cast<double>(k + 1)}, {information[k]}});
        return Candidates(1, list);
    }
    Candidates(Candidates &&other) noexcept : array_(other.array_), count_(other.count_) {
        other.array_ = nullptr;
    }
    Candidates(const Candidates &) = delete;
    Candidates &operator=(const Candidates &) = delete;
    ~Candidates() { PROTOC_array_free(array_, count_); }
    const PROTOC *get() const { return array_; }
    int count() const { return count_; }

private:
    PROTOC *array_;
    int count_;
};

// A population protocol whose slots are copies of the given candidates (0-based
// indices) with the given frequencies; capacity `capacity`, by default
// p(p+1)/2 + 1 as the entry point builds it (or one more than the members
// when they are more). Releases the slots in use.
class Design {
public:
    Design(const Candidates &cands, const std::vector<int> &members, const std::vector<double> &freqs,
           int capacity = -1) {
        const int p = cands.get()[0].npar;
        const int members_count = static_cast<int>(members.size());
        int nmax = capacity >= 0 ? capacity : fedorov::packed_size(p) + 1;
        if (capacity < 0 && nmax <= members_count) nmax = members_count + 1;
        if (nmax < members_count) std::abort();  // a fixture error
        pop_ = POPROT_alloc(static_cast<int>(members.size()), p, nmax);
        for (size_t i = 0; i < members.size(); i++) {
            const PROTOC &c = cands.get()[members[i]];
            PROTOC_alloc(&pop_->pind[i], c.ntps, c.npar);
            PROTOC_copy(&c, &pop_->pind[i]);
            pop_->num[i] = members[i];
            pop_->freq[i] = freqs[i];
        }
    }
    Design(const Design &) = delete;
    Design &operator=(const Design &) = delete;
    ~Design() { POPROT_free(pop_); }
    POPROT *get() const { return pop_; }
    POPROT *operator->() const { return pop_; }
    std::vector<double> freqs() const { return {pop_->freq, pop_->freq + pop_->np}; }
    std::vector<int> members() const { return {pop_->num, pop_->num + pop_->np}; }
    double frequency_sum() const {
        double sum = 0;
        for (int i = 0; i < pop_->np; i++) sum += pop_->freq[i];
        return sum;
    }

private:
    POPROT *pop_;
};

// A results file in the test's temporary directory, removed afterwards.
class ScratchFile {
public:
    // Tests run in parallel processes: the process id keeps the names apart.
    explicit ScratchFile(const std::string &name)
        : path_(testing::TempDir() + std::to_string(getpid()) + "_" + name) {
        std::remove(path_.c_str());
    }
    ~ScratchFile() { std::remove(path_.c_str()); }
    const char *path() const { return path_.c_str(); }
    std::string contents() const {
        std::ifstream in(path_, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    std::string path_;
};

}  // namespace fedorov_test

#endif
