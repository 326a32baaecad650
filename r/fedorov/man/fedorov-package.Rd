\name{fedorov-package}
\alias{fedorov-package}
\docType{package}
\title{D-Optimal Population Designs by Fedorov's Exchange Algorithm}
\description{
  Searches for a D-optimal population design over a finite list of candidate
  elementary protocols. Each candidate is a set of sampling times with the
  Fisher information matrix of one subject who follows it. Fedorov's exchange
  algorithm adds the candidate of largest variance function with Fedorov's
  step length, optimises the frequencies by projected gradient steps and drops
  the protocols whose frequency vanishes.
}
\details{
  \code{\link{fedorov_design}} takes the candidates as R arrays,
  \code{\link{fedorov_design_file}} from a candidate file;
  \code{\link{read_candidates}} and \code{\link{write_candidates}} convert
  between the two. Both routes give the same design to the last bit: the
  package compiles the library's own C++ sources, with
  \code{-ffp-contract=off} wherever the compiler takes it.

  The candidates can also come from a model: \code{\link{fedorov_model}}
  describes a pharmacometric model (or one given as an R function),
  \code{\link{fedorov_candidates}} computes its candidates' population
  Fisher matrices by the first-order approximation, and
  \code{fedorov_design} takes them with their names and values.

  The library's messages reach R's console (\code{REprintf}); those of a
  call to \code{fedorov_design} or \code{fedorov_design_file} are signalled
  as R conditions (a message, or the error of a failed call). The library's
  entry point for \code{.C}, \code{FedorovInit_R}, is registered and stays
  callable as \code{.C("FedorovInit_R", ..., PACKAGE = "fedorov")} with its
  eleven arrays.

  The library's \code{randu}, a wrapper of the C runtime's \code{rand()}, is
  left out of this package: nothing in an optimisation draws random numbers,
  and R code draws from R's own generators.

  The number of threads defaults to \code{getOption("fedorov.threads", 2)};
  results are the same for every thread count.
}
\seealso{\code{vignette("pk-design", package = "fedorov")}}
\keyword{package}
