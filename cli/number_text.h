// Numbers as text, through one printf conversion: the report's tables and the
// picture's labels and coordinates all go through here.
#ifndef FEDOROV_CLI_NUMBER_TEXT_H
#define FEDOROV_CLI_NUMBER_TEXT_H

#include <string>

namespace fedorov_cli {

// value through format, a printf conversion of one double ("%g", "%.5f").
std::string formatted(const char *format, double value);

}  // namespace fedorov_cli

#endif
