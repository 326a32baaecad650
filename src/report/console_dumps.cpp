// Readable dumps of the design records through the message sink, for native
// code that works with the records directly; the library itself never calls
// them. A dump arrives at the sink in pieces (a heading, each value, each row
// end), whose bytes together are the dump.
#include "fedorov.h"
#include "base/packed.h"
#include "base/messages.h"

namespace {

void print_value(double value) { fedorov::emit_messagef("%lf  ", value); }

// Every row of values ends with a newline and one blank, so whatever follows
// a row starts with that blank.
void end_row() { fedorov::emit_message("\n "); }

void print_values(const double *values, int count) {
    for (int k = 0; k < count; k++) print_value(values[k]);
}

// A packed symmetric matrix shown as its lower triangle: row r holds the r+1
// consecutive entries (r, 0) .. (r, r), so the values appear in stored order.
void print_lower_triangle(const double *packed, int order) {
    for (int r = 0; r < order; r++) {
        print_values(packed + fedorov::packed_index(r, 0), r + 1);
        end_row();
    }
}

void print_count_heading(const POPROT *p) {
    fedorov::emit_messagef("Population protocol with %d individual protocols :\n", p->np);
}

}  // namespace

extern "C" {

FEDOROV_API void PROTOC_print(const PROTOC *p) {
    fedorov::emit_message("Temps du protocole :");
    print_values(p->tps, p->ntps);
    end_row();
    fedorov::emit_message("Matrice d'information de Fisher :\n");
    print_lower_triangle(p->fisher, p->npar);
}

FEDOROV_API void POPROT_print(const POPROT *p, int flag) {
    const bool with_fisher = flag == 1;
    print_count_heading(p);
    for (int i = 0; i < p->np; i++) {
        const PROTOC &protocol = p->pind[i];
        fedorov::emit_messagef("protocol %d with frequency %lf\n", p->num[i], p->freq[i]);
        fedorov::emit_message("Sampling times :");
        print_values(protocol.tps, protocol.ntps);
        end_row();
        if (with_fisher) {
            fedorov::emit_message("Fisher information matrix :\n");
            print_lower_triangle(protocol.fisher, protocol.npar);
            end_row();
        }
    }
}

FEDOROV_API void POPROT_printfisher(const POPROT *p) {
    print_count_heading(p);
    fedorov::emit_message("Fisher information matrix :\n");
    print_lower_triangle(p->fisher, p->npar);
    fedorov::emit_message("Inverse matrix :\n");
    print_lower_triangle(p->finv, p->npar);
}

FEDOROV_API void matrix_print(const matrix *mat) {
    for (int r = 0; r < mat->nrow; r++) {
        print_values(mat->m[r], mat->ncol);
        end_row();
    }
}

}  // extern "C"
