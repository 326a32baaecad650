// Owners of the records that the library hands out.
#ifndef FEDOROV_CLI_LIBRARY_HANDLES_H
#define FEDOROV_CLI_LIBRARY_HANDLES_H

#include <cstdlib>
#include <vector>

#include "fedorov.h"

namespace fedorov_cli {

// The candidate array of readfich_R: each record's arrays, then the array.
class CandidateArray {
public:
    CandidateArray(PROTOC *cands, int count) : cands_(cands), count_(count) {}
    ~CandidateArray() {
        if (!cands_) return;
        for (int i = 0; i < count_; i++) PROTOC_destroy(&cands_[i]);
        std::free(cands_);
    }
    CandidateArray(const CandidateArray &) = delete;
    CandidateArray &operator=(const CandidateArray &) = delete;

    const PROTOC *get() const { return cands_; }
    int size() const { return count_; }
    int npar() const { return count_ > 0 ? cands_[0].npar : 0; }
    const PROTOC &operator[](int i) const { return cands_[i]; }

private:
    PROTOC *cands_;
    int count_;
};

// A population protocol whose slots 0 .. np-1 hold their own arrays (as
// initprot builds them); released slot by slot, then the record.
class Design {
public:
    explicit Design(POPROT *pop) : pop_(pop) {}
    ~Design() {
        if (!pop_) return;
        for (int i = 0; i < pop_->np; i++) PROTOC_destroy(&pop_->pind[i]);
        POPROT_destroy(pop_);
        std::free(pop_);
    }
    Design(const Design &) = delete;
    Design &operator=(const Design &) = delete;

    POPROT *get() const { return pop_; }
    POPROT *operator->() const { return pop_; }

private:
    POPROT *pop_;
};

// initprot on 1-based candidate numbers and their frequencies.
inline Design make_design(const CandidateArray &cands, const std::vector<int> &numbers,
                          const std::vector<double> &frequencies) {
    std::vector<int> protinit;
    protinit.reserve(numbers.size() + 1);
    protinit.push_back(static_cast<int>(numbers.size()));
    protinit.insert(protinit.end(), numbers.begin(), numbers.end());
    return Design(initprot(cands.get(), protinit.data(), frequencies.data()));
}

}  // namespace fedorov_cli

#endif

