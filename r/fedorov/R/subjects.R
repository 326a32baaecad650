# Whole subjects, the precision of a study, and the evaluation of a design
# of one's own, from a design's protocols as one subject sees them: each
# protocol's Fisher matrix for one subject and what that subject costs (its
# samples without a cost).

# The precision of the information M, for the parameters' values (NA:
# none): list(covariance, se, rse), covariance the Cramer-Rao bound M^-1;
# NULL when M is not positive definite.
precision_of <- function(M, values) {
  factor <- tryCatch(chol(M), error = function(e) NULL)
  if (is.null(factor)) return(NULL)
  covariance <- chol2inv(factor)
  dimnames(covariance) <- dimnames(M)
  se <- sqrt(diag(covariance))
  names(se) <- rownames(M)
  list(covariance = covariance, se = se, rse = 100 * se / abs(values))
}

# The information of n subjects on each protocol: sum n_i F_i.
information_of <- function(fisher, n) {
  p <- dim(fisher)[1L]
  M <- matrix(0, p, p, dimnames = dimnames(fisher)[1:2])
  for (i in seq_along(n)) M <- M + n[i] * fisher[, , i]
  M
}

log_det <- function(M) {
  value <- determinant(M, logarithm = TRUE)
  if (value$sign <= 0) -Inf else as.numeric(value$modulus)
}

fedorov_exact <- function(design, n) {
  if (!inherits(design, "fedorov_design")) stop_argument("'design' must come from fedorov_design()")
  n <- check_count(n, "n")
  d <- design$design
  per <- design$per_subject
  # Efficient rounding of the shares of subjects (Pukelsheim and Rieder 1992).
  run <- .Call(fedorov_r_efficient_rounding, as.double(d$subjects / sum(d$subjects)), n)
  if (is.list(run)) stop(fedorov_error(run, sys.call()))
  counts <- run
  costs <- per$costs
  p <- design$npar
  M <- information_of(per$fisher, counts)
  # Per unit cost (per sample), the quantity the design maximises: the
  # shares of its own cost against the approximate design's.
  spent <- sum(counts * costs)
  approximate <- information_of(per$fisher, d$subjects / sum(d$subjects * costs))
  efficiency <- exp((log_det(M / spent) - log_det(approximate)) / p)
  values <- design$parameters$value
  precision <- precision_of(M, values)
  structure(class = "fedorov_exact", list(
    design = frame(list(candidate = d$candidate, label = d$label, subjects = counts, ntps = d$ntps,
                        times = d$times)),
    subjects = n,
    samples = sum(counts * d$ntps),
    cost = if (isTRUE(design$study$costed)) spent else NULL,
    det = if (is.null(precision)) 0 else exp(log_det(M)),
    efficiency = if (is.finite(efficiency)) efficiency else 0,
    fisher = M,
    precision = precision,
    values = values,
    time_unit = design$time_unit))
}

print.fedorov_exact <- function(x, ...) {
  cat("Exact design: ", x$subjects, " subjects by efficient rounding, N = ", x$samples, " samples",
      if (!is.null(x$cost)) paste0(", cost ", format(x$cost)), "\n", sep = "")
  cat(schedule_lines(x$design$subjects, x$design$label, x$time_unit), sep = "\n")
  cat("D-efficiency against the approximate design, per ", if (is.null(x$cost)) "sample" else "unit cost",
      ": ", format(x$efficiency, digits = 8L), "\n", sep = "")
  if (is.null(x$precision)) {
    cat("It does not identify every parameter: add subjects.\n")
  } else {
    cat("Predicted precision: SE = sqrt(diag M^-1), RSE = 100 SE / |value| %\n")
    print(data.frame(parameter = names(x$precision$se), value = x$values, SE = unname(x$precision$se),
                     "RSE %" = unname(x$precision$rse), check.names = FALSE), digits = 4L, row.names = FALSE)
  }
  invisible(x)
}

# A design given by hand: its protocols matched to the candidates by their
# samples (and arm), as numbers, not text.
protocol_key <- function(times, arm = NULL) {
  paste0(if (!is.null(arm)) paste0("[", arm, "] "), paste(format(sort(as.double(times)), digits = 10L),
                                                           collapse = " "))
}

as_protocol_times <- function(times) {
  if (is.numeric(times)) return(as.double(times))
  if (is.character(times) && length(times) == 1L) {
    words <- strsplit(trimws(gsub("[,;]", " ", times)), "[[:space:]]+")[[1L]]
    numbers <- suppressWarnings(as.double(words))
    # A last word that is no number is the unit ("h").
    if (length(numbers) > 1L && is.na(numbers[length(numbers)])) numbers <- numbers[-length(numbers)]
    if (length(numbers) > 0L && !anyNA(numbers)) return(numbers)
  }
  NULL
}

