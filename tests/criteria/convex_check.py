#!/usr/bin/env python3
"""The refinement's optima against an independent solver.

Small problems of each criterion (D, ED, Ds, A) are solved twice: by the
fedorov program (--refine to a tolerance of 1e-12) and as convex programs
over the simplex of weights by cvxopt's interior-point method for smooth
convex objectives (cvxopt.solvers.cp, Andersen, Dahl and Vandenberghe), with
the criterion's value, gradient and Hessian written here from their textbook
forms (Fedorov 1972; Pukelsheim 1993): log det M and its derivatives for D and
ED, log det M - log det M_nn for Ds, tr(W M^-1) for A. The two optima must
agree in criterion value to 1e-8 relative.

Usage: convex_check.py FEDOROV_PROGRAM WORK_DIRECTORY
"""
import json
import os
import subprocess
import sys

import numpy as np
from cvxopt import matrix, solvers

RELATIVE = 1e-8


def polynomial(degree, points):
    """(1, x, ..., x^degree) f f' on evenly spaced points of [-1, 1]."""
    xs = np.linspace(-1.0, 1.0, points)
    return [([x], np.outer(f, f)) for x in xs for f in [x ** np.arange(degree + 1)]]


def random_rank_two(count, p, seed, shift=0.0):
    """Sums of two outer products of directions drawn from a fixed generator;
    shift moves every direction a little (another scenario of the same
    candidates)."""
    rng = np.random.default_rng(seed)
    table = []
    for c in range(count):
        u, v = rng.standard_normal(p), rng.standard_normal(p)
        u = u + shift * np.sin(np.arange(p) + c)
        v = v + shift * np.cos(np.arange(p) + 2 * c)
        table.append(([float(c), float(c) + 0.5], np.outer(u, u) + np.outer(v, v)))
    return table


def write_candidates(path, table):
    with open(path, "w") as out:
        for label, (times, fisher) in enumerate(table, start=1):
            out.write("%d %d %s\n" % (label, len(times), " ".join("%.17g" % t for t in times)))
            for row in fisher:
                out.write(" ".join("%.17g" % v for v in row) + "\n")


def scaled(table):
    """The matrices as the program scales them, by N / ntps with N = 2."""
    return [fisher * (2.0 / len(times)) for times, fisher in table]


class Criterion:
    """phi and its derivatives in the weights, for cvxopt (which minimises -phi)."""

    def __init__(self, kind, sets, weights=None, interest=None, w=None):
        self.kind, self.sets = kind, [np.array(s) for s in sets]
        self.weights = weights if weights is not None else [1.0 / len(sets)] * len(sets)
        self.interest = interest
        self.w = w

    def value(self, x):
        return self._parts(x, order=0)[0]

    def _log_det_parts(self, f, x, order, nuisance=None):
        m = np.tensordot(x, f, axes=1)
        sign, log_det = np.linalg.slogdet(m)
        if sign <= 0:
            return None
        inv = np.linalg.inv(m)
        g = np.einsum("ij,cji->c", inv, f)
        h = None
        if order > 1:
            a = np.einsum("ij,cjk->cik", inv, f)
            h = np.einsum("aij,bji->ab", a, a)
        return log_det, g, h

    def _parts(self, x, order):
        if self.kind in ("d", "ed"):
            total, g, h = 0.0, 0.0, 0.0
            for v, f in zip(self.weights, self.sets):
                parts = self._log_det_parts(f, x, order)
                if parts is None:
                    return None
                total += v * parts[0]
                g = g + v * parts[1]
                if order > 1:
                    h = h + v * parts[2]
            return total, g, h
        f = self.sets[0]
        if self.kind == "ds":
            p = f.shape[1]
            nuisance = [i for i in range(p) if i not in self.interest]
            whole = self._log_det_parts(f, x, order)
            block = self._log_det_parts(f[:, nuisance][:, :, nuisance], x, order) if nuisance else (0.0, 0.0, 0.0)
            if whole is None or block is None:
                return None
            return whole[0] - block[0], whole[1] - block[1], (whole[2] - block[2]) if order > 1 else None
        # a: phi = -tr(W M^-1)
        m = np.tensordot(x, f, axes=1)
        if np.linalg.eigvalsh(m)[0] <= 0:
            return None
        inv = np.linalg.inv(m)
        s = inv @ self.w @ inv
        g = np.einsum("ij,cji->c", s, f)
        h = None
        if order > 1:
            left = np.einsum("ij,cjk->cik", s, f)
            right = np.einsum("ij,cjk->cik", inv, f)
            h = 2.0 * np.einsum("aij,bji->ab", left, right)
        return -np.trace(self.w @ inv), g, h

    def solve(self):
        n = self.sets[0].shape[0]

        def objective(x=None, z=None):
            if x is None:
                return 0, matrix(1.0 / n, (n, 1))
            # The domain is where M(w) is positive definite: the interior-point
            # method may step outside w >= 0 before it is feasible.
            w = np.array(x).ravel()
            parts = self._parts(w, order=2 if z is not None else 1)
            if parts is None:
                return None
            f, g, h = parts
            df = matrix([float(v) for v in -g], (1, n))
            if z is None:
                return float(-f), df
            return float(-f), df, float(z[0]) * matrix(np.asarray(h, dtype=float).T.tolist())

        solvers.options.update({"show_progress": bool(os.environ.get("CONVEX_CHECK_PROGRESS")), "abstol": 1e-13, "reltol": 1e-13, "feastol": 1e-13,
                                "maxiters": 200})
        result = solvers.cp(objective, G=matrix(-np.eye(n)), h=matrix(0.0, (n, 1)), A=matrix(1.0, (1, n)),
                            b=matrix(1.0))
        self.status = result["status"]
        w = np.array(result["x"]).ravel()
        w = np.clip(w, 0.0, None)
        return self.value(w / w.sum())


