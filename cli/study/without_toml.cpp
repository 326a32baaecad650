// The program built without toml++: study files are refused with the reason.
#include "exit_codes.h"
#include "study/study.h"

namespace fedorov_cli {

bool study_files_supported() { return false; }

Study read_study(const std::string &path, int, bool) {
    throw Failure(exit_bad_arguments,
                  "--study " + path +
                      ": this fedorov was built without toml++, which reads study files; install it "
                      "(Debian: libtomlplusplus-dev, or scripts/install-deps study) and build again");
}

}  // namespace fedorov_cli
