fedorov_design <- function(fisher, times, N = NULL, init = NULL, freq = NULL,
                           progress = interactive(), threads = getOption("fedorov.threads", 2L),
                           refine = TRUE, tolerance = 1e-6, max_steps = 1000L, time_limit = NULL,
                           results = NULL, criterion = "D", interest = NULL, weights = NULL,
                           scenarios = NULL, scenario_weights = NULL, subjects = NULL, cost = NULL,
                           budget = NULL, parameters = NULL, time_unit = NULL) {
  call <- match.call()
  limits <- library_limits()
  candidates <- NULL
  if (inherits(fisher, "fedorov_candidates")) {
    # A model's candidates: their matrices, times, labels and parameters.
    if (!missing(times))
      stop_argument("with candidates from fedorov_candidates(), give the study's size by name: ",
                    "fedorov_design(candidates, subjects = ...) or N = ...")
    candidates <- fisher
    times <- candidates$times
    fisher <- candidates$fisher
  }
  names <- if (is.array(fisher)) dimnames(fisher)[[1L]] else if (is.list(fisher) && length(fisher) > 0L &&
                                                                   is.matrix(fisher[[1L]])) rownames(fisher[[1L]])
  fisher <- as_fisher_array(fisher)
  p <- dim(fisher)[1L]
  ncand <- dim(fisher)[3L]
  check_count(p, "p (the order of the matrices)", upper = limits$max_parameters)
  times <- check_times_shape(times, ncand)
  size <- check_study_size(N, subjects, cost, budget, ncand)
  start <- check_start(init, freq, ncand, p)
  progress <- check_flag(progress, "progress")
  threads <- check_count(threads, "threads", lower = 0)
  refine <- check_flag(refine, "refine")
  tolerance <- check_tolerance(tolerance)
  study <- refinement_limits(max_steps, time_limit, size)
  results <- check_results(results)
  spec <- check_criterion(criterion, interest, weights, scenarios, scenario_weights, p, ncand, names)
  described <- describe_parameters(parameters, candidates, names, p)

  # The times' and matrices' values are checked in the pass that builds the
  # library's candidate set from them.
  on.exit(.Call(fedorov_r_messages_reset))
  # fedorov_design()'s matrices must be symmetric and positive semi-definite
  # within the library's tolerance of their largest absolute entry.
  run <- .Call(fedorov_r_design, fisher, times, size$N, start$init, start$freq, results, progress,
               threads, refine, tolerance, limits$matrix_tolerance, spec, study)
  if (!is.null(run$fault)) stop_candidate_fault(run$fault, limits$matrix_tolerance)
  labels <- if (!is.null(candidates)) candidates$labels
  design <- new_design(run, call, ncand, spec, size, described, labels,
                       if (!is.null(time_unit)) time_unit else candidates$time_unit, refine, tolerance)
  # Candidates of one sampling time each: the variance function over time.
  if (!is.matrix(times) && all(lengths(times) == 1L)) design$candidate_times <- as.double(unlist(times))
  if (is.matrix(times) && ncol(times) == 1L) design$candidate_times <- as.double(times)
  if (!is.null(candidates)) {
    design$model <- candidates$model
    design$fim <- candidates$fim
    design$arm <- candidates$arm[design$design$candidate]
    design$responses <- candidates$responses[design$design$candidate]
  }
  design
}

