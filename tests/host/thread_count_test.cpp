// A whole optimisation through the entry point gives the same bytes for every
// thread count: results file, outputs and messages. The grain is lowered so
// that these small problems are really split across the threads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"
#include "parallel/threads.h"

using fedorov_test::HostCall;
using fedorov_test::ScratchFile;

namespace {

// Full quadratic in two factors, f = (1, x, y, x^2, y^2, xy), on an nx by ny
// grid of [-1, 1]^2; with two points a candidate's matrix is the sum of the
// two outer products (rank two), the second point being (x / 2, -y).
void write_surface(const char *path, int nx, int ny, int points) {
    std::FILE *out = std::fopen(path, "w");
    ASSERT_NE(out, nullptr);
    int label = 0;
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < ny; ++j) {
            const double x = -1.0 + 2.0 * i / (nx - 1), y = -1.0 + 2.0 * j / (ny - 1);
            const double at[2][2] = {{x, y}, {0.5 * x, -y}};
            double m[6][6] = {};
            std::fprintf(out, "%d %d", ++label, points);
            for (int t = 0; t < points; ++t) {
                const double u = at[t][0], v = at[t][1];
                const double f[6] = {1.0, u, v, u * u, v * v, u * v};
                std::fprintf(out, " %.17g", u);
                for (int a = 0; a < 6; ++a)
                    for (int b = 0; b < 6; ++b) m[a][b] += f[a] * f[b];
            }
            std::fputc('\n', out);
            for (int a = 0; a < 6; ++a) {
                for (int b = 0; b < 6; ++b) std::fprintf(out, "%.17g ", m[a][b]);
                std::fputc('\n', out);
            }
        }
    std::fclose(out);
}

struct Outcome {
    std::string messages, results;
    int errcode, nprot;
    std::vector<int> numprot, ntpsprot;
    std::vector<double> propsubj, tpsprot, fisherpop, freqprot;
};

Outcome optimise(const std::string &candidates, int ncand, int threads) {
    ScratchFile results("threads_results.txt");
    HostCall call(candidates, results.path(), ncand, 6, 60, {7, 1, 37, 300, 700, 1100, 1481, 1517},
                  std::vector<double>(7, 1.0 / 7), 2);
    fedorov::ThreadCountScope scope(threads, 1.0);
    Outcome outcome;
    outcome.messages = call.run();
    outcome.results = results.contents();
    outcome.errcode = call.errcode;
    outcome.nprot = call.nprot;
    outcome.numprot = call.numprot;
    outcome.ntpsprot = call.ntpsprot;
    outcome.propsubj = call.propsubj;
    outcome.tpsprot = call.tpsprot;
    outcome.fisherpop = call.fisherpop;
    outcome.freqprot = call.freqprot;
    return outcome;
}

TEST(ThreadCount, AWholeOptimisationIsTheSameForEveryThreadCount) {
    for (int points : {1, 2}) {
        SCOPED_TRACE(testing::Message() << "rank " << points);
        ScratchFile candidates("threads_candidates.txt");
        write_surface(candidates.path(), 37, 41, points);  // 1517 candidates
        const Outcome one = optimise(candidates.path(), 1517, 1);
        ASSERT_GE(one.errcode, 1) << one.messages;  // it did iterate
        for (int threads : {2, 3, 8, 64}) {
            SCOPED_TRACE(testing::Message() << threads << " threads");
            const Outcome many = optimise(candidates.path(), 1517, threads);
            EXPECT_EQ(many.messages, one.messages);
            EXPECT_EQ(many.results, one.results);
            EXPECT_EQ(many.errcode, one.errcode);
            EXPECT_EQ(many.nprot, one.nprot);
            EXPECT_EQ(many.numprot, one.numprot);
            EXPECT_EQ(many.ntpsprot, one.ntpsprot);
            EXPECT_EQ(many.propsubj, one.propsubj);
            EXPECT_EQ(many.tpsprot, one.tpsprot);
            EXPECT_EQ(many.fisherpop, one.fisherpop);
            EXPECT_EQ(many.freqprot, one.freqprot);
        }
    }
}

}  // namespace
