\name{fedorov_exact}
\alias{fedorov_exact}
\alias{print.fedorov_exact}
\title{A Design in Whole Subjects}
\description{
  Rounds a design's shares of subjects to \code{n} whole subjects by
  efficient rounding (Pukelsheim and Rieder 1992), and gives the
  whole-subject design's information, efficiency and precision.
}
\usage{
fedorov_exact(design, n)
\method{print}{fedorov_exact}(x, ...)
}
\arguments{
  \item{design}{a design from \code{\link{fedorov_design}}.}
  \item{n}{the number of subjects, a whole number from 1.}
  \item{x}{a \code{fedorov_exact}.}
  \item{\dots}{not used.}
}
\value{
  An object of class \code{fedorov_exact}, a list with \code{design} (a
  data frame of \code{candidate}, \code{label}, whole \code{subjects},
  \code{ntps} and \code{times}), \code{subjects}, \code{samples},
  \code{cost} (with a cost), \code{fisher} (its information,
  \eqn{\sum n_i F_i}{sum n_i F_i}), \code{det}, \code{precision} (the
  covariance, SE and RSE; \code{NULL} when the subjects do not identify
  every parameter) and \code{efficiency}: its D-efficiency against the
  optimal design per sample (per unit cost, with a cost),
  \eqn{(\det(M_n / c_n) / \det M^*)^{1/p}}{(det(M_n / c_n) / det M*)^(1/p)}.
}
\seealso{\code{\link{fedorov_design}}, whose result holds the exact design
  of its study as \code{exact}.}
\examples{
x <- seq(-1, 1, by = 0.1)
fisher <- sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array")
d <- fedorov_design(fisher, as.list(x), subjects = 30, threads = 1)
fedorov_exact(d, 10)
fedorov_exact(d, 11)$efficiency
}
\keyword{design}
