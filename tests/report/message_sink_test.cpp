// The message sink: with a handler installed every message of a failure
// path reaches the handler, in order and with its exact bytes, and nothing
// reaches stderr; with the default restored the same bytes go to stderr.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "exchange/design_fixture.h"
#include "fedorov.h"
#include "host/host_call.h"
#include "base/boundary.h"

using fedorov_test::Candidate;
using fedorov_test::Candidates;
using fedorov_test::Design;
using fedorov_test::HostCall;
using fedorov_test::ScratchFile;
using fedorov_test::test_data;

namespace {

// Collects what the handler receives; installs itself for its lifetime.
class CollectedMessages {
public:
    CollectedMessages() { fedorov_set_message_handler(&collect, this); }
    ~CollectedMessages() { fedorov_set_message_handler(nullptr, nullptr); }
    CollectedMessages(const CollectedMessages &) = delete;
    CollectedMessages &operator=(const CollectedMessages &) = delete;

    std::string joined() const {
        std::string all;
        for (const std::string &m : messages) all += m;
        return all;
    }
    std::vector<std::string> messages;

private:
    static void collect(void *context, const char *message) {
        static_cast<CollectedMessages *>(context)->messages.emplace_back(message);
    }
};

}  // namespace

TEST(MessageSink, EveryFailureOfTheEntryPointGoesToTheHandler) {
    const std::string four = test_data("exchange/four_directions.txt");
    const std::string missing = test_data("exchange/no_such_file.txt");
    const std::string malformed = test_data("cli/bad_number.txt");
    const std::string singular = "Singular matrix in routine ludcmp \n";
    struct Case {
        const char *what;
        std::string candidates;
        int ncand, p;
        std::vector<int> initial;
        std::vector<double> freqs;
        int status;
        std::vector<std::string> messages;
    };
    // The -10 path: lik's singular message once for the loop's first
    // evaluation, once for ecritprot's, then once per attempt to add (100).
    std::vector<std::string> singular_path(102, singular);
    singular_path.push_back("Unable to find a new protocol to add \n");
    singular_path.push_back("Could not find a new protocol to add\n");
    const std::vector<Case> cases = {
        {"missing file",
         missing,
         4,
         2,
         {1, 1},
         {1.0},
         FEDOROV_FILE_ERROR,
         {"File [" + missing + "] does not exist...\n", "Check file names.\n"}},
        {"malformed file",
         malformed,
         2,
         2,
         {1, 1},
         {1.0},
         FEDOROV_FILE_ERROR,
         {"Error in candidate file [" + malformed +
              "], candidate 2, line 6: expected a matrix entry (row 2, column 2), found \"abc\"\n",
          "Check file names.\n"}},
        {"bad argument",
         four,
         4,
         2,
         {2, 5, 1},
         {0.5, 0.5},
         FEDOROV_BAD_ARGUMENT,
         {"Invalid argument: protinit[1] (initial candidate number) is 5; it must be from 1 to 4.\n"}},
        {"too many protocols",
         four,
         4,
         2,
         {3, 1, 2, 3},
         {1.0 / 3, 1.0 / 3, 1.0 / 3},
         FEDOROV_TOO_MANY,
         {"The number of elementary protocols has reachedthe limit.\n",
          "Please program the index limitation step...\n",
          "Number of protocols in population protocol too large\n"}},
        {"singular design", four, 4, 2, {1, 1}, {1.0}, FEDOROV_NO_ADDITION, singular_path},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScratchFile results("sink.txt");
        HostCall call(c.candidates, results.path(), c.ncand, c.p, 1, c.initial, c.freqs);
        std::string on_stderr;
        {
            CollectedMessages collected;
            on_stderr = call.run();
            EXPECT_EQ(collected.messages, c.messages);
        }
        EXPECT_EQ(on_stderr, "");
        EXPECT_EQ(call.errcode, c.status);

        // The default again: the same bytes on stderr.
        ScratchFile again("sink_default.txt");
        HostCall by_default(c.candidates, again.path(), c.ncand, c.p, 1, c.initial, c.freqs);
        std::string expected;
        for (const std::string &m : c.messages) expected += m;
        EXPECT_EQ(by_default.run(), expected);
    }
}