fedorov_design_file <- function(path, p, N = NULL, ncand = NULL, init = NULL, freq = NULL,
                                progress = interactive(), threads = getOption("fedorov.threads", 2L),
                                refine = TRUE, tolerance = 1e-6, max_steps = 1000L, time_limit = NULL,
                                results = NULL, criterion = "D", interest = NULL, weights = NULL,
                                scenarios = NULL, scenario_weights = NULL, subjects = NULL, cost = NULL,
                                budget = NULL, parameters = NULL, time_unit = NULL) {
  call <- match.call()
  path <- check_path(path)
  p <- check_count(p, "p", upper = library_limits()$max_parameters)
  ncand <- if (is.null(ncand)) 0L else check_count(ncand, "ncand")
  # A list of costs is checked against the file's count by the library.
  size <- check_study_size(N, subjects, cost, budget, if (ncand > 0L) ncand else NA_integer_)
  progress <- check_flag(progress, "progress")
  threads <- check_count(threads, "threads", lower = 0)
  refine <- check_flag(refine, "refine")
  tolerance <- check_tolerance(tolerance)
  study <- refinement_limits(max_steps, time_limit, size)
  results <- check_results(results)
  # The candidate count is known only once the file is read: the library
  # checks init's range then.
  start <- check_start(init, freq, if (ncand > 0L) ncand else .Machine$integer.max, p)
  spec <- check_criterion(criterion, interest, weights, scenarios, scenario_weights, p, ncand, NULL,
                          scenario_route = "file")
  described <- describe_parameters(parameters, NULL, NULL, p)

  on.exit(.Call(fedorov_r_messages_reset))
  run <- .Call(fedorov_r_design_file, path, ncand, p, size$N, start$init, start$freq, results,
               progress, threads, refine, tolerance, spec, study)
  new_design(run, call, ncand, spec, size, described, NULL, time_unit, refine, tolerance)
}

# An R condition for a failed call: class fedorov_error, with the status.
fedorov_error <- function(run, call) {
  messages <- sub("\n+$", "", run$messages)
  # What to try, by the status.
  advice <- switch(as.character(run$status),
                   "-1" = , "-100" = "; refine = TRUE goes on past this stop to a certified design",
                   "-10" = paste0("; the candidates do not identify every parameter: add sampling times or ",
                                  "protocols that inform them, or fix some parameters"),
                   "")
  text <- paste0(status_name(run$status), " (", run$status, ")",
                 if (nzchar(messages)) paste0(": ", messages) else "", advice)
  structure(class = c("fedorov_error", "error", "condition"),
            list(message = text, call = call, status = run$status,
                 status_name = status_name(run$status), stage = run$stage,
                 library_message = messages,
                 history = if (!is.null(run$design)) history_frame(run$design) else NULL))
}

# A data frame of columns of one length, as data.frame() makes it, without
# its checks and conversions.
frame <- function(columns) {
  class(columns) <- "data.frame"
  attr(columns, "row.names") <- .set_row_names(length(columns[[1L]]))
  columns
}

history_frame <- function(d) {
  n <- length(d$history_nprot)
  frame(list(iteration = seq_len(n) - 2L, protocols = d$history_nprot, det = d$history_det))
}

