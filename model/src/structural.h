// The structural model's predictions as jets: the central concentration of
// an arm at a time, and the effect it drives.
#ifndef FEDOROV_MODEL_STRUCTURAL_H
#define FEDOROV_MODEL_STRUCTURAL_H

#include "jet.h"
#include "model.h"

namespace pharmacometrics {

// The structural parameters as jets, by parameter id (those of the
// structure; the others unset).
struct ParameterJets {
    Jet p[parameter_id_count];
    const Jet &operator[](ParameterId id) const { return p[id]; }
};

// The concentration (amount / V of the central compartment) of arm at time t.
Jet concentration(const fedorov_model_structure &s, const ParameterJets &p, const Arm &arm, double t);

// The effect that concentration c drives.
Jet effect(const fedorov_model_structure &s, const ParameterJets &p, const Jet &c);

// (e^(-b u) - e^(-a u)) / (a - b), the convolution of e^(-a t) and e^(-b t)
// over [0, u]: by its limit form near a = b.
Jet exponential_difference(const Jet &a, const Jet &b, const Jet &u);

}  // namespace pharmacometrics

#endif
