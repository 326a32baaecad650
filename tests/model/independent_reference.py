#!/usr/bin/env python3
"""Independent FO Fisher matrices for the model library's tests.

The concentrations come from the linear compartment system itself, by matrix
exponentials at 50 significant digits (mpmath), not from closed forms: a
bolus adds to the central amount, an oral dose to a depot emptied at rate
ka, an infusion is a constant input (the augmented-matrix integral), a steady
state the sum of every dose of the regimen, (I - e^(A tau))^-1. Derivatives
are central differences at that precision (steps 1e-15 and 1e-10 relative:
errors far below double precision). The FO formulas are then evaluated in
the same arithmetic: V = H Omega H' + diag(residual variances), the reduced
matrix (J' V^-1 J and 1/2 tr(V^-1 dV V^-1 dV) in blocks) and the full one.

    tests/model/independent_reference.py [--output FILE] [--check FILE]

writes the cases as JSON (tests/data/model/independent.json), or checks that
FILE holds the matrices this script computes (to 1e-14, scaled), exit 0 or 1.
"""
import argparse
import json
import sys

import mpmath as mp

mp.mp.dps = 50

ORDER = ["ka", "CL", "KE", "V", "Q2", "V2", "Q3", "V3", "tlag", "F",
         "E0", "Emax", "Imax", "EC50", "IC50", "gamma", "slope"]


def structural_names(s):
    names = []
    if s["input"] == "first_order":
        names.append("ka")
    names.append("KE" if s.get("elimination") == "KE" else "CL")
    names.append("V")
    if s["compartments"] >= 2:
        names += ["Q2", "V2"]
    if s["compartments"] >= 3:
        names += ["Q3", "V3"]
    if s.get("lag"):
        names.append("tlag")
    if s.get("bioavailability"):
        names.append("F")
    effect = s.get("effect", "none")
    names += {"none": [], "linear": ["E0", "slope"], "emax": ["E0", "Emax", "EC50"],
              "sigmoid_emax": ["E0", "Emax", "EC50", "gamma"], "imax": ["E0", "Imax", "IC50"],
              "sigmoid_imax": ["E0", "Imax", "IC50", "gamma"]}[effect]
    return names


def system(s, p):
    """The matrix A of dx/dt = A x (states: [depot,] central, peripherals) and
    the central compartment's index."""
    oral = s["input"] == "first_order"
    n = s["compartments"] + (1 if oral else 0)
    c = 1 if oral else 0
    a = mp.zeros(n, n)
    k10 = p["KE"] if "KE" in p else p["CL"] / p["V"]
    a[c, c] = -k10
    if oral:
        a[0, 0] = -p["ka"]
        a[c, 0] = p["ka"]
    for j, (q, vp) in enumerate([("Q2", "V2"), ("Q3", "V3")][: s["compartments"] - 1]):
        k1j, kj1 = p[q] / p["V"], p[q] / p[vp]
        i = c + 1 + j
        a[c, c] -= k1j
        a[i, c] = k1j
        a[c, i] = kj1
        a[i, i] = -kj1
    return a, c, (0 if oral else c)


def integral(a, r, t):
    """int_0^t e^(A u) du r, from the exponential of [[A, r], [0, 0]]."""
    n = a.rows
    big = mp.zeros(n + 1, n + 1)
    for i in range(n):
        for j in range(n):
            big[i, j] = a[i, j] * t
        big[i, n] = r[i] * t
    e = mp.expm(big)
    return mp.matrix([e[i, n] for i in range(n)])


