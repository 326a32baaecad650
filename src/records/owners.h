// Owners of the records that the library hands out (the candidate array of
// readfich_R, a population protocol), released on every path.
#ifndef FEDOROV_RECORDS_OWNERS_H
#define FEDOROV_RECORDS_OWNERS_H

#include <cstdlib>

#include "fedorov.h"

namespace fedorov {

// The candidate array of readfich_R: each record's arrays, then the array.
class OwnedCandidates {
public:
    OwnedCandidates(PROTOC *cands, int count) : cands_(cands), count_(count) {}
    ~OwnedCandidates() { PROTOC_array_free(cands_, count_); }
    OwnedCandidates(const OwnedCandidates &) = delete;
    OwnedCandidates &operator=(const OwnedCandidates &) = delete;
    PROTOC *get() const { return cands_; }
    int size() const { return count_; }
    int npar() const { return count_ > 0 ? cands_[0].npar : 0; }
    const PROTOC &operator[](int i) const { return cands_[i]; }

private:
    PROTOC *cands_;
    int count_;
};

// A population protocol: the slots in use, then its arrays, then the block.
// Slots from np on hold no arrays of their own (compaction released them).
class OwnedDesign {
public:
    explicit OwnedDesign(POPROT *pop) : pop_(pop) {}
    ~OwnedDesign() { POPROT_free(pop_); }
    OwnedDesign(const OwnedDesign &) = delete;
    OwnedDesign &operator=(const OwnedDesign &) = delete;
    POPROT *get() const { return pop_; }
    POPROT *operator->() const { return pop_; }
    // Hands the design over to the caller.
    POPROT *release() {
        POPROT *pop = pop_;
        pop_ = nullptr;
        return pop;
    }
    // Releases the design held so far and takes pop.
    void reset(POPROT *pop) {
        OwnedDesign previous(pop_);
        pop_ = pop;
    }

private:
    POPROT *pop_;
};

}  // namespace fedorov

#endif