TEST(MessageSink, TheLoopsOwnFailuresAndTheInternalErrorGoToTheHandler) {
    CollectedMessages collected;
    testing::internal::CaptureStderr();

    // -100: diag(a, 1) over 600 protocols needs more than 500 cycles (the
    // exchange loop's own fixture).
    std::vector<Candidate> list;
    std::vector<int> members;
    const int n = 600;
    for (int i = 0; i < n; i++) {
        list.push_back({{1.0}, {i + 1.0, 0, 1}});
        members.push_back(i);
    }
    list.push_back({{1.0}, {1e4, 0, 1}});
    Candidates cands(2, list);
    Design design(cands, members, std::vector<double>(n, 1.0 / n), n + 2);
    ScratchFile results("sink_no_convergence.txt");
    EXPECT_EQ(main_opt(cands.get(), design.get(), results.path(), cands.count()), -100);
    EXPECT_EQ(collected.messages, (std::vector<std::string>{"Pb with convergence in doptimal \n"}));

    collected.messages.clear();
    EXPECT_GT(ecritprot("no_such_directory/results.txt", design.get(), 0), 0);
    EXPECT_EQ(collected.joined(),
              "Impossible d'ouvrir le fichier no_such_directory/results.txt en lecture/\xe9"
              "criture\n");

    collected.messages.clear();
    int errcode = 0;
    errcode =
        fedorov::entry_boundary("memory for the optimisation", []() -> int { throw std::runtime_error("boom"); });
    EXPECT_EQ(errcode, FEDOROV_NO_CONVERGENCE);
    EXPECT_EQ(collected.messages, (std::vector<std::string>{"Internal error: boom\n"}));

    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(MessageSink, ConsoleDumpsReachTheHandlerWithTheirBytes) {
    Candidates cands(2, {{{0.5, 2.0}, {4, 1, 9}}});
    CollectedMessages collected;
    testing::internal::CaptureStderr();
    PROTOC_print(&cands.get()[0]);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // "%lf  " per value; each row ends with a newline and a blank.
    EXPECT_EQ(collected.joined(),
              "Temps du protocole :0.500000  2.000000  \n "
              "Matrice d'information de Fisher :\n"
              "4.000000  \n 1.000000  9.000000  \n ");
}

TEST(MessageSink, TheContextGoesWithTheHandlerAndNullRestoresTheDefault) {
    std::string first, second;
    auto append = [](void *context, const char *message) { *static_cast<std::string *>(context) += message; };
    fedorov_set_message_handler(append, &first);
    index_limit();
    fedorov_set_message_handler(append, &second);
    index_limit();
    fedorov_set_message_handler(nullptr, &first);
    testing::internal::CaptureStderr();
    index_limit();
    const std::string warning =
        "The number of elementary protocols has reachedthe limit.\nPlease program the index limitation step...\n";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
    EXPECT_EQ(first, warning);
    EXPECT_EQ(second, warning);
}

// What a candidate file or a file name carries reaches the messages as text a
// terminal shows, never as its controls: the C0 controls but the line end,
// DEL and the C1 controls (in UTF-8, or raw bytes outside it) as \xNN; a NUL
// no longer cuts the message short. Printable bytes, UTF-8 or ISO 8859-1,
// are kept.
TEST(MessageSink, ControlCharactersFromTheInputAreEscaped) {
    struct Case {
        const char *what;
        std::string label;  // the first candidate's label, which the reader refuses
        std::string shown;  // as the message quotes it
    } cases[] = {
        {"a title sequence", "\x1b]0;pwned\x07", "\"\\x1b]0;pwned\\x07\""},
        {"a NUL", std::string("ab\0cd", 5), "\"ab\\x00cd\""},
        {"a backspace and DEL", "a\bb\x7f", "\"a\\x08b\\x7f\""},
        {"a C1 control in UTF-8",
         "x\xc2\x9b"
         "31m",
         "\"x\\xc2\\x9b31m\""},
        {"a C1 control as a single byte",
         "x\x9b"
         "31m",
         "\"x\\x9b31m\""},
        {"UTF-8 text, a continuation byte 0x9b included", "\xc5\x9b\xc3\xa9t\xc3\xa9",
         "\"\xc5\x9b\xc3\xa9t\xc3\xa9\""},
        {"ISO 8859-1 text", "\xe9t\xe9", "\"\xe9t\xe9\""},
    };
    for (const Case &c : cases) {
        ScratchFile file("control_label.txt");
        std::ofstream(file.path(), std::ios::binary) << c.label << " 1 0.5 1 0 0 1\n";
        CollectedMessages collected;
        fedorov_candidates *set = nullptr;
        EXPECT_EQ(fedorov_candidates_read(file.path(), 1, 2, 10, 1, &set), FEDOROV_FILE_ERROR) << c.what;
        ASSERT_EQ(collected.messages.size(), 1u) << c.what;
        EXPECT_EQ(collected.messages[0], "Error in candidate file [" + std::string(file.path()) +
                                             "], candidate 1, line 1: expected the label (an integer), found " +
                                             c.shown + "\n")
            << c.what;
    }
    // A file name is shown the same way.
    const std::string name = testing::TempDir() + "no\x1b[31mfile.txt";
    CollectedMessages collected;
    fedorov_candidates *set = nullptr;
    EXPECT_EQ(fedorov_candidates_read(name.c_str(), 1, 2, 10, 1, &set), FEDOROV_FILE_ERROR);
    ASSERT_FALSE(collected.messages.empty());
    EXPECT_EQ(collected.messages[0].rfind("File [" + testing::TempDir() + "no\\x1b[31mfile.txt]", 0), 0u)
        << collected.messages[0];
}
