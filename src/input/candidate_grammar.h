// The grammar of the candidate protocols file, once, for every reader of it
// (the sequential reader with its messages, the parallel reader's two ways
// of walking its tokens): per candidate, a label (an integer, not used), ntps
// (an integer, at least 1), ntps sampling times (reals), then the p x p
// Fisher matrix row after row, of which each row's first i + 1 entries, the
// lower triangle in packed order, are kept and must be finite, and the rest
// are only read. A reader supplies the Source: how it reads each kind of
// number, and how it reports (or declines) a number that is not what the
// grammar asks.
//
//   struct Source {
//       bool label();                         // reads the label
//       bool count(int &ntps);                // reads ntps
//       bool count_below_one(int ntps);       // reports ntps < 1; false
//       bool time(int t, int ntps, double &value);
//       bool kept_entry(int i, int j, double &value);  // finite
//       bool discarded_entry(int i, int j);
//   };
#ifndef FEDOROV_INPUT_CANDIDATE_GRAMMAR_H
#define FEDOROV_INPUT_CANDIDATE_GRAMMAR_H

namespace fedorov {

// A candidate's label and ntps.
template <class Source>
bool read_candidate_head(Source &in, int &ntps) {
    if (!in.label() || !in.count(ntps)) return false;
    return ntps >= 1 || in.count_below_one(ntps);
}

// A candidate's times and matrix after its head: on_time(t, value) for each
// time, on_kept(value) for each kept entry, in packed order.
template <class Source, class OnTime, class OnKept>
bool read_candidate_body(Source &in, int p, int ntps, const OnTime &on_time, const OnKept &on_kept) {
    for (int t = 0; t < ntps; ++t) {
        double time = 0.0;
        if (!in.time(t, ntps, time)) return false;
        on_time(t, time);
    }
    for (int i = 0; i < p; ++i) {
        for (int j = 0; j <= i; ++j) {
            double entry = 0.0;
            if (!in.kept_entry(i, j, entry)) return false;
            on_kept(entry);
        }
        for (int j = i + 1; j < p; ++j)
            if (!in.discarded_entry(i, j)) return false;
    }
    return true;
}

// How a matrix entry v from the file (or the caller's memory) enters a set:
// in the design's scale, N samples at ntps per subject make N / ntps
// subjects' worth, the product with N taken first; or unscaled, the number as
// written, for a host that wants the file's own numbers.
template <typename T>
inline T scaled_fisher_entry(T subjects, T v, T samples) {
    return subjects * v / samples;
}

class EntryScale {
public:
    static EntryScale for_samples(int N) { return EntryScale(static_cast<double>(N), true); }
    static EntryScale unscaled() { return EntryScale(0.0, false); }
    bool scaled() const { return scaled_; }
    // N, the samples of the design; 0 for an unscaled set.
    int samples() const { return static_cast<int>(subjects_); }
    double entry(double v, double samples) const {
        return scaled_ ? scaled_fisher_entry(subjects_, v, samples) : v;
    }

private:
    EntryScale(double subjects, bool scaled) : subjects_(subjects), scaled_(scaled) {}
    double subjects_;
    bool scaled_;
};

}  // namespace fedorov

#endif