fedorov_evaluate <- function(candidates, design, optimum = NULL, target_rse = NULL, ...) {
  call <- match.call()
  if (!inherits(candidates, "fedorov_candidates") && !(is.list(candidates) && !is.null(candidates$fisher) &&
                                                          !is.null(candidates$times)))
    stop_argument("'candidates' must come from fedorov_candidates() or read_candidates() (a list of ",
                  "'fisher' and 'times')")
  fisher <- as_fisher_array(candidates$fisher)
  ncand <- dim(fisher)[3L]
  times <- candidates$times
  arms <- if (inherits(candidates, "fedorov_candidates") && length(candidates$model$arms) > 1L)
    vapply(candidates$model$arms, `[[`, "", "name")[candidates$arm]
  if (!is.data.frame(design) || is.null(design$subjects) || is.null(design$times))
    stop_argument("'design' must be a data frame with a column 'subjects' and a column 'times' (a list of ",
                  "sampling times, or text such as \"0.5, 2, 8, 24\"), and 'arm' with several arms")
  subjects <- design$subjects
  if (!is.numeric(subjects) || any(!is.finite(subjects)) || any(subjects <= 0))
    stop_argument("'design$subjects' must be positive numbers")
  keys <- vapply(seq_len(ncand), function(c) protocol_key(times[[c]], if (!is.null(arms)) arms[c]), "")
  chosen <- integer(nrow(design))
  for (i in seq_len(nrow(design))) {
    t <- as_protocol_times(if (is.list(design$times)) design$times[[i]] else design$times[i])
    if (is.null(t)) stop_argument("'design' row ", i, ": its times must be numbers (\"0.5, 2, 8, 24\")")
    arm <- if (!is.null(arms)) {
      if (is.null(design$arm)) stop_argument("'design' needs a column 'arm': the candidates have several arms (",
                                             paste(unique(arms), collapse = ", "), ")")
      as.character(design$arm[i])
    }
    at <- which(keys == protocol_key(t, arm))
    if (length(at) == 0L)
      stop_argument("'design' row ", i, ": no candidate has the samples ", protocol_key(t, arm),
                    "; a protocol must be one of the candidates (its times on the sampling grid, its number of ",
                    "samples allowed)")
    chosen[i] <- at[1L]
  }
  if (is.null(optimum)) {
    optimum <- fedorov_design(candidates, subjects = max(1L, round(sum(subjects))), ...)
  } else if (!inherits(optimum, "fedorov_design")) {
    stop_argument("'optimum' must come from fedorov_design() on the same candidates")
  }
  rule <- optimum$study$rule
  costs <- if (is.null(rule)) lengths(times)[chosen] else if (!is.null(rule$costs)) rule$costs[chosen] else
    rule$per_subject + rule$per_sample * lengths(times)[chosen]
  p <- dim(fisher)[1L]
  per_subject <- array(fisher[, , chosen, drop = FALSE], c(p, p, length(chosen)),
                       list(rownames(optimum$fisher), colnames(optimum$fisher), NULL))
  M <- information_of(per_subject, subjects)
  spent <- sum(subjects * costs)
  # Against the optimum for the same cost: its information per unit cost
  # times this design's cost.
  per <- optimum$per_subject
  optimum_shares <- optimum$design$subjects * per$costs / sum(optimum$design$subjects * per$costs)
  optimum_subjects <- optimum_shares * spent / per$costs
  M_optimum <- information_of(per$fisher, optimum_subjects)
  efficiency <- exp((log_det(M) - log_det(M_optimum)) / p)
  values <- optimum$parameters$value
  precision <- precision_of(M, values)
  optimal <- precision_of(M_optimum, values)
  names <- rownames(optimum$fisher)
  table <- frame(list(parameter = names, value = values,
                      se = if (is.null(precision)) rep(NA_real_, p) else unname(precision$se),
                      rse = if (is.null(precision)) rep(NA_real_, p) else unname(precision$rse),
                      se_optimum = if (is.null(optimal)) rep(NA_real_, p) else unname(optimal$se),
                      rse_optimum = if (is.null(optimal)) rep(NA_real_, p) else unname(optimal$rse)))
  needed <- NULL
  if (!is.null(target_rse)) {
    needed <- subjects_needed(target_rse, names, table, sum(subjects), sum(optimum_subjects))
    # At the same shares a subject costs on average what it costs now.
    needed$cost <- needed$subjects * spent / sum(subjects)
    needed$cost_optimum <- needed$subjects_optimum * spent / sum(optimum_subjects)
  }
  label <- if (inherits(candidates, "fedorov_candidates")) candidates$labels[chosen] else format_times(times[chosen])
  structure(class = "fedorov_evaluation", list(
    design = frame(list(candidate = chosen, label = label, subjects = as.double(subjects),
                        ntps = lengths(times)[chosen])),
    subjects = sum(subjects), samples = sum(subjects * lengths(times)[chosen]),
    cost = if (isTRUE(optimum$study$costed)) spent else NULL,
    det = if (is.finite(log_det(M))) exp(log_det(M)) else 0,
    efficiency = if (is.finite(efficiency)) efficiency else 0,
    fisher = M, precision = table, covariance = precision$covariance,
    optimum = optimum, optimum_subjects = sum(optimum_subjects), needed = needed,
    time_unit = optimum$time_unit, call = call))
}

