// One call of the entry point with its eleven arrays, filled with sentinels
// so that a test sees which outputs were written.
#ifndef FEDOROV_TESTS_HOST_HOST_CALL_H
#define FEDOROV_TESTS_HOST_HOST_CALL_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "fedorov.h"

namespace fedorov_test {

inline std::string test_data(const std::string &relative) {
    const char *root = std::getenv("FEDOROV_TEST_DATA");
    return std::string(root ? root : "tests/data") + "/" + relative;
}

struct HostCall {
    static constexpr int sentinel = -7;

    HostCall(std::string candidate_file, std::string results_file, int ncand, int p, int N,
             std::vector<int> initial, std::vector<double> freqs, int max_ntps = 1)
        : files{std::move(candidate_file), std::move(results_file)},
          dims{ncand, p, N},
          protinit(std::move(initial)) {
        const int t = p >= 0 && p < 1000 ? p * (p + 1) / 2 : 1;
        const size_t slots = static_cast<size_t>(t > 0 ? t : 1);
        numprot.assign(slots, sentinel);
        ntpsprot.assign(slots, sentinel);
        propsubj.assign(slots, sentinel);
        fisherpop.assign(slots, sentinel);
        tpsprot.assign(slots * static_cast<size_t>(max_ntps), sentinel);
        freqprot.assign(slots, sentinel);
        for (size_t i = 0; i < freqs.size(); i++) freqprot[i] = freqs[i];
        initial_freqprot = freqprot;
    }

    // Runs the call and returns what it wrote on stderr.
    std::string run() {
        char *names[2] = {files[0].data(), files[1].data()};
        testing::internal::CaptureStderr();
        FedorovInit_R(names, dims, &nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                      fisherpop.data(), &errcode, protinit.data(), freqprot.data());
        return testing::internal::GetCapturedStderr();
    }

    std::string files[2];
    int dims[3];
    std::vector<int> protinit;
    int nprot = sentinel;
    std::vector<int> numprot, ntpsprot;
    std::vector<double> propsubj, tpsprot, fisherpop, freqprot, initial_freqprot;
    int errcode = sentinel;

    // True when no output other than errcode was written.
    bool outputs_untouched() const {
        auto all = [](const auto &v) {
            for (auto x : v)
                if (x != sentinel) return false;
            return true;
        };
        return nprot == sentinel && all(numprot) && all(ntpsprot) && all(propsubj) && all(tpsprot) &&
               all(fisherpop) && freqprot == initial_freqprot;
    }
};

}  // namespace fedorov_test

#endif
