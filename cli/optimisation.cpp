#include "optimisation.h"

#include <algorithm>

#include "fedorov.h"
#include "records/packed.h"

namespace fedorov_cli {

Optimisation run_optimisation(const Problem &problem, const InitialDesign &start) {
    const int slots = fedorov::packed_size(problem.p);
    std::string candidates = problem.candidates, results = problem.results;
    char *files[2] = {candidates.data(), results.data()};
    int dims[3] = {problem.ncand, problem.p, problem.samples};
    int nprot = 0, errcode = 0;
    std::vector<int> numprot(slots), ntpsprot(slots);
    std::vector<double> propsubj(slots), fisherpop(slots);
    std::vector<double> tpsprot(static_cast<size_t>(slots) * problem.largest_ntps);
    std::vector<int> protinit;
    protinit.push_back(static_cast<int>(start.candidates.size()));
    protinit.insert(protinit.end(), start.candidates.begin(), start.candidates.end());
    std::vector<double> freqprot(slots);
    std::copy(start.frequencies.begin(), start.frequencies.end(), freqprot.begin());

    FedorovInit_R(files, dims, &nprot, numprot.data(), propsubj.data(), ntpsprot.data(), tpsprot.data(),
                  fisherpop.data(), &errcode, protinit.data(), freqprot.data());

    Optimisation result;
    result.status = errcode;
    if (errcode < 0) return result;
    size_t time = 0;
    for (int i = 0; i < nprot; i++) {
        FinalProtocol protocol;
        protocol.candidate = numprot[i];
        protocol.frequency = freqprot[i];
        protocol.share = propsubj[i];
        // The number of subjects as the entry point computes it before
        // turning it into a share.
        protocol.subjects = freqprot[i] * static_cast<double>(problem.samples) / static_cast<double>(ntpsprot[i]);
        protocol.times.assign(tpsprot.begin() + time, tpsprot.begin() + time + ntpsprot[i]);
        time += ntpsprot[i];
        result.protocols.push_back(std::move(protocol));
    }
    result.fisher = fisherpop;
    return result;
}

const char *status_meaning(int status) {
    switch (status) {
    case FEDOROV_TOO_MANY: return "the design grew past p(p+1)/2 protocols";
    case FEDOROV_NO_ADDITION: return "the design stayed singular: no protocol could be added";
    case FEDOROV_NO_CONVERGENCE: return "the frequency optimisation did not converge";
    case FEDOROV_BAD_ARGUMENT: return "an argument is out of its bounds";
    case FEDOROV_FILE_ERROR: return "the candidate file could not be read or the results file written";
    default: return "unknown status";
    }
}

}  // namespace fedorov_cli
