// The failing-allocator test: small optimisations, each run once for every
// allocation it makes with that allocation refused. Each run must end with
// FEDOROV_OUT_OF_MEMORY and one message naming what could not be had, hand
// back nothing, and release everything (the sanitizer and valgrind runs of
// this test check that nothing leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "parallel/threads.h"
#include "host/failing_allocator.h"
#include "host/host_call.h"

using fedorov_test::ArmedAllocator;
using fedorov_test::HostCall;
using fedorov_test::ScratchFile;
using fedorov_test::test_data;
using fedorov_test::UnarmedAllocator;

namespace {

void collect(void *context, const char *message) {
    const UnarmedAllocator test_storage;
    static_cast<std::vector<std::string> *>(context)->emplace_back(message);
}

// The two forms of the out-of-memory messages: a failed check names its
// expression, refused storage what it was for.
bool names_what_ran_out(const std::string &message) {
    const bool check = message.rfind("Out of memory: the check `", 0) == 0 &&
                       message.find("!=NULL' failed.\n") != std::string::npos;
    const bool storage = message.rfind("Out of memory: ", 0) == 0 &&
                         message.find(" could not be allocated.\n") != std::string::npos;
    return check || storage;
}

// One run of a call: its status, whether it handed back nothing (only the
// status) as a failure must, and on success what it handed back, as text.
struct Outcome {
    int status;
    bool nothing_handed_back;
    std::string result;
};

std::string exact_text(const std::vector<double> &values) {
    std::string text;
    char number[32];
    for (double v : values) {
        std::snprintf(number, sizeof number, "%a ", v);
        text += number;
    }
    return text;
}
using Call = std::function<Outcome()>;

// The slow runs (valgrind) split the refusals over several processes:
// FEDOROV_OOM_SHARDS=s and FEDOROV_OOM_SHARD=k (0 <= k < s) refuse the
// allocations n with n % s == k.
long environment_number(const char *name, long otherwise) {
    const char *value = std::getenv(name);
    return value != nullptr ? std::atol(value) : otherwise;
}

// Runs call unhindered (it must succeed silently), then once for each of its
// allocations with that one refused. With detours allowed, a refusal may also
// be met by another way to the same result (the parallel reader steps aside
// for the sequential one; a thread that cannot be started leaves its part to
// the calling thread): the same status and result, no message. Returns the
// number of allocations.
long refuse_each_allocation(const Call &call, bool detours_allowed = false) {
    if (fedorov::current_thread_count() > 1) detours_allowed = true;
    const long shards = environment_number("FEDOROV_OOM_SHARDS", 1);
    const long shard = environment_number("FEDOROV_OOM_SHARD", 0);
    std::vector<std::string> messages;
    fedorov_set_message_handler(collect, &messages);
    long allocations = 0;
    Outcome unhindered{};
    {
        const ArmedAllocator allocator(0);
        unhindered = call();
        allocations = allocator.count();
    }
    EXPECT_GE(unhindered.status, 0);
    EXPECT_TRUE(messages.empty());
    EXPECT_GT(allocations, 0);
    std::map<std::string, int> forms;  // how often each message came
    long refused_runs = 0;
    long detours = 0;
    for (long n = 1; n <= allocations && !testing::Test::HasFailure(); n++) {
        if (n % shards != shard) continue;
        refused_runs++;
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        messages.clear();
        bool refused = false;
        Outcome outcome{};
        {
            const ArmedAllocator allocator(n);
            outcome = call();
            refused = allocator.failed();
        }
        EXPECT_TRUE(refused);
        if (detours_allowed && outcome.status == unhindered.status && messages.empty()) {
            EXPECT_EQ(outcome.result, unhindered.result);
            detours++;
            continue;
        }
        EXPECT_EQ(outcome.status, FEDOROV_OUT_OF_MEMORY);
        EXPECT_TRUE(outcome.nothing_handed_back);
        EXPECT_EQ(messages.size(), 1u);
        if (messages.size() != 1) break;
        const std::string &message = messages[0];
        EXPECT_TRUE(names_what_ran_out(message)) << message;
        forms[message]++;
    }
    fedorov_set_message_handler(nullptr, nullptr);
    std::printf("%ld allocations; %ld of them refused in turn (shard %ld of %ld); %ld met by a detour:\n",
                allocations, refused_runs, shard, shards, detours);
    for (const auto &form : forms) std::printf("  %5d times: %s", form.second, form.first.c_str());
    return allocations;
}

const std::string quadratic = test_data("r/quadratic_21.txt");

}  // namespace

