// The fedorov_design record handed to the host: every array allocated by the
// library, released with one call.
#ifndef FEDOROV_ENGINE_DESIGN_RECORD_H
#define FEDOROV_ENGINE_DESIGN_RECORD_H

#include "engine/candidate_set.h"
#include "engine/optimise.h"
#include "fedorov.h"

namespace fedorov {

// The record of a run on cands: on success (run.status >= 0) the final
// design's arrays, written exactly as FedorovInit_R writes its outputs (the
// subjects by the set's costs when it has them); on a failure no protocol,
// but the history and the start. A failed allocation raises
// FEDOROV_OUT_OF_MEMORY.
fedorov_design *make_design_record(const EngineRun &run, const CandidateSet &cands);

}  // namespace fedorov

#endif
