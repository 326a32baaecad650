// The bundled pharmacokinetic example's candidates (examples/pk, written by
// the candidate generator before it became a program over this library) and
// the same generator's variance-sum file (tests/data/model): the library's
// matrices are the files' bit for bit (the files hold %.17g, which reads
// back to the same double), in the same order.
#include <fstream>
#include <sstream>

#include "reference_models.h"

using namespace model_test;

namespace {

struct FileCandidate {
    std::vector<double> times;
    std::vector<double> fisher;
};

std::vector<FileCandidate> read_file(const std::string &path, int p) {
    std::ifstream in(path);
    EXPECT_TRUE(in) << path;
    std::vector<FileCandidate> out;
    long label;
    int ntps;
    while (in >> label >> ntps) {
        FileCandidate c;
        c.times.resize(ntps);
        c.fisher.resize(static_cast<size_t>(p) * p);
        for (double &t : c.times) in >> t;
        for (double &f : c.fisher) in >> f;
        out.push_back(c);
    }
    return out;
}

// The generator's model: ka 1.5, CL 2, V 20, exponential random effects of
// variances 0.25, 0.09, 0.04, sigmas 0.1 and 0.1 as standard deviations, a
// single 100 mg dose; 2 to 4 of the times 0.25 ... 48 h.
ModelPtr generator_model(int error_form) {
    ModelPtr m = new_model(structure(1, FEDOROV_INPUT_FIRST_ORDER));
    EXPECT_EQ(fedorov_model_set_sigma_scale(m.get(), FEDOROV_SIGMA_SD), FEDOROV_OK);
    set(m.get(), "ka", 1.5);
    set(m.get(), "CL", 2);
    set(m.get(), "V", 20);
    iiv(m.get(), "ka", 0.25);
    iiv(m.get(), "CL", 0.09);
    iiv(m.get(), "V", 0.04);
    error(m.get(), 1, error_form, 0.1, 0.1);
    arm(m.get(), {{0.0, 100.0, 0.0}});
    return m;
}

void expect_same_as_file(int error_form, const std::string &path) {
    ModelPtr m = generator_model(error_form);
    const std::vector<double> grid = {0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48};
    const int response = 1;
    fedorov_sampling_group g{};
    g.nresponses = 1;
    g.responses = &response;
    g.ntimes = static_cast<int>(grid.size());
    g.times = grid.data();
    g.min_samples = 2;
    g.max_samples = 4;
    fedorov_model_candidates *raw = nullptr;
    ASSERT_EQ(fedorov_model_candidates_create(&raw), FEDOROV_OK);
    CandidatesPtr c(raw);
    ASSERT_EQ(fedorov_model_candidates_build(c.get(), m.get(), 1, &g, nullptr), FEDOROV_OK)
        << fedorov_model_candidates_message(c.get());
    const std::vector<FileCandidate> file = read_file(path, 8);
    ASSERT_EQ(fedorov_model_candidates_count(c.get()), static_cast<int>(file.size()));
    ASSERT_EQ(fedorov_model_candidates_npar(c.get()), 8);
    int differing = 0;
    for (size_t k = 0; k < file.size(); k++) {
        const int n = fedorov_model_candidates_nsamples(c.get(), static_cast<int>(k + 1));
        const double *t = fedorov_model_candidates_times(c.get(), static_cast<int>(k + 1));
        ASSERT_EQ(std::vector<double>(t, t + n), file[k].times) << "candidate " << k + 1;
        const double *f = fedorov_model_candidates_fisher(c.get(), static_cast<int>(k + 1));
        for (int i = 0; i < 64; i++)
            if (f[i] != file[k].fisher[i] && differing++ < 5)
                ADD_FAILURE() << "candidate " << k + 1 << " entry " << i << ": " << f[i] << " vs "
                              << file[k].fisher[i];
    }
    EXPECT_EQ(differing, 0);
}

TEST(GeneratorFiles, BundledExampleSdSumBitForBit) {
    expect_same_as_file(FEDOROV_ERROR_COMBINED_SD, std::string(FEDOROV_EXAMPLES_DIR) + "/pk/candidates.txt");
}

TEST(GeneratorFiles, VarianceSumBitForBit) {
    expect_same_as_file(FEDOROV_ERROR_COMBINED, data_path("model/pk_variance_sum_candidates.txt"));
}

}  // namespace