// The quadratic example (1, x, x^2 on 21 points of [-1, 1]), started from
// -0.5, 0.2 and 0.7: four iterations to the D-optimal design.
TEST(OutOfMemory, FedorovInitR) {
    ScratchFile results("out_of_memory.txt");
    refuse_each_allocation([&] {
        std::optional<HostCall> arrays;
        {
            const UnarmedAllocator not_the_library;
            arrays.emplace(quadratic, results.path(), 21, 3, 30, std::vector<int>{3, 6, 13, 18},
                           std::vector<double>{1.0 / 3, 1.0 / 3, 1.0 / 3});
        }
        HostCall &call = *arrays;
        char *names[2] = {call.files[0].data(), call.files[1].data()};
        FedorovInit_R(names, call.dims, &call.nprot, call.numprot.data(), call.propsubj.data(),
                      call.ntpsprot.data(), call.tpsprot.data(), call.fisherpop.data(), &call.errcode,
                      call.protinit.data(), call.freqprot.data());
        const UnarmedAllocator not_the_library;
        Outcome outcome{call.errcode, call.errcode >= 0 || call.outputs_untouched(), ""};
        if (call.errcode >= 0) {
            std::vector<double> handed_back(call.numprot.begin(), call.numprot.begin() + call.nprot);
            handed_back.insert(handed_back.end(), call.freqprot.begin(), call.freqprot.begin() + call.nprot);
            outcome.result = exact_text(handed_back);
        }
        arrays.reset();
        return outcome;
    });
}

// The engine on the same example: the file read into a set, the greedy
// start, the optimisation with its results file, and the certificate.
TEST(OutOfMemory, EngineReadOptimiseCertify) {
    ScratchFile results("out_of_memory_engine.txt");
    refuse_each_allocation(
        [&] {
            fedorov_candidates *set = nullptr;
            int status = fedorov_candidates_read(quadratic.c_str(), 21, 3, 30, 1, &set);
            if (status < 0) return Outcome{status, set == nullptr, ""};
            fedorov_options options;
            fedorov_options_init(&options);
            options.results_file = results.path();
            options.threads = 1;
            fedorov_design *design = nullptr;
            status = fedorov_optimise(set, &options, &design);
            if (status < 0) {
                fedorov_candidates_free(set);
                return Outcome{status, design == nullptr, ""};
            }
            fedorov_certificate certificate{};
            status = fedorov_certificate_compute(set, design->nprot, design->candidates, design->frequencies, 1,
                                                 nullptr, &certificate);
            Outcome outcome{status, status >= 0 || certificate.max_variance == 0.0, ""};
            {
                const UnarmedAllocator not_the_library;
                std::vector<double> handed_back(design->candidates, design->candidates + design->nprot);
                handed_back.insert(handed_back.end(), design->frequencies, design->frequencies + design->nprot);
                handed_back.push_back(design->det);
                handed_back.push_back(certificate.max_variance);
                outcome.result = exact_text(handed_back);
            }
            fedorov_design_free(design);
            fedorov_candidates_free(set);
            return outcome;
        },
        true);
}

// The quadratic example given from memory (F(x) = (1, x, x^2)(1, x, x^2)^T
// on 21 points of [-1, 1]), the greedy start, the exchange followed by the
// refinement, no results file; then the exact design of 30 subjects and the
// predicted precision of the design.
TEST(OutOfMemory, EngineFromMemoryRefinedExactPrecision) {
    std::vector<int> ntps(21, 1);
    std::vector<double> times, fisher;
    for (int k = 0; k < 21; k++) {
        const double x = -1.0 + k / 10.0;
        const double f[3] = {1.0, x, x * x};
        times.push_back(x);
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++) fisher.push_back(f[i] * f[j]);
    }
    refuse_each_allocation([&] {
        fedorov_candidates *set = nullptr;
        int status = fedorov_candidates_from_memory(21, 3, 30, ntps.data(), times.data(), fisher.data(), &set);
        if (status < 0) return Outcome{status, set == nullptr, ""};
        fedorov_options options;
        fedorov_options_init(&options);
        options.refine = 1;
        options.threads = 1;
        fedorov_design *design = nullptr;
        status = fedorov_optimise(set, &options, &design);
        if (status < 0) {
            fedorov_candidates_free(set);
            return Outcome{status, design == nullptr, ""};
        }
        int counts[6] = {0};
        fedorov_exact exact{};
        status = fedorov_exact_design(fedorov_candidates_records(set), 21, 30, design->nprot, design->candidates,
                                      design->frequencies, 30, counts, nullptr, &exact);
        double covariance[6] = {0}, se[3] = {0};
        bool nothing_written = true;  // fedorov_precision writes nothing on a failure
        if (status >= 0) {
            status = fedorov_precision(3, design->fisher, nullptr, covariance, se, nullptr);
            for (double v : covariance) nothing_written = nothing_written && v == 0.0;
            for (double v : se) nothing_written = nothing_written && v == 0.0;
        }
        Outcome outcome{status, status >= 0 || nothing_written, ""};
        {
            const UnarmedAllocator not_the_library;
            std::vector<double> handed_back(design->candidates, design->candidates + design->nprot);
            handed_back.insert(handed_back.end(), design->frequencies, design->frequencies + design->nprot);
            handed_back.insert(handed_back.end(), counts, counts + design->nprot);
            handed_back.insert(handed_back.end(), se, se + 3);
            outcome.result = exact_text(handed_back);
        }
        fedorov_design_free(design);
        fedorov_candidates_free(set);
        return outcome;
    });
}