new_design <- function(run, call, ncand, spec = NULL, size = NULL, described = NULL, labels = NULL,
                       time_unit = NULL, refine = FALSE, tolerance = 1e-6) {
  # A refinement stopped at its limit returns its design all the same.
  if ((run$status < 0L && run$status != -250L) || is.null(run$design)) stop(fedorov_error(run, call))
  d <- run$design
  went_past <- refine && d$exchange_status < 0L
  if (nzchar(run$messages)) {
    # The exchange's failure that the refinement went past is no error: the
    # design says so in its refinement; the rest is shown.
    shown <- strsplit(run$messages, "\n", fixed = TRUE)[[1L]]
    if (went_past) shown <- shown[grepl("^Refinement", shown)]
    if (length(shown) > 0L) message(paste(shown, collapse = "\n"))
  }
  iteration_cap <- library_limits()$iteration_cap
  if (d$iterations >= iteration_cap && !refine)
    warning("the exchange stopped at its cap of ", iteration_cap,
            " iterations: the design may not be optimal (see its efficiency bound); refine = TRUE goes on ",
            "to a certified design", call. = FALSE)
  if (d$status == -250L)
    warning("the refinement stopped at its limit (max_steps or time_limit) before its tolerance: the design ",
            "is certified to the efficiency bound shown, not to 1 / (1 + tolerance); raise max_steps or ",
            "time_limit", call. = FALSE)
  p <- d$npar
  offsets <- d$time_offsets
  times <- lapply(seq_along(d$candidates), function(i) d$times[offsets[i] + seq_len(d$ntps[i])])
  per_subject <- attr(d, "per_subject")
  label <- if (is.null(labels)) format_times(times) else labels[d$candidates]
  fisher <- d$fisher
  certificate <- run$certificate
  variance <- if (!is.null(certificate) && certificate$status == 0L) certificate$variance else NULL
  if (is.null(size)) size <- list(kind = "samples", N = d$samples, subjects = NULL, costed = FALSE)
  size$budget <- d$budget
  # One study size for every summary: the subjects given, else those the
  # scale implies.
  implied <- sum(d$subjects)
  factor <- if (!is.null(size$subjects)) size$subjects / implied else 1
  parameter_names <- if (!is.null(described$name)) described$name else paste0("theta", seq_len(p))
  dimnames(fisher) <- list(parameter_names, parameter_names)
  order <- order(-d$subjects, d$candidates)
  design <- frame(list(candidate = d$candidates, label = label, subjects = d$subjects * factor,
                       share = d$shares, frequency = d$frequencies, ntps = d$ntps, times = times))
  if (size$costed) design$cost <- per_subject$costs
  design <- design[order, , drop = FALSE]
  attr(design, "row.names") <- .set_row_names(nrow(design))
  result <- list(
    design = design,
    fisher = fisher * factor,
    det = d$det * factor^p,
    log_det = as.numeric(determinant(fisher, logarithm = TRUE)$modulus) + p * log(factor),
    variance = variance,
    max_variance = if (is.null(variance)) NA_real_ else certificate$max_variance,
    argmax = if (is.null(variance)) NA_integer_ else certificate$argmax,
    efficiency_bound = if (is.null(variance)) NA_real_ else certificate$efficiency_bound,
    iterations = d$iterations,
    status = status_name(d$status),
    history = history_frame(d),
    start = frame(list(candidate = d$start, frequency = d$start_freq)),
    refinement = list(ran = refine || (!is.null(spec) && spec$kind != 0L), steps = d$refine_steps,
                      reductions = d$reductions, polished = d$polished != 0L, max_variance = d$max_variance,
                      exchange_status = d$exchange_status, went_past = went_past,
                      limit_reached = d$status == -250L, tolerance = tolerance),
    study = list(kind = size$kind, N = if (size$kind == "samples") size$N else NULL, budget = d$budget,
                 subjects = sum(design$subjects), samples = sum(design$subjects * design$ntps),
                 cost = if (size$costed) sum(design$subjects * design$cost) else NULL,
                 costed = size$costed, cost_words = size$cost_words,
                 rule = if (size$costed) list(per_subject = size$per_subject, per_sample = size$per_sample,
                                              costs = size$costs)),
    per_subject = if (!is.null(per_subject))
      list(fisher = array(per_subject$fisher[, , order, drop = FALSE], c(p, p, length(order)),
                          list(parameter_names, parameter_names, NULL)),
           costs = per_subject$costs[order]),
    parameters = described,
    time_unit = time_unit,
    seconds = setNames(attr(run, "seconds"), c("candidates", "optimise", "certificate")),
    npar = p,
    N = d$samples,
    ncand = length(run$certificate$variance),
    call = call)
  # A criterion other than D: its value, bound and certificate (D's figures
  # above stay those of the candidates' D-criterion).
  if (!is.null(spec) && spec$kind != 0L) {
    figures <- run$criterion
    result$criterion <- list(
      name = spec$name, value = d$criterion_value, bound = d$bound,
      max_variance = if (is.null(figures)) NA_real_ else figures$max_variance,
      argmax = if (is.null(figures)) NA_integer_ else figures$argmax,
      efficiency_bound = if (is.null(figures)) NA_real_ else figures$efficiency_bound,
      variance = if (is.null(figures)) NULL else figures$variance,
      interest = spec$interest, weights = spec$weights, scenario_weights = spec$scenario_weights)
  }
  class(result) <- "fedorov_design"
  # The whole subjects of the study: the subjects given, else those implied.
  result$exact <- if (!is.null(result$per_subject))
    fedorov_exact(result, if (!is.null(size$subjects)) size$subjects else max(1L, round(sum(design$subjects))))
  result
}
