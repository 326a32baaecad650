// The program built without toml++: --study is refused with the reason and
// what to install, as an argument error.
#include <gtest/gtest.h>

#include "exit_codes.h"
#include "study/study.h"

TEST(StudyWithoutToml, StudyFilesAreRefusedWithWhatToInstall) {
    EXPECT_FALSE(fedorov_cli::study_files_supported());
    try {
        fedorov_cli::read_study("s.toml", 0, false);
        ADD_FAILURE() << "read_study returned";
    } catch (const fedorov_cli::Failure &failure) {
        EXPECT_EQ(failure.code(), fedorov_cli::exit_bad_arguments);
        const std::string message = failure.what();
        EXPECT_NE(message.find("--study s.toml: this fedorov was built without toml++"), std::string::npos);
        EXPECT_NE(message.find("libtomlplusplus-dev"), std::string::npos);
    }
}