def concentration(s, p, arm, t):
    a, central, entry = system(s, p)
    n = a.rows
    total = mp.zeros(n, 1)
    lag = p.get("tlag", mp.mpf(0)) if s.get("lag") else mp.mpf(0)
    fraction = p.get("F", mp.mpf(1)) if s.get("bioavailability") else mp.mpf(1)
    interval = mp.mpf(arm.get("interval", 0))
    for dose in arm["doses"]:
        amount = mp.mpf(dose["amount"]) * fraction
        duration = mp.mpf(dose.get("duration", 0))
        tau = mp.mpf(t) - mp.mpf(dose["time"]) - lag
        unit = mp.zeros(n, 1)
        unit[entry] = 1
        if interval > 0:
            # The phase in (0, interval]; every dose of the regimen summed.
            periods = mp.ceil(tau / interval) - 1
            phase = tau - periods * interval
            cycle = (mp.eye(n) - mp.expm(a * interval)) ** -1
            if s["input"] == "infusion":
                rate = amount / duration
                done = integral(a, unit * rate, duration)
                past = mp.expm(a * (phase - duration + interval)) * cycle * done
                now = integral(a, unit * rate, phase) if phase <= duration else mp.expm(a * (phase - duration)) * done
                # now counts the current dose; past every earlier one.
                total += now + past
            else:
                total += mp.expm(a * phase) * cycle * unit * amount
            continue
        if tau <= 0:
            continue
        if s["input"] == "infusion":
            rate = amount / duration
            if tau <= duration:
                total += integral(a, unit * rate, tau)
            else:
                total += mp.expm(a * (tau - duration)) * integral(a, unit * rate, duration)
        else:
            total += mp.expm(a * tau) * unit * amount
    return total[central] / p["V"]


def effect(s, p, c):
    e = s.get("effect", "none")
    if e == "linear":
        return p["E0"] + p["slope"] * c
    if e == "emax":
        return p["E0"] + p["Emax"] * c / (p["EC50"] + c)
    if e == "sigmoid_emax":
        cg = c ** p["gamma"] if c > 0 else mp.mpf(0)
        return p["E0"] + p["Emax"] * cg / (p["EC50"] ** p["gamma"] + cg)
    if e == "imax":
        return p["E0"] * (1 - p["Imax"] * c / (p["IC50"] + c))
    cg = c ** p["gamma"] if c > 0 else mp.mpf(0)
    return p["E0"] * (1 - p["Imax"] * cg / (p["IC50"] ** p["gamma"] + cg))


def predictions(case, values, samples):
    """The natural-scale predictions f at every sample (response, time)."""
    s = case["structure"]
    names = structural_names(s)
    p = dict(zip(names, values))
    out = []
    for response, t in samples:
        c = concentration(s, p, case["arm"], t)
        out.append(c if response == 1 else effect(s, p, c))
    return out


def residual(error, scale, f):
    """Variance and its derivatives by a, b and f."""
    form, a, b = error["form"], mp.mpf(error["a"]), mp.mpf(error.get("b", 0))
    if scale == "sd":
        if form in ("additive", "exponential"):
            return a * a, 2 * a, 0, 0
        if form == "proportional":
            return (b * f) ** 2, 0, 2 * b * f * f, 2 * b * b * f
        if form == "combined":
            return a * a + (b * f) ** 2, 2 * a, 2 * b * f * f, 2 * b * b * f
        sd = a + b * f
        return sd * sd, 2 * sd, 2 * sd * f, 2 * sd * b
    if form in ("additive", "exponential"):
        return a, 1, 0, 0
    if form == "proportional":
        return b * f * f, 0, f * f, 2 * b * f
    if form == "combined":
        return a + b * f * f, 1, f * f, 2 * b * f
    sd = mp.sqrt(a) + mp.sqrt(b) * f
    return sd * sd, sd / mp.sqrt(a), sd * f / mp.sqrt(b), 2 * sd * mp.sqrt(b)


