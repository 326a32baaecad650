// The results file's records, for the library's own writers.
#ifndef FEDOROV_REPORT_RESULTS_FILE_H
#define FEDOROV_REPORT_RESULTS_FILE_H

#include "fedorov.h"

namespace fedorov {

// Appends one record of pop to path under the title line `title` (with its
// line end), after evaluating the design: what ecritprot writes, whose
// records are titled "INITIALISATION" and "ITERATION  <n>". Returns FEDOROV_OK
// when the record is whole on disk, or FEDOROV_FILE_ERROR after its message:
// the file cannot be opened ("Impossible d'ouvrir le fichier ...", whose
// length goes to *message_length unless it is null; the design is not
// evaluated), or a write or the close failed ("Cannot write results file").
int write_results_record(const char *path, POPROT *pop, const char *title, int *message_length = nullptr);

// The title line of the record of iteration (-1: the initial design).
void results_record_title(int iteration, char (&title)[64]);

}  // namespace fedorov

#endif
