/*
 * Checks byte for byte what the console dumps send to stderr. The tests of designs fill a Design
 * by hand, run a dump inside captured_stderr and compare the text with a literal. Nothing is
 * evaluated on the way: POPROT_printfisher shows the two matrices that set_matrices stored, so
 * where there are parameters they must be set first. Each row of numbers ends with a newline and a
 * blank, and that blank appears in the literals at the start of the following line.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "fedorov.h"

namespace {

// The capture has to start before the dump and end after it. GoogleTest allows one stderr capture
// at a time, so a dump passed in here must not start its own.
std::string captured_stderr(const std::function<void()> &dump) {
    testing::internal::CaptureStderr();
    dump();
    return testing::internal::GetCapturedStderr();
}

// PROTOC_alloc sizes the arrays from the number of times and npar, but the copy loops run over the
// vectors. So fisher may hold at most npar (npar + 1) / 2 values, the lower triangle row by row: 3
// for npar = 2.
void fill_protocol(PROTOC &protocol, const std::vector<double> &times, int npar,
                   const std::vector<double> &fisher) {
    PROTOC_alloc(&protocol, static_cast<int>(times.size()), npar);
    for (std::size_t k = 0; k < times.size(); k++) protocol.tps[k] = times[k];
    for (std::size_t k = 0; k < fisher.size(); k++) protocol.fisher[k] = fisher[k];
}

// A population protocol whose slots and packed matrices are released with it.
class Design {
public:
    Design(int npar, int nmax) : pop_(POPROT_alloc(0, npar, nmax)) {}
    ~Design() { POPROT_free(pop_); }
    // The destructor frees pop_, so a copy would free it a second time.
    Design(const Design &) = delete;
    Design &operator=(const Design &) = delete;

    // Takes the next slot and raises np without looking at the capacity: callers may add at most
    // nmax protocols. The candidate number is stored as given, and the dumps print it unchanged,
    // from 0.
    void add(int candidate, double frequency, const std::vector<double> &times, int npar,
             const std::vector<double> &fisher) {
        const int slot = pop_->np++;
        pop_->num[slot] = candidate;
        pop_->freq[slot] = frequency;
        fill_protocol(pop_->pind[slot], times, npar, fisher);
    }
    void set_matrices(const std::vector<double> &fisher, const std::vector<double> &finv) {
        for (std::size_t k = 0; k < fisher.size(); k++) pop_->fisher[k] = fisher[k];
        for (std::size_t k = 0; k < finv.size(); k++) pop_->finv[k] = finv[k];
    }
    POPROT *get() const { return pop_; }

private:
    POPROT *pop_;
};

// Two protocols of order 2; fisher is their frequency-weighted sum and finv
// its inverse.
class TwoProtocolDesign : public testing::Test {
protected:
    // By hand: 0.5 (2 + 3) = 2.5, 0.5 (0.5 + 1) = 0.75 and 0.5 (1 + 4) = 2.5. Then det = 6.25 -
    // 0.5625 = 5.6875, and the inverse has 2.5 / 5.6875 = 0.439560 on the diagonal and -0.131868
    // off it.
    TwoProtocolDesign() : design(2, 4) {
        design.add(0, 0.5, {0.5, 4.0}, 2, {2.0, 0.5, 1.0});
        design.add(2, 0.5, {0.25, 2.0, 8.0}, 2, {3.0, 1.0, 4.0});
        const double det = 2.5 * 2.5 - 0.75 * 0.75;
        design.set_matrices({2.5, 0.75, 2.5}, {2.5 / det, -0.75 / det, 2.5 / det});
    }
    Design design;
};

const char *const heading = "Population protocol with 2 individual protocols :\n";

// After the last matrix row, POPROT_print adds one more newline and blank per protocol. This gives
// the line holding a single blank, and the blank before "protocol 2"; the first protocol has none
// because the heading ends in a bare newline.
const std::string with_fisher = std::string(heading) +
                                "protocol 0 with frequency 0.500000\n"
                                "Sampling times :0.500000  4.000000  \n"
                                " Fisher information matrix :\n"
                                "2.000000  \n"
                                " 0.500000  1.000000  \n"
                                " \n"
                                " protocol 2 with frequency 0.500000\n"
                                "Sampling times :0.250000  2.000000  8.000000  \n"
                                " Fisher information matrix :\n"
                                "3.000000  \n"
                                " 1.000000  4.000000  \n"
                                " \n"
                                " ";

const std::string without_fisher = std::string(heading) +
                                   "protocol 0 with frequency 0.500000\n"
                                   "Sampling times :0.500000  4.000000  \n"
                                   " protocol 2 with frequency 0.500000\n"
                                   "Sampling times :0.250000  2.000000  8.000000  \n"
                                   " ";

TEST_F(TwoProtocolDesign, PoprotPrintShowsFisherMatricesOnlyForFlagOne) {
    // The flags 2 and -1 pin that the matrices appear for exactly 1, not for any nonzero value.
    const struct {
        int flag;
        const std::string &expected;
    } cases[] = {{1, with_fisher}, {0, without_fisher}, {2, without_fisher}, {-1, without_fisher}};
    for (const auto &c : cases)
        EXPECT_EQ(captured_stderr([&] { POPROT_print(design.get(), c.flag); }), c.expected) << "flag " << c.flag;
}

TEST_F(TwoProtocolDesign, PoprotPrintfisherShowsBothPackedMatrices) {
    EXPECT_EQ(captured_stderr([&] { POPROT_printfisher(design.get()); }), std::string(heading) +
                                                                              "Fisher information matrix :\n"
                                                                              "2.500000  \n"
                                                                              " 0.750000  2.500000  \n"
                                                                              " Inverse matrix :\n"
                                                                              "0.439560  \n"
                                                                              " -0.131868  0.439560  \n"
                                                                              " ");
}

// Unlike POPROT_print, this dump has French headings and stops at the end of the last matrix row,
// without the extra newline and blank.
TEST_F(TwoProtocolDesign, ProtocPrintShowsTimesAndFisherMatrix) {
    EXPECT_EQ(captured_stderr([&] { PROTOC_print(&design.get()->pind[0]); }),
              "Temps du protocole :0.500000  4.000000  \n"
              " Matrice d'information de Fisher :\n"
              "2.000000  \n"
              " 0.500000  1.000000  \n"
              " ");
}

// With no protocols, flag 1 has no matrix to show, since POPROT_print takes them from the
// protocols. POPROT_printfisher reads the design's own pair, so it prints both even here.
TEST(ConsoleDumps, EmptyDesignPrintsTheHeadingAndStillBothMatrices) {
    Design design(1, 2);
    design.set_matrices({4.0}, {0.25});
    const char *const empty_heading = "Population protocol with 0 individual protocols :\n";
    EXPECT_EQ(captured_stderr([&] { POPROT_print(design.get(), 1); }), empty_heading);
    EXPECT_EQ(
        captured_stderr([&] { POPROT_printfisher(design.get()); }),
        std::string(empty_heading) + "Fisher information matrix :\n4.000000  \n Inverse matrix :\n0.250000  \n ");
}

// Order 0 gives no matrix rows, so "Inverse matrix" loses its leading blank: elsewhere that blank
// is the end of the row above it. The newline and blank that close a protocol in POPROT_print
// remain.
TEST(ConsoleDumps, NoParametersAndNoTimesLeaveOnlyHeadingsAndRowEnds) {
    Design design(0, 1);
    design.add(3, 1.0, {}, 0, {});
    EXPECT_EQ(captured_stderr([&] { POPROT_print(design.get(), 1); }),
              "Population protocol with 1 individual protocols :\n"
              "protocol 3 with frequency 1.000000\n"
              "Sampling times :\n"
              " Fisher information matrix :\n"
              "\n"
              " ");
    EXPECT_EQ(captured_stderr([&] { POPROT_printfisher(design.get()); }),
              "Population protocol with 1 individual protocols :\n"
              "Fisher information matrix :\n"
              "Inverse matrix :\n");
    EXPECT_EQ(captured_stderr([&] { PROTOC_print(&design.get()->pind[0]); }),
              "Temps du protocole :\n"
              " Matrice d'information de Fisher :\n");
}

TEST(ConsoleDumps, MatrixPrintShowsTheWholeRectangle) {
    // A row end is written for each row even when it has no columns, so 3 x 0 gives three of them,
    // while 0 x 3 gives nothing at all.
    const struct {
        int nrow, ncol;
        const char *expected;
    } cases[] = {
        {2, 3, "0.000000  1.000000  -2.000000  \n 10.000000  11.000000  -12.000000  \n "},
        {0, 3, ""},
        {3, 0, "\n \n \n "},
    };
    for (const auto &c : cases) {
        matrix *mat = matrix_create(c.nrow, c.ncol);
        // Each size tells its place, 10 r + k, and the third column is negated to show a sign: row
        // 1 is 10, 11, -12. A swap of rows and columns would change the text.
        for (int r = 0; r < c.nrow; r++)
            for (int k = 0; k < c.ncol; k++) mat->m[r][k] = (k == 2 ? -1 : 1) * (10 * r + k);
        EXPECT_EQ(captured_stderr([&] { matrix_print(mat); }), c.expected) << c.nrow << " x " << c.ncol;
        // matrix_destroy leaves the struct itself to the caller, so it is freed afterwards, and in
        // this order because the destroy call still needs it.
        matrix_destroy(mat);
        std::free(mat);
    }
}

TEST(ConsoleDumps, IndexLimitRunsItsFirstTwoTextsTogether) {
    EXPECT_EQ(captured_stderr(index_limit),
              "The number of elementary protocols has reachedthe limit.\n"
              "Please program the index limitation step...\n");
}

}  // namespace
