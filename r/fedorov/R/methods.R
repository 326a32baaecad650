format_times <- function(times)
  vapply(times, function(t) paste(vapply(t, format, "", digits = 6L), collapse = " "), "")

# "142 subjects: 0.25, 4, 24, 48 h", one line per protocol.
schedule_lines <- function(subjects, labels, unit) {
  count <- ifelse(abs(subjects - round(subjects)) < 5e-4, format(round(subjects)), format(subjects, digits = 6L))
  words <- ifelse(abs(subjects - 1) < 5e-4, " subject: ", " subjects: ")
  text <- gsub("([0-9.eE+-]+) (?=[0-9.-])", "\\1, ", labels, perl = TRUE)
  paste0("  ", formatC(paste0(count, words), width = max(nchar(paste0(count, words)))), text,
         if (!is.null(unit)) paste0(" ", unit) else "")
}

# "1 subject", "60 subjects".
counted <- function(n, word) paste0(format(n), " ", word, if (abs(n - 1) < 5e-4) "" else "s")

size_words <- function(x) {
  s <- x$study
  paste0(counted(round(s$subjects, 3), "subject"), " (N = ", counted(round(s$samples, 3), "sample"),
         if (isTRUE(s$costed)) paste0(", cost ", format(s$cost, digits = 8L)), ")")
}

refinement_words <- function(x) {
  r <- x$refinement
  bound <- if (is.null(x$criterion)) "p" else "the bound"
  target <- paste0("max d <= ", bound, " (1 + ", format(r$tolerance), ")")
  if (!isTRUE(r$ran)) return("not refined (refine = FALSE): the exchange algorithm's design as it stopped")
  text <- if (isTRUE(r$went_past))
    paste0("the exchange algorithm stopped after ", x$iterations, " iterations (",
           if (r$exchange_status == -1L) "it reached its limit of p(p+1)/2 protocols"
           else "its frequency optimisation did not converge",
           "); the refinement went on from its design")
  else "refined"
  what <- c(if (r$reductions > 0L) paste(r$reductions, if (r$reductions == 1L) "protocol dropped" else
                                            "protocols dropped"),
            if (r$polished) "frequencies polished",
            paste(r$steps, if (r$steps == 1L) "exchange step" else "exchange steps"))
  paste0(text, if (isTRUE(r$limit_reached)) paste0(", and stopped at its limit before ", target)
               else paste0(" to ", target),
         ": ", paste(what, collapse = ", "))
}

print.fedorov_design <- function(x, digits = 6L, ...) {
  name <- if (is.null(x$criterion)) "D" else x$criterion$name
  cat(name, "-optimal design for ", size_words(x), " from ", x$ncand, " candidates, p = ", x$npar, "\n", sep = "")
  cat(toupper(substring(refinement_words(x), 1L, 1L)), substring(refinement_words(x), 2L), "\n", sep = "")
  if (!is.na(x$max_variance))
    cat("D-efficiency at least p / max d = ", sprintf("%.8f", x$efficiency_bound),
        " (max d / p = ", sprintf("%.8f", x$max_variance / x$npar), ", candidate ", x$argmax, ")\n", sep = "")
  k <- x$criterion
  if (!is.null(k))
    cat(k$name, "-efficiency at least bound / max d = ", sprintf("%.8f", k$efficiency_bound),
        " (value ", format(k$value, digits = 11L), ", bound ", format(k$bound, digits = 9L), ")\n", sep = "")
  if (!is.null(x$exact)) {
    cat("\nSchedule: ", counted(x$exact$subjects, "subject"), " in whole numbers (efficient rounding), N = ",
        counted(x$exact$samples, "sample"), if (!is.null(x$exact$cost)) paste0(", cost ", format(x$exact$cost)), "\n",
        sep = "")
    # Largest first, as rounded.
    shown <- which(x$exact$design$subjects > 0)
    shown <- shown[order(-x$exact$design$subjects[shown])]
    cat(schedule_lines(x$exact$design$subjects[shown], x$exact$design$label[shown], x$time_unit), sep = "\n")
  }
  cat("\nThe optimal design:\n")
  shown <- design_table(x)
  print(shown, digits = digits, row.names = FALSE)
  cat("  subjects: its share of the ", format(round(x$study$subjects, 3)), " subjects; share: the same as a ",
      "fraction; frequency: its share of the ",
      if (isTRUE(x$study$costed)) "cost" else "samples", "\n", sep = "")
  invisible(x)
}

