\name{read_candidates}
\alias{read_candidates}
\alias{write_candidates}
\title{Read and Write Candidate Files}
\description{
  Converts between the candidate file format and the R arrays that
  \code{\link{fedorov_design}} takes, so that file users and R users share
  problems.
}
\usage{
read_candidates(path, p, ncand = NULL)
write_candidates(path, fisher, times)
}
\arguments{
  \item{path}{the candidate file.}
  \item{p}{the number of parameters.}
  \item{ncand}{read the first \code{ncand} candidates; \code{NULL}: every
    candidate of the file.}
  \item{fisher, times}{the candidates, as for \code{\link{fedorov_design}}.}
}
\details{
  A candidate file lists, for each candidate and separated by any white
  space: a label (an integer, not used), the number of sampling times, the
  times, and the \eqn{p \times p}{p x p} Fisher information matrix of one
  subject, row after row, of which the lower triangle is used.

  \code{read_candidates} reads with the library's reader, whose error names
  the file, the candidate, the line and what was found; the numbers are the
  very doubles of the file. \code{write_candidates} writes 17 significant
  digits, so that every number reads back to itself.
}
\value{
  \code{read_candidates}: a list with \code{fisher}, a
  \eqn{p \times p \times n}{p x p x ncand} array of symmetric matrices, and
  \code{times}, a list of the candidates' sampling times.
  \code{write_candidates}: \code{path}, invisibly.
}
\examples{
pk <- system.file("extdata", "pk_candidates.txt", package = "fedorov")
cands <- read_candidates(pk, p = 8)
dim(cands$fisher)
cands$times[[1]]

file <- tempfile(fileext = ".txt")
write_candidates(file, cands$fisher, cands$times)
identical(read_candidates(file, p = 8), cands)
unlink(file)
}
\keyword{file}