def fisher(case, protocol):
    s = case["structure"]
    names = structural_names(s)
    par = case["parameters"]  # name -> [value, estimated]
    theta = [mp.mpf(par[n][0]) for n in names]
    random = case.get("random", {})  # name -> [form, variance, estimated]
    covariances = case.get("covariances", [])  # [name1, name2, value, estimated]
    errors = case["errors"]  # per response
    scale = case.get("sigma_scale", "variance")
    samples = [(r, t) for r in protocol["responses"] for t in protocol["times"]]
    n = len(samples)
    log_scale = [errors[r - 1]["form"] == "exponential" for r, _ in samples]

    # The derivatives by central differences at 50 digits.
    k = len(names)
    f0 = predictions(case, theta, samples)

    def shifted(steps):
        v = list(theta)
        for i, h in steps:
            v[i] += h
        return predictions(case, v, samples)

    h1 = [theta[i] * mp.mpf("1e-15") for i in range(k)]
    h2 = [theta[i] * mp.mpf("1e-10") for i in range(k)]
    grad = [[0] * k for _ in range(n)]
    hess = [[[0] * k for _ in range(k)] for _ in range(n)]
    for i in range(k):
        up, down = shifted([(i, h1[i])]), shifted([(i, -h1[i])])
        for r in range(n):
            grad[r][i] = (up[r] - down[r]) / (2 * h1[i])
        for j in range(i + 1):
            if i == j:
                up, down = shifted([(i, h2[i])]), shifted([(i, -h2[i])])
                for r in range(n):
                    hess[r][i][i] = (up[r] - 2 * f0[r] + down[r]) / (h2[i] * h2[i])
            else:
                pp = shifted([(i, h2[i]), (j, h2[j])])
                pm = shifted([(i, h2[i]), (j, -h2[j])])
                mp_ = shifted([(i, -h2[i]), (j, h2[j])])
                mm = shifted([(i, -h2[i]), (j, -h2[j])])
                for r in range(n):
                    hess[r][i][j] = hess[r][j][i] = (pp[r] - pm[r] - mp_[r] + mm[r]) / (4 * h2[i] * h2[j])
    # The response on the log scale under an exponential error.
    m = list(f0)
    for r in range(n):
        if log_scale[r]:
            f = f0[r]
            for i in range(k):
                for j in range(k):
                    hess[r][i][j] = hess[r][i][j] / f - grad[r][i] * grad[r][j] / (f * f)
            grad[r] = [g / f for g in grad[r]]
            m[r] = mp.log(f)

    fixed = [i for i, nm in enumerate(names) if par[nm][1]]
    re = [i for i, nm in enumerate(names) if nm in random]
    q = len(re)

    def dmdeta(r, jj, deriv=None):
        i = re[jj]
        form = random[names[i]][0]
        if deriv is None:
            return grad[r][i] if form == "additive" else theta[i] * grad[r][i]
        a = deriv
        if form == "additive":
            return hess[r][i][a]
        return (grad[r][i] if a == i else 0) + theta[i] * hess[r][i][a]

    omega_entries = []  # (jj, ll, value, estimated)
    for jj in range(q):
        nm = names[re[jj]]
        omega_entries.append((jj, jj, mp.mpf(random[nm][1]), random[nm][2]))
    for jj in range(q):
        for ll in range(jj):
            for c in covariances:
                pair = {names[re[ll]], names[re[jj]]}
                if {c[0], c[1]} == pair:
                    omega_entries.append((ll, jj, mp.mpf(c[2]), c[3]))
    H = [[dmdeta(r, jj) for jj in range(q)] for r in range(n)]
    res = []
    for r, (resp, _) in enumerate(samples):
        res.append(residual(errors[resp - 1], scale, f0[r]))

    def outer(vec_i, vec_j):
        return mp.matrix([[vec_i[a] * vec_j[b] for b in range(n)] for a in range(n)])

    V = mp.zeros(n, n)
    for (jj, ll, val, _) in omega_entries:
        hj = [H[r][jj] for r in range(n)]
        hl = [H[r][ll] for r in range(n)]
        V += val * (outer(hj, hl) + (outer(hl, hj) if jj != ll else 0 * outer(hj, hl)))
    for r in range(n):
        V[r, r] += res[r][0]
    Vi = V ** -1

    # dV for every parameter of the matrix, in order.
    dvs, mus = [], []
    for a in fixed:
        D = mp.zeros(n, n)
        for (jj, ll, val, _) in omega_entries:
            hj = [H[r][jj] for r in range(n)]
            hl = [H[r][ll] for r in range(n)]
            dj = [dmdeta(r, jj, a) for r in range(n)]
            dl = [dmdeta(r, ll, a) for r in range(n)]
            term = outer(dj, hl) + outer(hj, dl)
            if jj != ll:
                term += outer(dl, hj) + outer(hl, dj)
            D += val * term
        for r in range(n):
            if not log_scale[r]:
                D[r, r] += res[r][3] * (grad[r][a] if not log_scale[r] else 0)
        dvs.append(D)
        mus.append([grad[r][a] for r in range(n)])
    nfixed = len(fixed)
    for (jj, ll, val, est) in omega_entries:
        if not est:
            continue
        hj = [H[r][jj] for r in range(n)]
        hl = [H[r][ll] for r in range(n)]
        dvs.append(outer(hj, hl) + (outer(hl, hj) if jj != ll else 0 * outer(hj, hl)))
        mus.append(None)
    for resp, e in enumerate(errors, start=1):
        for part, index in (("a", 1), ("b", 2)):
            present = part == "a" and e["form"] != "proportional" or \
                part == "b" and e["form"] in ("proportional", "combined", "combined_sd")
            if not present or not e.get(part + "_estimated", True):
                continue
            D = mp.zeros(n, n)
            for r, (rr, _) in enumerate(samples):
                if rr == resp:
                    D[r, r] = res[r][index]
            dvs.append(D)
            mus.append(None)
    p = len(dvs)
    out = {}
    for kind in ("reduced", "full"):
        F = [[0] * p for _ in range(p)]
        for i in range(p):
            for j in range(i + 1):
                v = 0
                if mus[i] is not None and mus[j] is not None:
                    mi, mj = mp.matrix(mus[i]), mp.matrix(mus[j])
                    v += (mi.T * Vi * mj)[0]
                both_fixed = i < nfixed and j < nfixed
                neither_fixed = i >= nfixed and j >= nfixed
                if kind == "full" or neither_fixed:
                    if kind == "full" or not both_fixed:
                        v += mp.mpf(1) / 2 * sum((Vi * dvs[i] * Vi * dvs[j])[r, r] for r in range(n))
                F[i][j] = F[j][i] = v
        out[kind] = [[mp.nstr(x, 25, strip_zeros=False) if x != 0 else "0" for x in row] for row in F]
    return out


