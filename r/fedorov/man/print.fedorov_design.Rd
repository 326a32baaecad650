\name{print.fedorov_design}
\alias{print.fedorov_design}
\alias{summary.fedorov_design}
\alias{print.summary.fedorov_design}
\alias{plot.fedorov_design}
\alias{as.data.frame.fedorov_design}
\alias{vcov.fedorov_design}
\title{Show a Design, its Precision and its Certificate}
\description{
  Methods for the designs that \code{\link{fedorov_design}} returns.
}
\usage{
\method{print}{fedorov_design}(x, digits = 6L, ...)
\method{summary}{fedorov_design}(object, parameters = NULL, ...)
\method{print}{summary.fedorov_design}(x, digits = 4L, ...)
\method{plot}{fedorov_design}(x, which = c("schedule", "variance", "weights"), ...)
\method{as.data.frame}{fedorov_design}(x, row.names = NULL, optional = FALSE,
              format = c("protocols", "samples"), ...)
\method{vcov}{fedorov_design}(object, exact = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{fedorov_design}, or its summary.}
  \item{digits}{significant digits shown.}
  \item{parameters}{\code{NULL}, or the values of the \eqn{p} parameters
    (named, to label them): the summary then gives relative standard
    errors.}
  \item{which}{the picture: \code{"schedule"} (the default for a model's
    design), \code{"variance"} (the default otherwise) or \code{"weights"}.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{format}{\code{"protocols"}: one row per protocol;
    \code{"samples"}: one row per sample (a long format).}
  \item{exact}{\code{TRUE}: the covariance of the whole-subject design.}
  \item{\dots}{passed to \code{print}; for \code{plot}, graphical
    arguments of the main panel (\code{main}, \code{xlab}, \code{ylab},
    \code{col}, \code{ylim}, ...) over its defaults, and for the schedule
    \code{subjects} (simulated, 500) and \code{seed} (1) of its band.}
}
\details{
  \code{print} shows the study's size once (subjects, \eqn{N} samples and,
  with a cost, its cost), whether and how the design was refined, its
  certificate (the lower bound \eqn{p / \max d}{p / max d} on its
  D-efficiency), the schedule in whole subjects sorted by subjects
  ("158 subjects: 0.25, 2, 4, 24 h"), and the optimal design with a legend
  of its columns.

  \code{summary} adds the predicted standard errors, the square roots of the
  diagonal of the inverse of the design's Fisher matrix (the Cramer-Rao
  bound), and, given the parameter values, the relative standard errors in
  per cent, for the optimal design and for its whole subjects; and the
  correlation of the estimates.

  \code{plot}: \code{"schedule"} draws the model's typical prediction with
  its 90 \% prediction band (subjects simulated from Omega) against time,
  and under it each protocol's sampling times and whole subjects;
  \code{"variance"} the variance function of every candidate, over the
  sampling time when each candidate has one sample, else over the
  candidates sorted by it, with the line at \eqn{p} and the design's
  protocols marked; \code{"weights"} each protocol's share of the
  subjects.

  \code{as.data.frame} gives a table that \code{write.csv} writes: one row
  per protocol (its times as text, \code{"0.25, 2, 4, 24"}, its samples,
  whole and optimal subjects, shares and cost), or one row per sample.
}
\value{
  \code{summary}: an object of class \code{summary.fedorov_design} with the
  design, a data frame \code{precision} and the matrix
  \code{correlation}. \code{vcov}: the inverse of the Fisher matrix, with
  the parameters' names. \code{as.data.frame}: a data
  frame. The others: \code{x}, invisibly.
}
\examples{
x <- seq(-1, 1, by = 0.1)
fisher <- sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array")
d <- fedorov_design(fisher, as.list(x), N = 30, threads = 1)
summary(d, parameters = c(a = 1, b = 0.5, c = -2))
as.data.frame(d)
vcov(d)
plot(d, main = "Quadratic regression", col = "darkgreen")
plot(d, which = "weights")
}
\keyword{design}
