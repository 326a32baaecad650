\name{fedorov_evaluate}
\alias{fedorov_evaluate}
\alias{print.fedorov_evaluation}
\title{How Good is a Given Design?}
\description{
  Evaluates a design written by hand (subjects on protocols among the
  candidates) against the optimum for the same cost: its information and
  determinant, its D-efficiency, the standard errors of both, and the
  subjects it would need for target relative standard errors.
}
\usage{
fedorov_evaluate(candidates, design, optimum = NULL, target_rse = NULL, ...)
\method{print}{fedorov_evaluation}(x, digits = 4L, ...)
}
\arguments{
  \item{candidates}{the candidates: from \code{\link{fedorov_candidates}},
    or a list of \code{fisher} and \code{times} as
    \code{\link{read_candidates}} gives.}
  \item{design}{a data frame, one row per protocol: \code{subjects}, and
    \code{times}, a list column of sampling times or text such as
    \code{"0.5, 2, 8, 24"}; with a model of several arms, \code{arm}. Each
    protocol must be one of the candidates.}
  \item{optimum}{the optimal design of the same candidates, from
    \code{\link{fedorov_design}}; \code{NULL}: computed with \code{...}
    (for example \code{cost}). Its cost rule prices the design.}
  \item{target_rse}{\code{NULL}, or target relative standard errors in per
    cent: one for every parameter, or named by parameter.}
  \item{x}{a \code{fedorov_evaluation}.}
  \item{digits}{significant digits shown.}
  \item{\dots}{for \code{fedorov_evaluate}, passed to
    \code{\link{fedorov_design}} when \code{optimum} is \code{NULL}.}
}
\details{
  The efficiency is
  \eqn{(\det M / \det M^*)^{1/p}}{(det M / det M*)^(1/p)}, \eqn{M^*}{M*}
  the optimum's information for the design's cost (its samples without a
  cost): the share of the cost with which the optimum gives the same
  information.

  For fixed shares of subjects the information of \eqn{n} subjects is
  \eqn{n / n_0} times that of \eqn{n_0}, so each relative standard error
  falls as \eqn{1/\sqrt{n}}{1 / sqrt(n)}: the targets are reached from
  \eqn{n = \lceil n_0 \max_k (\mathrm{RSE}_k / \mathrm{target}_k)^2
  \rceil}{n = ceiling(n0 max_k (RSE_k / target_k)^2)} subjects on, for the
  design's shares and for the optimum's.
}
\value{
  An object of class \code{fedorov_evaluation}, a list with
  \code{design} (the protocols matched to the candidates), \code{subjects},
  \code{samples}, \code{cost}, \code{fisher}, \code{det},
  \code{efficiency}, \code{precision} (a data frame of each parameter's
  value, SE and RSE for the design and for the optimum), \code{covariance},
  \code{optimum}, \code{optimum_subjects} and \code{needed} (the subjects, and their cost, for the design's shares and the optimum's,
  for \code{target_rse}).
}
\seealso{\code{\link{fedorov_design}}, \code{\link{fedorov_exact}}}
\examples{
x <- seq(-1, 1, by = 0.1)
fisher <- sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array")
cands <- list(fisher = fisher, times = as.list(x))
d <- fedorov_design(fisher, as.list(x), N = 30, threads = 1,
                    parameters = c(b0 = 1, b1 = 1, b2 = 1))
mine <- data.frame(subjects = c(10, 10, 10), times = c("-1", "-0.5", "1"))
fedorov_evaluate(cands, mine, optimum = d, target_rse = c(b1 = 5))
}
\keyword{design}
