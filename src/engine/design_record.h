// The fedorov_design record handed to the host: every array allocated by the
// library, released with one call.
#ifndef FEDOROV_ENGINE_DESIGN_RECORD_H
#define FEDOROV_ENGINE_DESIGN_RECORD_H

#include "engine/optimise.h"
#include "fedorov.h"

namespace fedorov {

// The record of a run on N samples: on success (run.status >= 0) the final
// design's arrays, written exactly as FedorovInit_R writes its outputs; on a
// failure no protocol, but the history and the start. A failed allocation
// raises FEDOROV_OUT_OF_MEMORY.
fedorov_design *make_design_record(const EngineRun &run, int npar, int N);

}  // namespace fedorov

#endif
