\name{fedorov_design}
\alias{fedorov_design}
\alias{fedorov_design_file}
\title{Optimal Population Design over a List of Candidates (D, ED, Ds, A)}
\description{
  Runs Fedorov's exchange algorithm over candidate elementary protocols given
  as R arrays (\code{fedorov_design}) or in a candidate file
  (\code{fedorov_design_file}), and certifies the result by the equivalence
  theorem.
}
\usage{
fedorov_design(fisher, times, N = NULL, init = NULL, freq = NULL,
               progress = interactive(),
               threads = getOption("fedorov.threads", 2L),
               refine = TRUE, tolerance = 1e-6, max_steps = 1000L,
               time_limit = NULL, results = NULL,
               criterion = "D", interest = NULL, weights = NULL,
               scenarios = NULL, scenario_weights = NULL,
               subjects = NULL, cost = NULL, budget = NULL,
               parameters = NULL, time_unit = NULL)

fedorov_design_file(path, p, N = NULL, ncand = NULL, init = NULL,
                    freq = NULL, progress = interactive(),
                    threads = getOption("fedorov.threads", 2L),
                    refine = TRUE, tolerance = 1e-6, max_steps = 1000L,
                    time_limit = NULL, results = NULL,
                    criterion = "D", interest = NULL, weights = NULL,
                    scenarios = NULL, scenario_weights = NULL,
                    subjects = NULL, cost = NULL, budget = NULL,
                    parameters = NULL, time_unit = NULL)
}
\arguments{
  \item{fisher}{the Fisher information matrices of one subject, one per
    candidate: a \eqn{p \times p \times n}{p x p x ncand} numeric array or a
    list of \eqn{p \times p}{p x p} matrices; or the candidates of a model
    from \code{\link{fedorov_candidates}}, whose times, labels, parameter
    names and values and time unit the design keeps. They must be finite, symmetric
    and positive semi-definite, each within \eqn{10^{-8}} times its largest
    absolute entry. Of each matrix the entries on and above the diagonal
    are used.}
  \item{times}{the sampling times of each candidate: a list of numeric
    vectors, or a matrix with one row per candidate when all have the same
    number of times.}
  \item{N}{the study's size as its total number of samples, a whole
    number from 1. Each matrix is scaled by \code{N} divided by its
    candidate's number of times. Give the size once: \code{N},
    \code{subjects} or, with a \code{cost}, \code{budget}.}
  \item{subjects}{the study's size as its number of subjects: the design
    is the same as for any \code{N}, and every summary (subjects, samples,
    standard errors, the whole-subject schedule) is of these subjects.
    With a \code{cost}, the design of most information for the cost of its
    subjects.}
  \item{cost}{\code{NULL}, or what a subject costs: \code{c(subject = ,
    sample = )}, a cost per subject plus a cost per sample (a candidate of
    \eqn{k} samples then costs \code{subject + k * sample}), or one
    positive cost per candidate. The design then maximises the information
    for its cost, so it also chooses the number of samples per subject;
    \code{frequency} is then each protocol's share of the cost. Without a
    cost a sample is the unit (\code{c(sample = 1)}).}
  \item{budget}{with a \code{cost}, the study's size as its budget.}
  \item{parameters}{\code{NULL}, or the parameters' values, named to name
    them (a model's candidates bring their own); the summaries give
    relative standard errors against them.}
  \item{time_unit}{\code{NULL}, or the unit of the times (\code{"h"}),
    shown with them.}
  \item{init}{the initial candidates, numbered from 1 (distinct, at most
    \eqn{p(p+1)/2}{p(p+1)/2}). \code{NULL}: the library's greedy
    non-singular start.}
  \item{freq}{their frequencies, summing to 1 within \eqn{10^{-6}};
    \code{NULL}: equal frequencies.}
  \item{progress}{\code{TRUE} to show the iteration and determinant on the
    console as the run goes.}
  \item{threads}{threads that the library may use: 0 the library's default,
    1 none created. The results do not depend on it.}
  \item{refine}{\code{TRUE} (the default) to refine the exchange
    algorithm's design towards the optimum over the candidates, until the
    largest variance function is at most
    \eqn{p(1 + \code{tolerance})}{p (1 + tolerance)}; the refinement also
    goes on where the exchange stops short (its limit of
    \eqn{p(p+1)/2}{p(p+1)/2} protocols, or frequencies that do not
    converge), and the design says so. \code{FALSE}: the exchange
    algorithm alone, as it stops.}
  \item{tolerance}{the refinement's tolerance.}
  \item{max_steps}{the refinement's limit of exchange steps.}
  \item{time_limit}{\code{NULL}, or the refinement's limit in seconds.
    At either limit the design reached is returned with a warning, its
    certificate giving the efficiency it proves.}
  \item{results}{\code{NULL}, or a results file to write: a record of the
    start and one per iteration.}
  \item{path}{a candidate file: for each candidate a label, its number of
    times, the times and its \eqn{p \times p}{p x p} matrix row after row,
    separated by white space.}
  \item{p}{the number of parameters.}
  \item{ncand}{read the first \code{ncand} candidates of the file;
    \code{NULL}: all of them.}
  \item{criterion}{what the design maximises: \code{"D"}, \eqn{\log\det M}{log det M}
    (the default); \code{"ED"}, the expected \eqn{\log\det}{log det} over the
    parameter scenarios of \code{scenarios}; \code{"Ds"}, the
    \eqn{\log\det}{log det} of the information on the parameters of
    \code{interest}, the others a nuisance; \code{"A"},
    \eqn{-\mathrm{tr}(W M^{-1})}{-tr(W M^-1)}. Any criterion but D is
    optimised by the refinement (\code{refine} is then implied), which
    starts from the exchange algorithm's D-optimal design of \code{fisher}
    and stops when the largest variance function is at most the criterion's
    bound times \code{1 + tolerance}.}
  \item{interest}{Ds: the parameters of interest, numbers from 1 to p or
    names of the matrices' rows. The design need only make them estimable.}
  \item{weights}{A: the weight matrix W, as p non-negative weights (its
    diagonal) or a symmetric positive semi-definite p x p matrix;
    \code{NULL}: the identity.}
  \item{scenarios}{ED: the candidates' Fisher matrices under each scenario
    of the parameters, the candidates of \code{fisher} in the same order
    with the same \code{times}: a list of arrays (or lists of matrices) like
    \code{fisher} (\code{\link{fedorov_scenarios}} draws a model's from a
    prior); for \code{fedorov_design_file}, candidate files.}
  \item{scenario_weights}{ED: the scenarios' weights, positive and summing
    to 1; \code{NULL}: equal weights.}
}
\details{
  The run is the library's, with its arithmetic: from the same candidates
  and start, the file and the array routes give the same design, bit for
  bit, and the same as the \code{fedorov} program on the file.

  A run can be interrupted (Ctrl-C, or \code{setTimeLimit}) at any moment,
  inside the long steps of a large \eqn{p} too; the library then releases
  everything before R handles the interrupt, and the session stays usable.
  A results file that another run is writing is refused; a file size limit
  makes a write fail with an error rather than end the session.

  A run that fails raises an error of class \code{fedorov_error}, whose
  message gives the library's status name (for example
  \code{FEDOROV_NO_ADDITION}) and message; its fields \code{status},
  \code{status_name}, \code{stage} and \code{history} carry the details.
  The message names what to try (for the exchange's limit of protocols,
  \code{refine = TRUE}). Without the refinement a run that stops at the
  cap of 100 iterations gives a warning. Arguments
  out of range raise an error of class \code{fedorov_argument_error} before
  anything is computed.
}
\value{
  An object of class \code{fedorov_design}, a list with
  \item{design}{a data frame, one row per protocol sorted by decreasing
    subjects: \code{candidate}, \code{label} (its times as text, or the
    model's label), \code{subjects} (its share of the study's subjects),
    \code{share} (share of the subjects), \code{frequency} (share of the
    samples, or of the cost), \code{ntps}, \code{times} (a list column)
    and, with a cost, \code{cost} (one subject's).}
  \item{exact}{the study in whole subjects, by \code{\link{fedorov_exact}}
    (the \code{subjects} given, else the subjects the size implies).}
  \item{study}{the study's size: \code{subjects}, \code{samples},
    \code{cost} and how it was given.}
  \item{fisher}{the design's Fisher information matrix for the study,
    \eqn{p \times p}{p x p}, with the parameters' names; \code{vcov(d)}
    gives its inverse, the covariance of the estimates.}
  \item{per_subject}{each protocol's Fisher matrix for one subject and
    one subject's cost.}
  \item{parameters, time_unit}{the parameters' names and values, and the
    unit of the times.}
  \item{det, log_det}{its determinant and the logarithm of it.}
  \item{variance}{the variance function of every candidate at the design.}
  \item{max_variance, argmax}{the largest variance function and its
    candidate.}
  \item{efficiency_bound}{\eqn{p / \max d}{p / max d}, a lower bound on the
    design's D-efficiency among the candidates (1 at the optimum).}
  \item{iterations, status}{the iterations made and the status name.}
  \item{history}{a data frame: \code{iteration} (-1 for the start),
    \code{protocols} and \code{det}.}
  \item{start}{the initial candidates and frequencies used.}
  \item{refinement}{what the refinement did: whether it ran, its
    \code{steps}, \code{reductions}, whether it went past the exchange's
    stop (\code{went_past}, \code{exchange_status}) and whether it stopped
    at its limit.}
  \item{seconds}{the time spent checking the candidates and building the
    library's set of them (reading the file, for
    \code{fedorov_design_file}), in the optimisation (with the greedy start
    when \code{init} is not given) and in the certificate.}
  \item{npar, N, ncand, call}{the problem's dimensions and the call.}
  \item{criterion}{for a criterion other than D only: a list of its
    \code{name}, its \code{value} at the design, its \code{bound} (p for
    ED, the number of parameters of interest for Ds,
    \eqn{\mathrm{tr}(W M^{-1})}{tr(W M^-1)} for A), \code{max_variance},
    \code{argmax} and \code{variance} (its variance function) and
    \code{efficiency_bound}, bound / max d, a lower bound on the design's
    efficiency for the criterion (Kiefer 1974; Pukelsheim 1993); the
    fields above (\code{det}, \code{efficiency_bound}, ...) stay those of
    the D-criterion of \code{fisher}.}
}
\seealso{\code{\link{read_candidates}}, \code{\link{print.fedorov_design}},
  \code{\link{fedorov_exact}}, \code{\link{fedorov_evaluate}}}
\examples{
## Quadratic regression (1, x, x^2) on 21 points of [-1, 1]: a third of the
## weight on each of -1, 0 and 1.
x <- seq(-1, 1, by = 0.1)
fisher <- sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array")
d <- fedorov_design(fisher, as.list(x), N = 30, threads = 1)
d
d$efficiency_bound

## A-optimal (W = I): 1/4, 1/2, 1/4; and Ds for the coefficient of x^2.
fedorov_design(fisher, as.list(x), N = 30, criterion = "A", threads = 1)$design
fedorov_design(fisher, as.list(x), N = 30, criterion = "Ds", interest = 3,
               threads = 1)$criterion$efficiency_bound

## The one-compartment pharmacokinetic example, from its candidate file,
## for 60 subjects; and with a subject costing 10 samples.
pk <- system.file("extdata", "pk_candidates.txt", package = "fedorov")
fedorov_design_file(pk, p = 8, subjects = 60, threads = 1)
fedorov_design_file(pk, p = 8, subjects = 60, cost = c(subject = 10, sample = 1),
                    threads = 1)$exact
}
\keyword{design}
\keyword{optimize}