# For fixed shares of subjects the information of n subjects is n / n0 times
# that of n0, so each RSE falls as sqrt(n0 / n): the target is reached from
# n = ceil(n0 max_k (RSE_k / target_k)^2) on.
subjects_needed <- function(target_rse, names, table, n0, n0_optimum) {
  if (!is.numeric(target_rse) || any(!is.finite(target_rse)) || any(target_rse <= 0))
    stop_argument("'target_rse' must be positive percentages: one for every parameter, or named by parameter")
  if (is.null(names(target_rse))) {
    if (length(target_rse) != 1L) stop_argument("'target_rse' without names must be one percentage")
    target_rse <- setNames(rep(target_rse, length(names)), names)
  }
  unknown <- setdiff(names(target_rse), names)
  if (length(unknown) > 0L)
    stop_argument("'target_rse' names ", unknown[1L], ", which is not a parameter (they are ",
                  paste(names, collapse = ", "), ")")
  at <- match(names(target_rse), names)
  if (anyNA(table$value[at]))
    stop_argument("'target_rse' needs the parameters' values: give 'parameters' to fedorov_design()")
  count <- function(rse, n0) {
    ratio <- max((rse[at] / target_rse)^2)
    # The rounding of the RSEs must not ask for one subject more.
    as.integer(ceiling(n0 * ratio * (1 - 1e-12)))
  }
  list(target = target_rse, subjects = count(table$rse, n0), subjects_optimum = count(table$rse_optimum,
                                                                                        n0_optimum))
}

print.fedorov_evaluation <- function(x, digits = 4L, ...) {
  per <- if (is.null(x$cost)) "sample" else "unit cost"
  cat("Evaluation: ", nrow(x$design), if (nrow(x$design) == 1L) " protocol, " else " protocols, ",
      format(x$subjects), " subjects, N = ", format(x$samples), " samples",
      if (!is.null(x$cost)) paste0(", cost ", format(x$cost)), "\n", sep = "")
  cat(schedule_lines(x$design$subjects, x$design$label, x$time_unit), sep = "\n")
  cat("D-efficiency against the optimum, per ", per, ": ", format(x$efficiency, digits = 6L),
      if (x$efficiency > 0) sprintf(" (the optimum gives the same information with %.1f %% of the %s)",
                                    100 * x$efficiency, if (is.null(x$cost)) "samples" else "cost"),
      "\n", sep = "")
  cat("\nPrecision, this design against the optimum for the same ", if (is.null(x$cost)) "samples" else "cost",
      " (", format(x$optimum_subjects, digits = 6L), " subjects):\n", sep = "")
  shown <- x$precision
  names(shown) <- c("parameter", "value", "SE", "RSE %", "SE optimum", "RSE % optimum")
  print(shown, digits = digits, row.names = FALSE)
  if (!is.null(x$needed))
    cat("\nSubjects for RSE at most ", paste0(names(x$needed$target), " ", format(x$needed$target), " %",
                                              collapse = ", "),
        ": ", x$needed$subjects, if (!is.null(x$cost)) paste0(" (cost ", format(x$needed$cost, digits = 8L), ")"),
        " with this design's shares of subjects, ", x$needed$subjects_optimum,
        if (!is.null(x$cost)) paste0(" (cost ", format(x$needed$cost_optimum, digits = 8L), ")"),
        " with the optimum's (RSE falls as 1 / sqrt(subjects))\n", sep = "")
  invisible(x)
}

vcov.fedorov_design <- function(object, exact = FALSE, ...) {
  M <- if (exact) object$exact$fisher else object$fisher
  precision <- precision_of(M, rep(NA_real_, nrow(M)))
  if (is.null(precision)) stop("the design's Fisher matrix is not positive definite: it does not identify ",
                               "every parameter", call. = FALSE)
  precision$covariance
}
