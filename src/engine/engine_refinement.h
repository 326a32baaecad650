// The refinement as the engine's post-processing step.
#ifndef FEDOROV_ENGINE_ENGINE_REFINEMENT_H
#define FEDOROV_ENGINE_ENGINE_REFINEMENT_H

#include "engine/optimise.h"

namespace fedorov {

// Refines run.design, the exchange loop's final population protocol, when
// the loop ended with a design worth refining (iterations made, -1 or -100):
// replaces it by the refined design (evaluated by lik) and records the
// outcome in run.refinement; appends the design to the options' results
// file under the title "REFINEMENT  <steps>" (when it cannot be written,
// run.status becomes FEDOROV_FILE_ERROR). A singular design (-10), an
// interrupted run or a refinement that cannot start leaves the run as it
// was.
void refine_engine_run(const PROTOC *cands, int ncand, const fedorov_options &options, EngineRun &run);

}  // namespace fedorov

#endif
