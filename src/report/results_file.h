// The results file's records, for the library's own writers.
#ifndef FEDOROV_REPORT_RESULTS_FILE_H
#define FEDOROV_REPORT_RESULTS_FILE_H

#include "fedorov.h"

namespace fedorov {

// Appends one record of pop to path under the title line `title` (with its
// line end): what ecritprot writes, whose records are titled
// "INITIALISATION" and "ITERATION  <n>". Same results and messages.
int write_results_record(const char *path, POPROT *pop, const char *title);

}  // namespace fedorov

#endif
