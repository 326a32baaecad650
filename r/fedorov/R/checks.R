# Checks of the arguments, made in R with messages that name the argument,
# before anything reaches the library.

# Every check is called by an exported function, whose call the error shows.
stop_argument <- function(...) {
  stop(structure(class = c("fedorov_argument_error", "error", "condition"),
                 list(message = paste0(...), call = sys.call(-2))))
}

is_whole <- function(x) is.numeric(x) && all(is.finite(x)) && all(x == round(x))

check_count <- function(x, name, lower = 1, upper = .Machine$integer.max) {
  if (length(x) != 1L || !is_whole(x) || x < lower || x > upper)
    stop_argument("'", name, "' must be one whole number from ", lower,
                  if (upper < .Machine$integer.max) paste0(" to ", upper) else " up",
                  "; got ", format_value(x))
  as.integer(x)
}

format_value <- function(x) {
  if (length(x) == 0L) return("a vector of length 0")
  if (length(x) > 1L) return(paste0("a vector of length ", length(x)))
  if (is.numeric(x) || is.logical(x) || is.character(x)) return(format(x))
  paste0("an object of class ", class(x)[1L])
}

# fisher: a p x p x ncand numeric array or a list of p x p matrices, as a
# double array.
as_fisher_array <- function(fisher) {
  if (is.list(fisher) && !is.data.frame(fisher)) {
    if (length(fisher) == 0L) stop_argument("'fisher' holds no matrix")
    ok <- vapply(fisher, function(m) is.matrix(m) && is.numeric(m), logical(1))
    if (!all(ok))
      stop_argument("'fisher' element ", which(!ok)[1L], " is not a numeric matrix")
    p <- nrow(fisher[[1L]])
    square <- vapply(fisher, function(m) nrow(m) == p && ncol(m) == p, logical(1))
    if (!all(square))
      stop_argument("'fisher' element ", which(!square)[1L], " is not ", p, " x ", p,
                    " like element 1")
    fisher <- array(as.double(unlist(fisher, use.names = FALSE)), c(p, p, length(fisher)))
  }
  if (!is.array(fisher) || !is.numeric(fisher) || length(dim(fisher)) != 3L)
    stop_argument("'fisher' must be a p x p x ncand numeric array or a list of p x p matrices")
  d <- dim(fisher)
  if (d[1L] != d[2L] || d[1L] < 1L || d[3L] < 1L)
    stop_argument("'fisher' must be p x p x ncand with p and ncand at least 1; its dimensions are ",
                  paste(d, collapse = " x "))
  if (!is.double(fisher)) storage.mode(fisher) <- "double"
  fisher
}

# The words for a fault that the native pass over the candidates found
# (r_fedorov.h lists the kinds): f is kind, candidate, row, column.
stop_candidate_fault <- function(f, tolerance) {
  text <- switch(f[1L],
    sprintf("'fisher': entry [%d, %d] of candidate %d is not finite", f[3L], f[4L], f[2L]),
    sprintf(paste("'fisher': candidate %d is not symmetric: entries [%d, %d] and [%d, %d] differ",
                  "by more than %g times its largest entry"),
            f[2L], f[3L], f[4L], f[4L], f[3L], tolerance),
    sprintf("'fisher': candidate %d is not positive semi-definite (within %g times its largest entry)",
            f[2L], tolerance),
    sprintf("'times' element %d holds a value that is not finite", f[2L]),
    sprintf("'times' element %d must be a numeric vector of at least one time", f[2L]))
  # A scenario's matrices (criterion = "ED") are checked as 'fisher' is.
  if (length(f) >= 5L && f[5L] > 0L) text <- sub("^'fisher'", sprintf("'scenarios' element %d", f[5L]), text)
  stop_argument(text)
}

check_finite <- function(fisher) {
  if (!all(is.finite(fisher))) stop_argument("'fisher' holds a value that is not finite")
}

# A times matrix holds one candidate per row: the first row that holds NaN,
# NA or Inf, or 0.
first_row_not_finite <- function(times) {
  bad <- which(!is.finite(times), arr.ind = TRUE)
  if (nrow(bad) > 0L) min(bad[, 1L]) else 0L
}

# times for fedorov_design(): a list of ncand vectors, whose values the
# native pass checks, or a double matrix with one row per candidate.
check_times_shape <- function(times, ncand) {
  if (is.matrix(times)) {
    if (!is.numeric(times) || nrow(times) != ncand || ncol(times) < 1L)
      stop_argument("'times' as a matrix must be numeric with one row per candidate (",
                    ncand, ") and at least one column")
    # The native pass checks the list form's values only.
    if ((bad <- first_row_not_finite(times)) > 0L)
      stop_argument("'times' row ", bad, " holds a value that is not finite")
    if (!is.double(times)) storage.mode(times) <- "double"
    return(times)
  }
  if (!is.list(times) || length(times) != ncand)
    stop_argument("'times' must be a list of ", ncand, " numeric vectors (one per candidate) or a matrix with ",
                  ncand, " rows; got ", format_value(times))
  times
}

