// Every status of the header has its name and meaning in the library, and the
// boundary turns what escapes an operation into one of them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>

#include "base/boundary.h"
#include "fedorov.h"

namespace {

// The header's statuses with their names as the header spells them.
#define STATUS(name) \
    { name, #name }
struct Named {
    int status;
    const char *name;
};
const Named header_statuses[] = {
    STATUS(FEDOROV_OK),           STATUS(FEDOROV_TOO_MANY),
    STATUS(FEDOROV_NO_ADDITION),  STATUS(FEDOROV_NO_CONVERGENCE),
    STATUS(FEDOROV_INTERRUPTED),  STATUS(FEDOROV_LIMIT_REACHED),
    STATUS(FEDOROV_BAD_ARGUMENT), STATUS(FEDOROV_OUT_OF_MEMORY),
    STATUS(FEDOROV_FILE_ERROR),
};
#undef STATUS

TEST(Status, EveryStatusHasItsNameAndItsOwnMeaning) {
    std::set<std::string> meanings;
    for (const Named &s : header_statuses) {
        SCOPED_TRACE(s.name);
        ASSERT_NE(fedorov_status_name(s.status), nullptr);
        EXPECT_STREQ(fedorov_status_name(s.status), s.name);
        const std::string meaning = fedorov_status_string(s.status);
        EXPECT_NE(meaning, "unknown status");
        EXPECT_TRUE(meanings.insert(meaning).second) << meaning;
    }
    // FedorovInit_R's successes are its iteration counts.
    EXPECT_STREQ(fedorov_status_string(37), "success");
    EXPECT_STREQ(fedorov_status_name(37), "FEDOROV_OK");
    for (int other : {-2, -99, -401, -501, -1000000}) {
        EXPECT_STREQ(fedorov_status_string(other), "unknown status") << other;
        EXPECT_EQ(fedorov_status_name(other), nullptr) << other;
    }
}

// A status added to the header without its text fails here: every negative
// FEDOROV_ constant of fedorov.h is a status, read from the header itself.
TEST(Status, TheTableAboveHoldsEveryStatusOfTheHeader) {
    const char *data = std::getenv("FEDOROV_TEST_DATA");
    ASSERT_NE(data, nullptr);
    std::ifstream header(std::string(data) + "/../../include/fedorov.h");
    ASSERT_TRUE(header) << "fedorov.h not found beside " << data;
    const std::regex status_define(R"(^#define +(FEDOROV_[A-Z_]+) +\((-[0-9]+)\))");
    std::set<std::string> listed;
    for (const Named &s : header_statuses) listed.insert(s.name);
    int found = 0;
    std::smatch m;
    for (std::string line; std::getline(header, line);) {
        if (!std::regex_search(line, m, status_define)) continue;
        found++;
        const std::string name = m[1];
        EXPECT_TRUE(listed.count(name)) << name << " is missing from the table";
        EXPECT_STREQ(fedorov_status_name(std::stoi(m[2])), name.c_str());
        EXPECT_STRNE(fedorov_status_string(std::stoi(m[2])), "unknown status") << name;
    }
    // The header's eight failures, and FEDOROV_OK.
    EXPECT_EQ(found + 1, static_cast<int>(listed.size()));
}

TEST(Status, TheBoundaryTurnsWhatEscapesIntoAStatusWithOneMessage) {
    struct Case {
        int (*body)();
        int status;
        const char *message;
    };
    const Case cases[] = {
        {[] { return fedorov::fail(FEDOROV_BAD_ARGUMENT, "fedorov_optimise", "threads is negative."); },
         FEDOROV_BAD_ARGUMENT, "Invalid argument: fedorov_optimise: threads is negative.\n"},
        {[]() -> int { fedorov::raise(FEDOROV_FILE_ERROR, nullptr, "File [%s] does not exist...", "x.txt"); },
         FEDOROV_FILE_ERROR, "File [x.txt] does not exist...\n"},
        {[]() -> int { throw std::bad_alloc(); }, FEDOROV_OUT_OF_MEMORY,
         "Out of memory: memory for the test could not be allocated.\n"},
        {[]() -> int { throw std::runtime_error("boom"); }, FEDOROV_NO_CONVERGENCE, "Internal error: boom\n"},
        {[]() -> int { throw 7; }, FEDOROV_NO_CONVERGENCE, "Internal error\n"},
        {[] { return 12; }, 12, ""},
    };
    for (const Case &c : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(fedorov::entry_boundary("memory for the test", c.body), c.status);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
    }
}

}  // namespace
