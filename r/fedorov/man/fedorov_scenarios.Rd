\name{fedorov_scenarios}
\alias{fedorov_scenarios}
\alias{print.fedorov_scenarios}
\title{Scenarios of a Model Drawn from a Prior, for a Robust (ED) Design}
\description{
  \code{fedorov_scenarios} draws \code{draws} scenarios of a model's typical
  values from a prior with a seed and gives, for each, the Fisher matrices
  of the same candidates as \code{\link{fedorov_candidates}} made: the
  \code{scenarios} that \code{\link{fedorov_design}(criterion = "ED")}
  takes, where each weighs \eqn{1/}\code{draws}. The draw is the one of the
  \code{fedorov} program's \code{--prior N --seed S} with a study file: the
  same model, number and seed give the same scenarios, bit for bit.
}
\usage{
fedorov_scenarios(candidates, draws, seed = 1, prior = NULL,
                  threads = getOption("fedorov.threads", 2L))

\method{print}{fedorov_scenarios}(x, ...)
}
\arguments{
  \item{candidates}{candidates from \code{\link{fedorov_candidates}} of a
    built-in model (not one given as an R function).}
  \item{draws}{the number of scenarios, 1 or more.}
  \item{seed}{the seed of the draws, a whole number from 0 to
    \eqn{2^{53}}{2^53}.}
  \item{prior}{the prior of the typical values. \code{NULL} (the default):
    the model's own random effects, its Omega and their forms, so that each
    scenario's typical values are those of a subject drawn from the
    population. Otherwise a named list (or vector) of variances of eta
    written as \code{fedorov_model}'s \code{variability} (each a number,
    exponential, or \code{list(variance, form)}), or a covariance matrix
    whose row and column names are parameters (exponential forms). The
    parameters without a prior, the variances of the random effects and the
    sigmas keep the model's values.}
  \item{threads}{threads for the matrices (0: the library's default); the
    scenarios do not depend on it.}
  \item{x}{scenarios from \code{fedorov_scenarios}.}
  \item{...}{not used.}
}
\details{
  With eta \eqn{\sim N(0, \Omega_{prior})}{~ N(0, Omega_prior)}, a
  parameter of typical value \eqn{P} takes \eqn{P e^\eta}{P exp(eta)}
  (exponential), \eqn{P (1 + \eta)}{P (1 + eta)} (proportional) or
  \eqn{P + \eta}{P + eta} (additive) in a scenario. eta is \eqn{L z}{L z}
  with \eqn{L} the Cholesky factor of the prior's covariance and \eqn{z}
  standard normal by the Box-Muller transform of a 64-bit Mersenne twister
  seeded with \code{seed}, computed by the package's library, the same on
  every machine. A scenario whose value leaves its parameter's domain (a
  negative clearance from an additive prior, say) is refused with a message
  that names it.
}
\value{
  An object of class \code{"fedorov_scenarios"}: a list of \code{draws}
  arrays, \eqn{p \times p \times n}{p x p x ncand} like the candidates'
  \code{fisher}, with attributes \code{values} (a \code{draws} x values
  matrix of each scenario's values, named as the model's), \code{seed} and
  \code{prior} (the names of the parameters drawn).
}
\seealso{\code{\link{fedorov_candidates}}, \code{\link{fedorov_design}}}
\examples{
m <- fedorov_model(parameters = c(ka = 1.5, CL = 2, V = 20),
                   variability = c(ka = 0.25, CL = 0.09, V = 0.04),
                   error = list(form = "combined", additive = 0.01, proportional = 0.01),
                   doses = data.frame(time = 0, amount = 100), time_unit = "h")
cands <- fedorov_candidates(m, times = c(0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48),
                            samples = c(2, 4))
prior <- fedorov_scenarios(cands, draws = 20, seed = 1)
prior
d <- fedorov_design(cands, N = 1200, criterion = "ED", scenarios = prior,
                    refine = TRUE, threads = 1)
d

# A prior of its own: CL and V, correlated
v <- matrix(c(0.09, 0.03, 0.03, 0.04), 2, dimnames = rep(list(c("CL", "V")), 2))
fedorov_scenarios(cands, draws = 10, seed = 7, prior = v)
}
