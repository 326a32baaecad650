\name{fedorov_model}
\alias{fedorov_model}
\alias{fedorov_candidates}
\alias{fedorov_predict}
\alias{print.fedorov_model}
\alias{print.fedorov_candidates}
\title{Pharmacometric Models and Their Candidate Protocols}
\description{
  \code{fedorov_model} describes a population pharmacokinetic model (one to
  three compartments; IV bolus, zero-order infusion or first-order
  absorption; an optional effect model driven by the concentration), its
  values, random effects, residual error and dose arms; or a model given as
  an R function of the parameters and the times. \code{fedorov_candidates}
  makes every candidate protocol of a design space (a dose arm and a set of
  sampling times) with the population Fisher information matrix of one
  subject by the first-order (FO) approximation; \code{\link{fedorov_design}}
  takes them. \code{fedorov_predict} gives the model's predictions.
  \code{\link{fedorov_scenarios}} draws scenarios of the model's values
  from a prior, for a robust (ED) design.
}
\usage{
fedorov_model(parameters, error, doses = NULL, arms = NULL, compartments = 1L,
              input = c("first-order", "bolus", "infusion"),
              elimination = c("CL", "KE"), lag = FALSE, bioavailability = FALSE,
              effect = c("none", "linear", "emax", "sigmoid-emax", "imax",
                         "sigmoid-imax"),
              fixed = character(), variability = NULL, covariance = NULL,
              sigma = c("variance", "sd"), prediction = NULL,
              time_unit = NULL, units = NULL)

fedorov_candidates(model, times, samples, responses = NULL, replicates = FALSE,
                   min_spacing = 0, required = NULL, groups = NULL,
                   fim = c("reduced", "full"),
                   threads = getOption("fedorov.threads", 2L), step = 1e-4)

fedorov_predict(model, times, arm = 1L, response = c("C", "E"),
                parameters = NULL)

\method{print}{fedorov_model}(x, ...)
\method{print}{fedorov_candidates}(x, ...)
}
\arguments{
  \item{parameters}{the typical values, a named numeric vector: of the
    built-in models' \code{ka}, \code{CL} (or \code{KE}), \code{V},
    \code{Q2}, \code{V2}, \code{Q3}, \code{V3}, \code{tlag}, \code{F},
    \code{E0}, \code{Emax} (or \code{Imax}), \code{EC50} (or \code{IC50}),
    \code{gamma}, \code{slope}, those that the structure has (names without
    regard to case); of a model given by \code{prediction}, any names. In
    \code{fedorov_predict}, values replacing the model's (an individual's,
    say).}
  \item{error}{the residual error: \code{list(form, additive, proportional,
    fixed)} with \code{form} one of \code{"additive"}, \code{"proportional"},
    \code{"combined"} (variance \eqn{a + b f^2}{a + b f^2}, the default form
    of the field), \code{"combined-sd"} (sd \eqn{\sqrt{a} + \sqrt{b} f}{sqrt(a)
    + sqrt(b) f}) or \code{"exponential"} (additive on the log scale), and
    \code{fixed} naming the known parts (\code{"additive"},
    \code{"proportional"}); with an effect model \code{list(C = ..., E =
    ...)}, one error per response.}
  \item{doses}{the doses of the one arm: a data frame (or list) with
    \code{time}, \code{amount} and, for an infusion, \code{duration}. A dose
    acts on the samples after its time (a sample at a dose's time comes
    before it).}
  \item{arms}{several dose arms, a list of \code{list(name, doses,
    interval)}; with \code{interval}, a steady state on the one dose repeated
    every \code{interval}. The design chooses among the arms.}
  \item{compartments}{1, 2 or 3.}
  \item{input}{how the doses enter: first-order absorption (rate
    \code{ka}), an IV bolus or a zero-order infusion.}
  \item{elimination}{by clearance \code{CL} or rate constant \code{KE}.}
  \item{lag, bioavailability}{a lag time \code{tlag} and a bioavailability
    \code{F} (first-order absorption).}
  \item{effect}{an effect model of the concentration C, a second response E
    with its own error: \code{E0 + slope C}, \code{E0 + Emax C / (EC50 +
    C)}, with a Hill exponent \code{gamma}, \code{E0 (1 - Imax C / (IC50 +
    C))}, or with \code{gamma}.}
  \item{fixed}{the names of the parameters whose values are known (not in
    the Fisher matrix).}
  \item{variability}{the random effects: a named list (or vector) of
    variances of eta, each a number (exponential: \eqn{P e^\eta}{P exp(eta)})
    or \code{list(variance, form, fixed)}, \code{form} one of
    \code{"exponential"}, \code{"proportional"}, \code{"additive"}.}
  \item{covariance}{covariances of random effects: \code{list(parameters =
    c("CL", "V"), value, fixed)}, or a list of them.}
  \item{sigma}{the sigmas as variances (the default) or standard
    deviations.}
  \item{prediction}{a model of its own: \code{function(parameters, times)}
    returning one prediction per time (vectorised over the times), with
    \code{parameters} a named vector. Its derivatives are central
    differences (see \code{step}); one response, one sampling group.}
  \item{time_unit, units}{the unit of the times (printed with the design) and
    of the parameters, carried along.}
  \item{model}{a model from \code{fedorov_model}.}
  \item{times}{the grid of sampling times, strictly increasing; in
    \code{fedorov_predict} any times.}
  \item{samples}{the number of times each candidate takes, or \code{c(fewest,
    most)}.}
  \item{responses}{the responses measured at each time taken: \code{"C"},
    \code{"E"} or both (the default: every response of the model).}
  \item{replicates}{\code{TRUE}: a time may be taken more than once.}
  \item{min_spacing}{the least gap between two different times taken.}
  \item{required}{times that every candidate takes (times of the grid).}
  \item{groups}{several sampling groups instead of \code{times} and
    \code{samples}: a list of \code{list(times, samples, responses,
    replicates, min_spacing, required)}; a candidate is an arm and one
    choice per group.}
  \item{fim}{the block-diagonal FO matrix (\code{"reduced"}, the default)
    or the full one.}
  \item{threads}{threads for the built-in models' candidates (0: the
    library's default); the matrices do not depend on it.}
  \item{step}{for a model given by \code{prediction}, the central
    differences' relative step: each parameter moves by \code{step} times
    its value (\code{step} itself when it is 0), for the first and the
    second derivatives.}
  \item{arm}{the arm, numbered from 1.}
  \item{response}{the response predicted.}
  \item{x}{a model or candidates.}
  \item{...}{not used.}
}
\details{
  The built-in models are closed forms with exact derivatives, computed by
  the package's library (the same as the \code{fedorov} program's
  \code{--study}), checked against PopED's matrices for seven models. The
  rows of the Fisher matrix are the estimated values in this order: the
  fixed effects (in the order above), the variances of the random effects,
  their covariances, the sigmas; named as the parameter, \code{omega2_CL},
  \code{omega_CL_V}, \code{sigma2_add} (\code{sigma_add} for standard
  deviations), with \code{_C} or \code{_E} after a sigma's name when the
  model has an effect. Bad values are refused with the library's message,
  which names the field.
}
\value{
  \code{fedorov_model}: an object of class \code{"fedorov_model"}.
  \code{fedorov_candidates}: an object of class \code{"fedorov_candidates"}:
  \code{fisher} (a \eqn{p \times p \times n}{p x p x ncand} array of the
  matrices of one subject), \code{times} and \code{responses} (per
  candidate, its samples), \code{arm}, \code{labels} (each candidate's arm
  and samples in words), \code{parameters} (a data frame of the rows' names,
  values and kinds), \code{model} and \code{fim}. \code{fedorov_predict}: the
  predictions.
}
\examples{
m <- fedorov_model(parameters = c(ka = 1.5, CL = 2, V = 20),
                   variability = c(ka = 0.25, CL = 0.09, V = 0.04),
                   error = list(form = "combined", additive = 0.01, proportional = 0.01),
                   doses = data.frame(time = 0, amount = 100), time_unit = "h")
cands <- fedorov_candidates(m, times = c(0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48),
                            samples = c(2, 4))
d <- fedorov_design(cands, N = 1200, refine = TRUE, threads = 1)
d
summary(d)
fedorov_predict(m, c(1, 4, 12))

# The same model as an R function of the parameters and the times
oral <- function(p, t) {
  ke <- p[["CL"]] / p[["V"]]
  100 * p[["ka"]] / (p[["V"]] * (p[["ka"]] - ke)) * (exp(-ke * t) - exp(-p[["ka"]] * t))
}
u <- fedorov_model(parameters = c(ka = 1.5, CL = 2, V = 20),
                   variability = c(ka = 0.25, CL = 0.09, V = 0.04),
                   error = list(form = "combined", additive = 0.01, proportional = 0.01),
                   prediction = oral)
fedorov_candidates(u, times = c(0.25, 1, 4, 12, 24, 48), samples = 4)
}
