#include "engine/design_output.h"

#include "base/packed.h"
#include "records/records.h"

namespace fedorov {

namespace {

// The outputs with w_i, the subjects of slot i, from slot_subjects(i).
template <typename SubjectsOf>
void write_slots(const POPROT *pop, const DesignOutputs &out, const SubjectsOf &slot_subjects) {
    *out.nprot = pop->np;
    double subjects = 0;
    for (int i = 0; i < pop->np; i++) {
        out.numprot[i] = pop->num[i] + 1;
        out.ntpsprot[i] = pop->pind[i].ntps;
        const double w = slot_subjects(i);
        out.propsubj[i] = w;
        if (out.subjects != nullptr) out.subjects[i] = w;
        subjects += w;
        out.freqprot[i] = pop->freq[i];
    }
    int next_time = 0;
    for (int i = 0; i < pop->np; i++) {
        out.propsubj[i] = out.propsubj[i] / subjects;
        for (int t = 0; t < pop->pind[i].ntps; t++) out.tpsprot[next_time++] = pop->pind[i].tps[t];
    }
    const int entries = packed_size(pop->npar);
    for (int e = 0; e < entries; e++) out.fisherpop[e] = pop->fisher[e];
}

}  // namespace

void write_design(const POPROT *pop, int N, const DesignOutputs &out) {
    write_slots(pop, out, [&](int i) {
        return subjects_of(pop->freq[i], static_cast<double>(N), static_cast<double>(pop->pind[i].ntps));
    });
}

void write_costed_design(const POPROT *pop, double budget, const double *costs, const DesignOutputs &out) {
    write_slots(pop, out, [&](int i) { return subjects_of(pop->freq[i], budget, costs[pop->num[i]]); });
}

}  // namespace fedorov
