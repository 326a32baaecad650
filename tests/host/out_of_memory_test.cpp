// The failing-allocator test: a small optimisation is run once for every
// allocation it makes, with that allocation refused. Each run must end with
// FEDOROV_OUT_OF_MEMORY and one message naming what could not be had, write
// nothing but errcode, and release everything (the sanitizer and valgrind
// runs check that nothing leaks).
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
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

// The forms of the out-of-memory messages: a failed check names its
// expression, refused storage its name, the reader its file.
bool names_what_ran_out(const std::string &message) {
    const bool check = message.rfind("Out of memory: the check `", 0) == 0 &&
                       message.find("!=NULL' failed.\n") != std::string::npos;
    const bool storage = message.rfind("Out of memory: ", 0) == 0 &&
                         message.find(" could not be allocated.\n") != std::string::npos;
    const bool reader = message.rfind("Error in candidate file [", 0) == 0 &&
                        message.find("]: out of memory\n") != std::string::npos;
    return check || storage || reader;
}

struct Outcome {
    int status;
    std::vector<std::string> messages;
    bool outputs_untouched;
    long allocations;
    bool refused;
};

// The quadratic example (1, x, x^2 on 21 points of [-1, 1]), started from
// -0.5, 0.2 and 0.7: four iterations to the D-optimal design.
Outcome run_quadratic(long fail_at) {
    ScratchFile results("out_of_memory.txt");
    HostCall call(test_data("r/quadratic_21.txt"), results.path(), 21, 3, 30, {3, 6, 13, 18},
                  {1.0 / 3, 1.0 / 3, 1.0 / 3});
    Outcome run{};
    char *names[2] = {call.files[0].data(), call.files[1].data()};
    fedorov_set_message_handler(collect, &run.messages);
    {
        const ArmedAllocator allocator(fail_at);
        FedorovInit_R(names, call.dims, &call.nprot, call.numprot.data(), call.propsubj.data(),
                      call.ntpsprot.data(), call.tpsprot.data(), call.fisherpop.data(), &call.errcode,
                      call.protinit.data(), call.freqprot.data());
        run.allocations = allocator.count();
        run.refused = allocator.failed();
    }
    fedorov_set_message_handler(nullptr, nullptr);
    run.status = call.errcode;
    run.outputs_untouched = call.outputs_untouched();
    return run;
}

}  // namespace

TEST(OutOfMemory, EveryAllocationOfTheEntryPointCanFailWithAStatus) {
    const Outcome unhindered = run_quadratic(0);
    ASSERT_EQ(unhindered.status, 4);
    ASSERT_TRUE(unhindered.messages.empty());
    ASSERT_GT(unhindered.allocations, 0);
    std::printf("FedorovInit_R on the quadratic example: %ld allocations, each refused in turn\n",
                unhindered.allocations);
    std::map<std::string, int> forms;  // how often each message came
    for (long n = 1; n <= unhindered.allocations; n++) {
        SCOPED_TRACE("allocation " + std::to_string(n) + " refused");
        const Outcome run = run_quadratic(n);
        ASSERT_TRUE(run.refused);
        EXPECT_EQ(run.status, FEDOROV_OUT_OF_MEMORY);
        ASSERT_EQ(run.messages.size(), 1u);
        EXPECT_TRUE(names_what_ran_out(run.messages[0])) << run.messages[0];
        EXPECT_TRUE(run.outputs_untouched);
        if (HasFailure()) break;  // one allocation's trace is enough
        const std::string &message = run.messages[0];
        forms[message.rfind("Error in candidate file", 0) == 0 ? "the reader's out of memory\n" : message]++;
    }
    for (const auto &form : forms) std::printf("  %5d times: %s", form.second, form.first.c_str());
}
