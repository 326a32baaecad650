// Owners of what one call of the entry point builds, released on every path.
#ifndef FEDOROV_HOST_OWNED_RECORDS_H
#define FEDOROV_HOST_OWNED_RECORDS_H

#include <cstdlib>

#include "fedorov.h"

namespace fedorov {

// The candidate array of readfich_R: each record's arrays, then the array.
class OwnedCandidates {
public:
    OwnedCandidates(PROTOC *cands, int count) : cands_(cands), count_(count) {}
    ~OwnedCandidates() {
        if (cands_ == nullptr) return;
        for (int i = 0; i < count_; i++) PROTOC_destroy(&cands_[i]);
        std::free(cands_);
    }
    OwnedCandidates(const OwnedCandidates &) = delete;
    OwnedCandidates &operator=(const OwnedCandidates &) = delete;
    PROTOC *get() const { return cands_; }

private:
    PROTOC *cands_;
    int count_;
};

// A population protocol: the slots in use, then its arrays, then the block.
// Slots from np on hold no arrays of their own (compaction released them).
class OwnedDesign {
public:
    explicit OwnedDesign(POPROT *pop) : pop_(pop) {}
    ~OwnedDesign() {
        if (pop_ == nullptr) return;
        for (int i = 0; i < pop_->np; i++) PROTOC_destroy(&pop_->pind[i]);
        POPROT_destroy(pop_);
        std::free(pop_);
    }
    OwnedDesign(const OwnedDesign &) = delete;
    OwnedDesign &operator=(const OwnedDesign &) = delete;
    POPROT *get() const { return pop_; }

private:
    POPROT *pop_;
};

}  // namespace fedorov

#endif