# times: a list of numeric vectors, one per candidate, or a matrix with one
# row per candidate. Returns list(ntps, times) with the times one candidate
# after the other.
as_times <- function(times, ncand) {
  if (is.matrix(times)) {
    if (!is.numeric(times) || nrow(times) != ncand || ncol(times) < 1L)
      stop_argument("'times' as a matrix must be numeric with one row per candidate (",
                    ncand, ") and at least one column")
    if ((bad <- first_row_not_finite(times)) > 0L)
      stop_argument("'times' row ", bad, " holds a value that is not finite")
    return(list(ntps = rep(ncol(times), ncand), times = as.double(t(times))))
  }
  if (!is.list(times) || length(times) != ncand)
    stop_argument("'times' must be a list of ", ncand, " numeric vectors (one per candidate) or a matrix with ",
                  ncand, " rows; got ", format_value(times))
  ntps <- lengths(times)
  flat <- unlist(times, use.names = FALSE)
  if (!is.numeric(flat) || length(flat) != sum(ntps) || any(ntps < 1L)) {
    numeric_ok <- vapply(times, is.numeric, logical(1)) & ntps >= 1L
    stop_argument("'times' element ", which(!numeric_ok)[1L], " must be a numeric vector of at least one time")
  }
  flat <- as.double(flat)
  if (!all(is.finite(flat))) {
    bad <- findInterval(which(!is.finite(flat))[1L] - 1L, cumsum(ntps)) + 1L
    stop_argument("'times' element ", bad, " holds a value that is not finite")
  }
  list(ntps = as.integer(ntps), times = flat)
}

# init and freq against ncand candidates of p parameters.
check_start <- function(init, freq, ncand, p) {
  capacity <- p * (p + 1) / 2
  if (is.null(init)) {
    if (!is.null(freq)) stop_argument("'freq' needs 'init': the frequencies of the initial candidates")
    return(list(init = NULL, freq = NULL))
  }
  if (!is.numeric(init) || length(init) < 1L || length(init) > capacity)
    stop_argument("'init' must be 1 to ", capacity, " whole candidate numbers; got ", format_value(init))
  if (!is_whole(init)) {
    bad <- which(!is.finite(init) | init != round(init))[1L]
    stop_argument("'init' must hold whole candidate numbers; element ", bad, " is ", format(init[bad]))
  }
  if (any(init < 1 | init > ncand))
    stop_argument("'init' holds candidate ", init[init < 1 | init > ncand][1L],
                  ", outside 1 to ", ncand)
  if (anyDuplicated(init))
    stop_argument("'init' names candidate ", init[anyDuplicated(init)], " twice")
  if (!is.null(freq)) {
    if (!is.numeric(freq) || length(freq) != length(init) || !all(is.finite(freq)))
      stop_argument("'freq' must hold ", length(init), " finite frequencies, one per initial candidate")
    if (any(freq < 0)) stop_argument("'freq' holds a negative frequency")
    within <- library_limits()$frequency_tolerance
    if (abs(sum(freq) - 1) > within)
      stop_argument("'freq' must sum to 1 (within ", format(within), "); it sums to ", format(sum(freq), digits = 10))
    freq <- as.double(freq)
  }
  list(init = as.integer(init), freq = freq)
}

check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1L || is.na(x))
    stop_argument("'", name, "' must be TRUE or FALSE")
  x
}

check_results <- function(results) {
  if (is.null(results)) return(NULL)
  if (!is.character(results) || length(results) != 1L || is.na(results) || !nzchar(results))
    stop_argument("'results' must be NULL or one file name")
  path.expand(results)
}

check_path <- function(path) {
  if (!is.character(path) || length(path) != 1L || is.na(path) || !nzchar(path))
    stop_argument("'path' must be one file name")
  path.expand(path)
}

check_tolerance <- function(tolerance) {
  if (!is.numeric(tolerance) || length(tolerance) != 1L || !is.finite(tolerance) || tolerance <= 0)
    stop_argument("'tolerance' must be one positive number")
  as.double(tolerance)
}

