// The record constructors for the library's own code: PROTOC_alloc,
// POPROT_alloc and matrix_create without their doors, so that a failed
// allocation raises FEDOROV_OUT_OF_MEMORY to the boundary of the operation
// that the host called (base/boundary.h). The exported doors end the process
// instead, as the header promises a direct caller.
#ifndef FEDOROV_RECORDS_RECORDS_H
#define FEDOROV_RECORDS_RECORDS_H

#include "fedorov.h"

namespace fedorov {

// PROTOC_alloc: both arrays or neither.
void allocate_protocol(PROTOC *p, int ntps, int npar);

// POPROT_alloc: whole, or nothing left behind.
POPROT *allocate_design(int np, int npar, int nmax);

// matrix_create: whole, or nothing left behind.
matrix *allocate_matrix(int nrow, int ncol);

// The subjects a protocol serves: a budget in all (N samples, or money),
// the share frequency of it to a protocol whose subject costs cost (its ntps
// samples, or its price), hence frequency budget / cost subjects (the
// product with the budget first).
inline double subjects_of(double frequency, double budget, double cost) { return frequency * budget / cost; }

}  // namespace fedorov

#endif