def run_program(program, candidates, p, extra):
    command = [program, candidates, "--params", str(p), "--samples", "2", "--json", "--refine", "--tolerance",
               "1e-12", "--threads", "2", "--results", candidates + ".results.txt"] + extra
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (" ".join(command), done.returncode, done.stderr))
    report = json.loads(done.stdout)
    if "criterion" in report:
        return report["criterion"]["value"], report["criterion"]["efficiency_lower_bound"]
    return float(np.log(report["determinant"])), report["efficiency_lower_bound"]


def main():
    program, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    cubic = polynomial(3, 21)
    rank_two = random_rank_two(40, 4, 11)
    scenarios = [rank_two] + [random_rank_two(40, 4, 11, shift) for shift in (0.3, 0.6)]
    files = {}
    for name, table in [("cubic", cubic), ("rank_two", rank_two), ("shift1", scenarios[1]), ("shift2", scenarios[2])]:
        files[name] = os.path.join(work, name + ".txt")
        write_candidates(files[name], table)
    diagonal = [1.0, 0.25, 4.0, 1.0]
    cases = [
        ("D, cubic", "cubic", [], Criterion("d", [scaled(cubic)])),
        ("A, cubic, W = I", "cubic", ["--criterion", "a"], Criterion("a", [scaled(cubic)], w=np.eye(4))),
        ("A, cubic, W diagonal", "cubic", ["--criterion", "a", "--a-weights", ",".join(map(str, diagonal))],
         Criterion("a", [scaled(cubic)], w=np.diag(diagonal))),
        ("Ds, cubic, x^3", "cubic", ["--criterion", "ds", "--interest", "4"],
         Criterion("ds", [scaled(cubic)], interest=[3])),
        ("Ds, cubic, x^2 and x^3", "cubic", ["--criterion", "ds", "--interest", "3,4"],
         Criterion("ds", [scaled(cubic)], interest=[2, 3])),
        ("D, rank two", "rank_two", [], Criterion("d", [scaled(rank_two)])),
        ("Ds, rank two, first two", "rank_two", ["--criterion", "ds", "--interest", "1,2"],
         Criterion("ds", [scaled(rank_two)], interest=[0, 1])),
        ("A, rank two", "rank_two", ["--criterion", "a"], Criterion("a", [scaled(rank_two)], w=np.eye(4))),
        ("ED, three scenarios", "rank_two",
         ["--criterion", "ed", "--scenarios", files["rank_two"], files["shift1"], files["shift2"],
          "--scenario-weights", "0.5,0.25,0.25"],
         Criterion("ed", [scaled(t) for t in scenarios], weights=[0.5, 0.25, 0.25])),
    ]
    failed = 0
    for name, problem, extra, criterion in cases:
        engine, bound = run_program(program, files[problem], 4, extra)
        convex = criterion.solve()
        difference = abs(engine - convex) / max(1.0, abs(convex))
        ok = criterion.status == "optimal" and difference <= RELATIVE and bound >= 1.0 - 1e-9
        failed += not ok
        print("%-28s engine %.15g  convex program %.15g (%s)  relative difference %.2e  bound %.12f  %s"
              % (name, engine, convex, criterion.status, difference, bound, "ok" if ok else "FAILED"))
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