def cases():
    """Other values of the PopED models, and the families they lack."""
    one_oral = {"compartments": 1, "input": "first_order"}
    base_random = {"ka": ["exponential", 0.5, True], "CL": ["exponential", 0.2, True],
                   "V": ["exponential", 0.1, True]}
    return [
        {"name": "m1_other_values", "structure": one_oral,
         "parameters": {"ka": [0.7, True], "CL": [5, True], "V": [60, True]}, "random": base_random,
         "errors": [{"form": "combined", "a": 0.0025, "b": 0.04}],
         "arm": {"doses": [{"time": 0, "amount": 250}]},
         "protocols": [{"times": [1, 6, 12, 48], "responses": [1]}, {"times": [0.5, 3, 3, 24], "responses": [1]}]},
        {"name": "m2_other_values", "structure": {"compartments": 1, "input": "bolus"},
         "parameters": {"CL": [2.5, True], "V": [80, True]},
         "random": {"CL": ["exponential", 0.3, True], "V": ["proportional", 0.02, True]},
         "errors": [{"form": "proportional", "a": 0, "b": 0.09}],
         "arm": {"doses": [{"time": 0, "amount": 300}]},
         "protocols": [{"times": [0.25, 6, 30], "responses": [1]}]},
        {"name": "m3_other_values", "structure": {"compartments": 2, "input": "infusion"},
         "parameters": {"CL": [6, True], "V": [25, True], "Q2": [9, True], "V2": [70, True]},
         "random": {"CL": ["exponential", 0.15, True], "V": ["exponential", 0.05, True],
                    "Q2": ["exponential", 0.2, False]},
         "errors": [{"form": "combined", "a": 0.1, "b": 0.02}],
         "arm": {"doses": [{"time": 0, "amount": 500, "duration": 2}]},
         "protocols": [{"times": [1, 2.5, 8, 24, 36], "responses": [1]}]},
        {"name": "m4_other_values_f_estimated",
         "structure": {"compartments": 1, "input": "first_order", "bioavailability": True},
         "parameters": {"ka": [0.6, True], "CL": [4, True], "V": [30, True], "F": [0.6, True]},
         "random": {"CL": ["exponential", 0.1, True], "V": ["exponential", 0.05, True]},
         "errors": [{"form": "additive", "a": 0.02}],
         "arm": {"doses": [{"time": 0, "amount": 100}, {"time": 8, "amount": 100}, {"time": 16, "amount": 50}]},
         "protocols": [{"times": [2, 9, 17, 30], "responses": [1]}]},
        {"name": "m5_sigmoid_emax", "structure": {"compartments": 1, "input": "bolus", "effect": "sigmoid_emax"},
         "parameters": {"CL": [3, True], "V": [15, True], "E0": [5, True], "Emax": [30, True], "EC50": [2, True],
                        "gamma": [1.8, True]},
         "random": {"CL": ["exponential", 0.1, True], "V": ["exponential", 0.05, True],
                    "EC50": ["exponential", 0.2, True], "E0": ["additive", 1.5, True]},
         "errors": [{"form": "proportional", "a": 0, "b": 0.02}, {"form": "additive", "a": 2}],
         "arm": {"doses": [{"time": 0, "amount": 150}]},
         "protocols": [{"times": [0.5, 2, 6, 16], "responses": [1, 2]}]},
        {"name": "m6_other_values", "structure": {"compartments": 1, "input": "first_order", "lag": True},
         "parameters": {"ka": [3, True], "CL": [1.5, True], "V": [15, True], "tlag": [0.8, True]},
         "random": {"ka": ["exponential", 0.3, True], "CL": ["exponential", 0.05, True],
                    "tlag": ["exponential", 0.2, True]},
         "errors": [{"form": "combined", "a": 0.02, "b": 0.03}],
         "arm": {"doses": [{"time": 0, "amount": 80}]},
         "protocols": [{"times": [1, 2, 6, 24], "responses": [1]}]},
        {"name": "m7_other_values", "structure": one_oral,
         "parameters": {"ka": [1.1, True], "CL": [3, True], "V": [25, True]}, "random": base_random,
         "covariances": [["CL", "V", 0.06, True], ["ka", "V", -0.02, True]],
         "errors": [{"form": "combined", "a": 0.01, "b": 0.02}],
         "arm": {"doses": [{"time": 0, "amount": 100}]},
         "protocols": [{"times": [0.5, 2, 8, 24], "responses": [1]}]},
        {"name": "oral_2_lag_steady_state", "structure": {"compartments": 2, "input": "first_order", "lag": True},
         "parameters": {"ka": [0.9, True], "CL": [4, True], "V": [20, True], "Q2": [6, True], "V2": [50, True],
                        "tlag": [0.3, False]},
         "random": {"ka": ["exponential", 0.2, True], "CL": ["exponential", 0.1, True],
                    "V2": ["exponential", 0.1, True]},
         "errors": [{"form": "combined", "a": 0.01, "b": 0.01}],
         "arm": {"doses": [{"time": 0, "amount": 100}], "interval": 12},
         "protocols": [{"times": [0.5, 2, 6, 11.5], "responses": [1]}]},
        {"name": "bolus_3_multiple_doses", "structure": {"compartments": 3, "input": "bolus"},
         "parameters": {"CL": [4, True], "V": [20, True], "Q2": [6, True], "V2": [50, True], "Q3": [1.5, True],
                        "V3": [120, True]},
         "random": {"CL": ["exponential", 0.1, True], "V": ["exponential", 0.1, True]},
         "errors": [{"form": "proportional", "a": 0, "b": 0.01}],
         "arm": {"doses": [{"time": 0, "amount": 100}, {"time": 24, "amount": 100}]},
         "protocols": [{"times": [0.25, 1, 4, 12, 26, 48, 96], "responses": [1]}]},
        {"name": "infusion_3_steady_state", "structure": {"compartments": 3, "input": "infusion"},
         "parameters": {"CL": [4, True], "V": [20, True], "Q2": [6, True], "V2": [50, True], "Q3": [1.5, True],
                        "V3": [120, True]},
         "random": {"CL": ["exponential", 0.1, True], "V3": ["exponential", 0.3, True]},
         "errors": [{"form": "combined", "a": 0.01, "b": 0.01}],
         "arm": {"doses": [{"time": 0, "amount": 200, "duration": 4}], "interval": 24},
         "protocols": [{"times": [1, 4, 5, 12, 23], "responses": [1]}]},
        {"name": "oral_3_bioavailability", "structure": {"compartments": 3, "input": "first_order",
                                                         "bioavailability": True},
         "parameters": {"ka": [0.8, True], "CL": [4, True], "V": [20, True], "Q2": [6, True], "V2": [50, True],
                        "Q3": [1.5, False], "V3": [120, True], "F": [0.6, False]},
         "random": {"ka": ["exponential", 0.2, True], "CL": ["exponential", 0.1, True]},
         "errors": [{"form": "combined", "a": 0.005, "b": 0.01}],
         "arm": {"doses": [{"time": 0, "amount": 100}]},
         "protocols": [{"times": [0.5, 2, 8, 24, 72], "responses": [1]}]},
        {"name": "imax_exponential_error", "structure": {"compartments": 1, "input": "infusion", "effect": "imax"},
         "parameters": {"CL": [2, True], "V": [10, True], "E0": [100, True], "Imax": [0.8, True],
                        "IC50": [3, True]},
         "random": {"CL": ["exponential", 0.1, True], "IC50": ["proportional", 0.1, True],
                    "Imax": ["additive", 0.01, False]},
         "errors": [{"form": "exponential", "a": 0.04}, {"form": "combined_sd", "a": 4, "b": 0.01}],
         "arm": {"doses": [{"time": 0, "amount": 100, "duration": 0.5}]},
         "protocols": [{"times": [0.25, 1, 4, 10], "responses": [1, 2]}]},
        {"name": "ka_equal_ke_sd_scale", "structure": {"compartments": 1, "input": "first_order",
                                                       "elimination": "KE"},
         "parameters": {"ka": [0.1, True], "KE": [0.1, True], "V": [20, True]},
         "random": {"ka": ["exponential", 0.1, True], "KE": ["exponential", 0.1, True]},
         "sigma_scale": "sd",
         "errors": [{"form": "combined_sd", "a": 0.05, "b": 0.1}],
         "arm": {"doses": [{"time": 0, "amount": 100}]},
         "protocols": [{"times": [1, 5, 20, 60], "responses": [1]}]},
        {"name": "linear_effect_infusion_2_steady_state",
         "structure": {"compartments": 2, "input": "infusion", "effect": "linear"},
         "parameters": {"CL": [4, True], "V": [20, True], "Q2": [6, True], "V2": [50, True], "E0": [10, True],
                        "slope": [2.5, True]},
         "random": {"CL": ["exponential", 0.1, True], "slope": ["exponential", 0.2, True]},
         "errors": [{"form": "additive", "a": 0.04}, {"form": "additive", "a": 1}],
         "arm": {"doses": [{"time": 0, "amount": 100, "duration": 2}], "interval": 8},
         "protocols": [{"times": [1, 3, 7], "responses": [1, 2]}]},
    ]


