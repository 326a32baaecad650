// Construction, copy and release of the design records.
#include "records/records.h"

#include <cstdlib>
#include <cstring>

#include "base/allocation.h"
#include "base/boundary.h"
#include "base/packed.h"

using fedorov::element_count;
using fedorov::packed_size;
using fedorov::zero_alloc;

// A failed check of a record under construction first releases what the
// record holds, so that nothing is left behind when the failure unwinds.
#define FEDOROV_CHECK_OR_RELEASE(expression, release) \
    ((expression)                                     \
         ? (void)0                                    \
         : ((release), ::fedorov::raise(FEDOROV_OUT_OF_MEMORY, nullptr, "the check `%s' failed.", #expression)))

namespace {

void release_design(POPROT *p) {
    POPROT_destroy(p);
    std::free(p);
}

void release_matrix(matrix *mat) {
    matrix_destroy(mat);
    std::free(mat);
}

}  // namespace

namespace fedorov {

void allocate_protocol(PROTOC *p, int ntps, int npar) {
    p->ntps = ntps;
    p->tps = zero_alloc<double>(element_count(ntps));
    FEDOROV_CHECK(p->tps!=NULL);
    p->npar = npar;
    p->fisher = zero_alloc<double>(element_count(packed_size(npar)));
    // Both arrays or neither: the record must not keep half of what it was
    // given when the failure unwinds.
    if (p->fisher == NULL) {
        std::free(p->tps);
        p->tps = NULL;
    }
    FEDOROV_CHECK(p->fisher!=NULL);
}

POPROT *allocate_design(int np, int npar, int nmax) {
    POPROT *p = zero_alloc<POPROT>(1);
    FEDOROV_CHECK(p!=NULL);
    p->nmax = nmax;
    p->np = np;
    p->npar = npar;
    const std::size_t slots = element_count(nmax);
    const std::size_t entries = element_count(packed_size(npar));
    p->num = zero_alloc<int>(slots);
    FEDOROV_CHECK_OR_RELEASE(p->num!=NULL, release_design(p));
    p->pind = zero_alloc<PROTOC>(slots);
    FEDOROV_CHECK_OR_RELEASE(p->pind!=NULL, release_design(p));
    p->freq = zero_alloc<double>(slots);
    FEDOROV_CHECK_OR_RELEASE(p->freq!=NULL, release_design(p));
    p->fisher = zero_alloc<double>(entries);
    FEDOROV_CHECK_OR_RELEASE(p->fisher!=NULL, release_design(p));
    p->finv = zero_alloc<double>(entries);
    FEDOROV_CHECK_OR_RELEASE(p->finv!=NULL, release_design(p));
    p->det = 1.0;
    return p;
}

matrix *allocate_matrix(int nrow, int ncol) {
    matrix *mat = zero_alloc<matrix>(1);
    FEDOROV_CHECK(mat!=NULL);
    mat->nrow = nrow;
    mat->ncol = ncol;
    mat->m = zero_alloc<double *>(element_count(nrow));
    FEDOROV_CHECK_OR_RELEASE(mat->m!=NULL, release_matrix(mat));
    for (int i = 0; i < nrow; i++) {
        mat->m[i] = zero_alloc<double>(element_count(ncol));
        FEDOROV_CHECK_OR_RELEASE(mat->m[i]!=NULL, release_matrix(mat));
    }
    return mat;
}

}  // namespace fedorov

extern "C" {

FEDOROV_API void PROTOC_alloc(PROTOC *p, int ntps, int npar) {
    fedorov::record_operation("work storage of PROTOC_alloc", [&] { fedorov::allocate_protocol(p, ntps, npar); });
}

FEDOROV_API void PROTOC_copy(const PROTOC *src, PROTOC *dst) {
    if (src->ntps > 0) std::memcpy(dst->tps, src->tps, sizeof(double) * static_cast<std::size_t>(src->ntps));
    const int entries = packed_size(src->npar);
    if (entries > 0) std::memcpy(dst->fisher, src->fisher, sizeof(double) * static_cast<std::size_t>(entries));
}

FEDOROV_API void PROTOC_destroy(PROTOC *p) {
    if (p == NULL) return;
    std::free(p->fisher);
    std::free(p->tps);
    p->fisher = NULL;
    p->tps = NULL;
}

FEDOROV_API POPROT *POPROT_alloc(int np, int npar, int nmax) {
    return fedorov::record_operation("work storage of POPROT_alloc",
                                     [&] { return fedorov::allocate_design(np, npar, nmax); });
}

FEDOROV_API void POPROT_destroy(POPROT *p) {
    if (p == NULL) return;
    std::free(p->finv);
    std::free(p->fisher);
    std::free(p->freq);
    std::free(p->pind);
    std::free(p->num);
    p->finv = p->fisher = p->freq = NULL;
    p->pind = NULL;
    p->num = NULL;
}

FEDOROV_API void POPROT_free(POPROT *p) {
    if (p == NULL) return;
    for (int i = 0; i < p->np; i++) PROTOC_destroy(&p->pind[i]);
    POPROT_destroy(p);
    std::free(p);
}

FEDOROV_API void PROTOC_array_free(PROTOC *cands, int count) {
    if (cands == NULL) return;
    for (int i = 0; i < count; i++) PROTOC_destroy(&cands[i]);
    std::free(cands);
}

FEDOROV_API matrix *matrix_create(int nrow, int ncol) {
    return fedorov::record_operation("work storage of matrix_create",
                                     [&] { return fedorov::allocate_matrix(nrow, ncol); });
}

FEDOROV_API void matrix_destroy(matrix *mat) {
    if (mat == NULL || mat->m == NULL) return;
    for (int i = 0; i < mat->nrow; i++) std::free(mat->m[i]);
    std::free(mat->m);
    mat->m = NULL;
}

}  // extern "C"
