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
// The refinement optimises the chosen criterion; a design singular for it
// ends the run with FEDOROV_NO_ADDITION (for D the exchange's record stays,
// as before).
void refine_engine_run(const PROTOC *cands, const fedorov_options &options, const CriterionChoice &choice,
                       EngineRun &run);

}  // namespace fedorov

#endif