def compute():
    out = []
    for case in cases():
        entry = dict(case)
        entry["protocols"] = []
        for protocol in case["protocols"]:
            result = fisher(case, protocol)
            entry["protocols"].append(dict(protocol, fim_reduced=result["reduced"], fim_full=result["full"]))
        out.append(entry)
        print("computed", case["name"], file=sys.stderr)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--output")
    parser.add_argument("--check")
    args = parser.parse_args()
    data = {"note": "Written by tests/model/independent_reference.py: FO Fisher matrices of one subject from "
                    "matrix exponentials of the compartment systems and central differences, at 50 digits.",
            "cases": compute()}
    if args.check:
        with open(args.check) as f:
            stored = json.load(f)
        worst = 0
        for a, b in zip(stored["cases"], data["cases"]):
            for pa, pb in zip(a["protocols"], b["protocols"]):
                for kind in ("fim_reduced", "fim_full"):
                    A = [[mp.mpf(x) for x in row] for row in pa[kind]]
                    B = [[mp.mpf(x) for x in row] for row in pb[kind]]
                    for i in range(len(A)):
                        for j in range(len(A)):
                            s = mp.sqrt(abs(B[i][i] * B[j][j]))
                            if s > 0:
                                worst = max(worst, abs(A[i][j] - B[i][j]) / s)
        print("largest scaled difference", mp.nstr(worst, 3))
        sys.exit(0 if worst < mp.mpf("1e-14") and len(stored["cases"]) == len(data["cases"]) else 1)
    text = json.dumps(data, indent=1)
    if args.output:
        with open(args.output, "w") as f:
            f.write(text + "\n")
    else:
        print(text)


if __name__ == "__main__":
    main()
