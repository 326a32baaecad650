fedorov_design <- function(fisher, times, N, init = NULL, freq = NULL,
                           progress = interactive(), threads = getOption("fedorov.threads", 2L),
                           refine = FALSE, tolerance = 1e-6, results = NULL,
                           criterion = "D", interest = NULL, weights = NULL, scenarios = NULL,
                           scenario_weights = NULL) {
  call <- match.call()
  limits <- library_limits()
  candidates <- NULL
  if (inherits(fisher, "fedorov_candidates")) {
    # A model's candidates: their matrices, times, labels and parameters.
    if (!missing(times)) stop("with candidates from fedorov_candidates(), give N by name: fedorov_design(candidates, N = ...)",
                              call. = FALSE)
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
  N <- check_count(N, "N")
  start <- check_start(init, freq, ncand, p)
  progress <- check_flag(progress, "progress")
  threads <- check_count(threads, "threads", lower = 0)
  refine <- check_flag(refine, "refine")
  tolerance <- check_tolerance(tolerance)
  results <- check_results(results)
  spec <- check_criterion(criterion, interest, weights, scenarios, scenario_weights, p, ncand, names)

  # The times' and matrices' values are checked in the pass that builds the
  # library's candidate set from them.
  on.exit(.Call(fedorov_r_messages_reset))
  # fedorov_design()'s matrices must be symmetric and positive semi-definite
  # within the library's tolerance of their largest absolute entry.
  run <- .Call(fedorov_r_design, fisher, times, N, start$init, start$freq, results, progress,
               threads, refine, tolerance, limits$matrix_tolerance, spec)
  if (!is.null(run$fault)) stop_candidate_fault(run$fault, limits$matrix_tolerance)
  design <- new_design(run, call, spec)
  if (!is.null(candidates)) {
    design$design$label <- candidates$labels[design$design$candidate]
    design$parameters <- candidates$parameters
    design$model <- candidates$model
    design$time_unit <- candidates$time_unit
    design$fim <- candidates$fim
    dimnames(design$fisher) <- dimnames(candidates$fisher)[1:2]
  }
  design
}

fedorov_design_file <- function(path, p, N, ncand = NULL, init = NULL, freq = NULL,
                                progress = interactive(), threads = getOption("fedorov.threads", 2L),
                                refine = FALSE, tolerance = 1e-6, results = NULL,
                                criterion = "D", interest = NULL, weights = NULL, scenarios = NULL,
                                scenario_weights = NULL) {
  call <- match.call()
  path <- check_path(path)
  p <- check_count(p, "p", upper = library_limits()$max_parameters)
  N <- check_count(N, "N")
  ncand <- if (is.null(ncand)) 0L else check_count(ncand, "ncand")
  progress <- check_flag(progress, "progress")
  threads <- check_count(threads, "threads", lower = 0)
  refine <- check_flag(refine, "refine")
  tolerance <- check_tolerance(tolerance)
  results <- check_results(results)
  # The candidate count is known only once the file is read: the library
  # checks init's range then.
  start <- check_start(init, freq, if (ncand > 0L) ncand else .Machine$integer.max, p)
  spec <- check_criterion(criterion, interest, weights, scenarios, scenario_weights, p, ncand, NULL,
                          scenario_route = "file")

  on.exit(.Call(fedorov_r_messages_reset))
  run <- .Call(fedorov_r_design_file, path, ncand, p, N, start$init, start$freq, results,
               progress, threads, refine, tolerance, spec)
  new_design(run, call, spec)
}

# An R condition for a failed call: class fedorov_error, with the status.
fedorov_error <- function(run, call) {
  messages <- sub("\n+$", "", run$messages)
  text <- paste0(status_name(run$status), " (", run$status, ")",
                 if (nzchar(messages)) paste0(": ", messages) else "")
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

new_design <- function(run, call, spec = NULL) {
  if (run$status < 0L || is.null(run$design)) stop(fedorov_error(run, call))
  d <- run$design
  if (nzchar(run$messages)) message(sub("\n+$", "", run$messages))
  iteration_cap <- library_limits()$iteration_cap
  if (d$iterations >= iteration_cap)
    warning("the exchange stopped at its cap of ", iteration_cap,
            " iterations: the design may not be optimal (see its efficiency bound)", call. = FALSE)
  p <- d$npar
  offsets <- d$time_offsets
  times <- lapply(seq_along(d$candidates), function(i) d$times[offsets[i] + seq_len(d$ntps[i])])
  design <- frame(list(candidate = d$candidates, frequency = d$frequencies, share = d$shares,
                       subjects = d$subjects, ntps = d$ntps, times = times))
  fisher <- d$fisher
  log_det <- as.numeric(determinant(fisher, logarithm = TRUE)$modulus)
  certificate <- run$certificate
  variance <- if (!is.null(certificate) && certificate$status == 0L) certificate$variance else NULL
  result <- list(
    design = design,
    fisher = fisher,
    det = d$det,
    log_det = log_det,
    variance = variance,
    max_variance = if (is.null(variance)) NA_real_ else certificate$max_variance,
    argmax = if (is.null(variance)) NA_integer_ else certificate$argmax,
    efficiency_bound = if (is.null(variance)) NA_real_ else certificate$efficiency_bound,
    iterations = d$iterations,
    status = status_name(d$status),
    history = history_frame(d),
    start = frame(list(candidate = d$start, frequency = d$start_freq)),
    refinement = if (d$refine_steps > 0L || d$polished != 0L)
      list(steps = d$refine_steps, reductions = d$reductions, polished = d$polished != 0L,
           max_variance = d$max_variance),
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
  result
}
