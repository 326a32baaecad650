\name{print.fedorov_design}
\alias{print.fedorov_design}
\alias{summary.fedorov_design}
\alias{print.summary.fedorov_design}
\alias{plot.fedorov_design}
\alias{as.data.frame.fedorov_design}
\title{Show a Design, its Precision and its Certificate}
\description{
  Methods for the designs that \code{\link{fedorov_design}} returns.
}
\usage{
\method{print}{fedorov_design}(x, digits = 6L, ...)
\method{summary}{fedorov_design}(object, parameters = NULL, ...)
\method{print}{summary.fedorov_design}(x, digits = 4L, ...)
\method{plot}{fedorov_design}(x, ...)
\method{as.data.frame}{fedorov_design}(x, row.names = NULL, optional = FALSE, ...)
}
\arguments{
  \item{x, object}{a \code{fedorov_design}, or its summary.}
  \item{digits}{significant digits shown.}
  \item{parameters}{\code{NULL}, or the values of the \eqn{p} parameters
    (named, to label them): the summary then gives relative standard
    errors.}
  \item{row.names, optional}{as for \code{\link{as.data.frame}}.}
  \item{\dots}{passed to \code{print}, or to the first \code{plot}.}
}
\details{
  \code{print} shows the design, its determinant and its certificate: the
  largest variance function over the candidates divided by \eqn{p} (1 at the
  D-optimum) and the lower bound \eqn{p / \max d}{p / max d} on the design's
  D-efficiency.

  \code{summary} adds the predicted standard errors, the square roots of the
  diagonal of the inverse of the design's Fisher matrix, and, given the
  parameter values, the relative standard errors in per cent.

  \code{plot} draws the variance function of every candidate with the line
  at \eqn{p} (the design's candidates in red), and the design's weights.

  \code{as.data.frame} gives the design: candidate, frequency, share of the
  subjects, subjects, number of times and the times (a list column).
}
\value{
  \code{summary}: an object of class \code{summary.fedorov_design} with the
  design and a data frame \code{precision}. \code{as.data.frame}: a data
  frame. The others: \code{x}, invisibly.
}
\examples{
x <- seq(-1, 1, by = 0.1)
fisher <- sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array")
d <- fedorov_design(fisher, as.list(x), N = 30, threads = 1)
summary(d, parameters = c(a = 1, b = 0.5, c = -2))
as.data.frame(d)
plot(d)
}
\keyword{design}