design_table <- function(x) {
  d <- x$design
  table <- data.frame(subjects = d$subjects, share = d$share, frequency = d$frequency, candidate = d$candidate,
                      times = d$label, stringsAsFactors = FALSE)
  if (isTRUE(x$study$costed)) table$cost <- d$cost
  if (!is.null(x$time_unit)) names(table)[names(table) == "times"] <- paste0("times (", x$time_unit, ")")
  table
}

summary.fedorov_design <- function(object, parameters = NULL, ...) {
  p <- object$npar
  values <- object$parameters$value
  names <- rownames(object$fisher)
  if (!is.null(parameters)) {
    if (!is.numeric(parameters) || length(parameters) != p)
      stop_argument("'parameters' must hold the ", p, " parameter values")
    values <- as.double(parameters)
    if (!is.null(names(parameters))) names <- names(parameters)
  }
  approximate <- precision_of(object$fisher, values)
  exact <- if (!is.null(object$exact)) precision_of(object$exact$fisher, values)
  na <- rep(NA_real_, p)
  precision <- data.frame(parameter = names, value = values,
                          se = if (is.null(approximate)) na else unname(approximate$se),
                          rse_percent = if (is.null(approximate)) na else unname(approximate$rse),
                          se_exact = if (is.null(exact)) na else unname(exact$se),
                          rse_percent_exact = if (is.null(exact)) na else unname(exact$rse),
                          stringsAsFactors = FALSE)
  structure(class = "summary.fedorov_design",
            list(design = object, precision = precision,
                 correlation = if (!is.null(approximate)) stats::cov2cor(approximate$covariance)))
}

print.summary.fedorov_design <- function(x, digits = 4L, ...) {
  print(x$design, ...)
  d <- x$design
  cat("\nPredicted precision for ", format(round(d$study$subjects, 3)), " subjects: SE = sqrt(diag M^-1), ",
      "RSE = 100 SE / |value| %\n", sep = "")
  shown <- x$precision
  names(shown) <- c("parameter", "value", "SE", "RSE %", "SE exact", "RSE % exact")
  print(shown, digits = digits, row.names = FALSE)
  cat("  SE: the optimal design above; SE exact: its ", if (is.null(d$exact)) "exact design" else
        paste0(d$exact$subjects, " whole subjects"), "\n", sep = "")
  invisible(x)
}

as.data.frame.fedorov_design <- function(x, row.names = NULL, optional = FALSE,
                                         format = c("protocols", "samples"), ...) {
  format <- match.arg(format)
  d <- x$design
  whole <- if (!is.null(x$exact)) x$exact$design$subjects else rep(NA_integer_, nrow(d))
  arm <- if (!is.null(x$model) && length(x$model$arms) > 1L)
    vapply(x$model$arms, `[[`, "", "name")[x$arm]
  times <- vapply(d$times, function(t) paste(vapply(t, base::format, "", digits = 10L), collapse = ", "), "")
  if (format == "protocols") {
    out <- data.frame(protocol = seq_len(nrow(d)), candidate = d$candidate, stringsAsFactors = FALSE)
    if (!is.null(arm)) out$arm <- arm
    out$times <- times
    out$samples <- d$ntps
    out$subjects <- whole
    out$subjects_optimal <- d$subjects
    out$share <- d$share
    out$frequency <- d$frequency
    if (isTRUE(x$study$costed)) out$cost_per_subject <- d$cost
    if (!is.null(x$time_unit)) attr(out, "time_unit") <- x$time_unit
  } else {
    rows <- rep(seq_len(nrow(d)), d$ntps)
    response_names <- c("C", "E")
    out <- data.frame(protocol = rows, candidate = d$candidate[rows], stringsAsFactors = FALSE)
    if (!is.null(arm)) out$arm <- arm[rows]
    out$subjects <- whole[rows]
    out$sample <- sequence(d$ntps)
    out$time <- unlist(d$times, use.names = FALSE)
    if (!is.null(x$responses)) out$response <- response_names[unlist(x$responses, use.names = FALSE)]
  }
  if (!is.null(row.names)) row.names(out) <- row.names
  out
}