# The study's size: N samples, a number of subjects, or with a cost a
# budget; and the cost per subject and per sample, or one per candidate.
# Returns list(kind, N, subjects, costed, budget, per_subject, per_sample,
# costs, cost_words), N the scale the candidates are built at (any positive
# number when the study is sized otherwise: the design's shares do not
# depend on it).
check_study_size <- function(N, subjects, cost, budget, ncand) {
  if (!is.null(N)) N <- check_count(N, "N")
  if (!is.null(subjects)) subjects <- check_count(subjects, "subjects")
  costed <- !is.null(cost)
  per_subject <- 0
  per_sample <- 1
  costs <- NULL
  words <- NULL
  if (costed) {
    if (!is.numeric(cost) || length(cost) == 0L || !all(is.finite(cost)) || any(cost < 0))
      stop_argument("'cost' must be c(subject = , sample = ) (what each subject and each sample costs) or ",
                    "one positive cost per candidate; got ", format_value(cost))
    named <- names(cost)
    if (!is.null(named) && all(named %in% c("subject", "sample")) && length(cost) <= 2L &&
        !anyDuplicated(named)) {
      per_subject <- if ("subject" %in% named) cost[["subject"]] else 0
      per_sample <- if ("sample" %in% named) cost[["sample"]] else 0
      if (!(per_subject + per_sample > 0))
        stop_argument("'cost': a subject costs nothing; give subject = or sample = a positive cost")
      words <- paste0(format(per_subject), " per subject + ", format(per_sample), " per sample")
    } else {
      if (!is.null(named))
        stop_argument("'cost' names must be \"subject\" and \"sample\"; for one cost per candidate give an ",
                      "unnamed vector")
      if (!is.na(ncand) && length(cost) != ncand)
        stop_argument("'cost' holds ", length(cost), " costs for ", ncand,
                      " candidates; give one cost per candidate, or c(subject = , sample = )")
      if (any(cost <= 0)) stop_argument("'cost' holds a cost that is not positive (candidate ",
                                        which(cost <= 0)[1L], ")")
      costs <- as.double(cost)
      words <- "a cost per candidate"
    }
  }
  if (!is.null(budget)) {
    if (!costed) stop_argument("'budget' needs a 'cost': what each subject and sample costs")
    if (!is.numeric(budget) || length(budget) != 1L || !is.finite(budget) || budget <= 0)
      stop_argument("'budget' must be one positive number")
    if (!is.null(subjects))
      stop_argument("give the study's size once: 'budget' or 'subjects' (a budget implies the subjects)")
  }
  if (costed && is.null(budget) && is.null(subjects))
    stop_argument("with a 'cost', give the study's size as 'budget' or 'subjects' (N samples is no budget ",
                  "when a subject costs more than its samples)")
  if (is.null(N) && is.null(subjects) && is.null(budget))
    stop_argument("give the study's size: 'N' (samples), 'subjects' or, with a 'cost', 'budget'")
  kind <- if (!is.null(subjects)) "subjects" else if (costed) "budget" else "samples"
  scale <- if (!is.null(N)) N else if (!is.null(subjects)) subjects else 1L
  list(kind = kind, N = scale, subjects = subjects, costed = costed,
       budget = if (!is.null(budget)) as.double(budget) else as.double(scale),
       per_subject = as.double(per_subject), per_sample = as.double(per_sample), costs = costs,
       cost_words = words)
}

# The refinement's limits and the cost, as the native routine takes them.
refinement_limits <- function(max_steps, time_limit, size) {
  max_steps <- check_count(max_steps, "max_steps")
  if (is.null(time_limit)) time_limit <- 0
  if (!is.numeric(time_limit) || length(time_limit) != 1L || is.na(time_limit) || time_limit < 0)
    stop_argument("'time_limit' must be NULL or a number of seconds, 0 or more")
  if (!is.finite(time_limit)) time_limit <- 0
  list(max_steps, as.double(time_limit), size$costed, size$budget, size$per_subject, size$per_sample, size$costs)
}

# The parameters' names and values: given (a named vector), the model's,
# or the matrices' row names.
describe_parameters <- function(parameters, candidates, names, p) {
  if (!is.null(parameters)) {
    if (!is.numeric(parameters) || length(parameters) != p || any(!is.finite(parameters)))
      stop_argument("'parameters' must hold the ", p, " parameter values (named, to name them); got ",
                    format_value(parameters))
    given <- names(parameters)
    return(frame(list(name = if (is.null(given)) if (is.null(names)) paste0("theta", seq_len(p)) else names
                             else given,
                      value = as.double(parameters))))
  }
  if (!is.null(candidates$parameters)) return(candidates$parameters)
  frame(list(name = if (is.null(names)) paste0("theta", seq_len(p)) else names, value = rep(NA_real_, p)))
}
