format_times <- function(times)
  vapply(times, function(t) paste(vapply(t, format, "", digits = 6L), collapse = " "), "")

design_table <- function(x) {
  d <- x$design
  samples <- if (is.null(d$label)) format_times(d$times) else d$label
  table <- data.frame(candidate = d$candidate, frequency = d$frequency, share = d$share,
                      subjects = d$subjects, times = samples)
  if (!is.null(x$time_unit)) names(table)[5L] <- paste0("times (", x$time_unit, ")")
  table
}

print.fedorov_design <- function(x, digits = 6L, ...) {
  cat(if (is.null(x$criterion)) "D" else x$criterion$name, "-optimal population design: ", nrow(x$design), " protocols from ", x$ncand,
      " candidates (p = ", x$npar, ", N = ", x$N, ")\n", sep = "")
  cat("Status: ", x$status, ", ", x$iterations, if (x$iterations == 1L) " iteration" else " iterations",
      " from a start of ", nrow(x$start), if (nrow(x$start) == 1L) " candidate" else " candidates",
      "\n\n", sep = "")
  print(design_table(x), digits = digits, row.names = FALSE)
  cat("\nDeterminant: ", format(x$det, digits = 11L), " (log ", format(x$log_det, digits = 11L),
      ")\n", sep = "")
  if (!is.na(x$max_variance))
    cat("Largest variance function / p: ", format(x$max_variance / x$npar, digits = 9L),
        " (candidate ", x$argmax, "; 1 at the optimum)\n",
        "D-efficiency lower bound p / max d: ", format(x$efficiency_bound, digits = 8L), "\n", sep = "")
  k <- x$criterion
  if (!is.null(k))
    cat(k$name, "-criterion: value ", format(k$value, digits = 11L), ", bound ", format(k$bound, digits = 9L),
        ", largest variance function / bound ", format(k$max_variance / k$bound, digits = 9L),
        " (candidate ", k$argmax, ")\n", k$name, "-efficiency lower bound bound / max d: ",
        format(k$efficiency_bound, digits = 8L), "\n", sep = "")
  invisible(x)
}

summary.fedorov_design <- function(object, parameters = NULL, ...) {
  p <- object$npar
  # A model's design: its parameters' names and values.
  if (is.null(parameters) && !is.null(object$parameters))
    parameters <- stats::setNames(object$parameters$value, object$parameters$name)
  names_given <- names(parameters)
  if (!is.null(parameters)) {
    if (!is.numeric(parameters) || length(parameters) != p)
      stop("'parameters' must hold the ", p, " parameter values", call. = FALSE)
  }
  inverse <- tryCatch(solve(object$fisher), error = function(e) NULL)
  se <- if (is.null(inverse)) rep(NA_real_, p) else sqrt(pmax(diag(inverse), 0))
  precision <- data.frame(parameter = if (is.null(names_given)) paste0("theta", seq_len(p)) else names_given,
                          se = se)
  if (!is.null(parameters)) {
    precision$value <- as.double(parameters)
    precision$rse_percent <- 100 * se / abs(precision$value)
    precision <- precision[c("parameter", "value", "se", "rse_percent")]
  }
  structure(class = "summary.fedorov_design",
            list(design = object, precision = precision))
}

print.summary.fedorov_design <- function(x, digits = 4L, ...) {
  print(x$design, ...)
  cat("\nPredicted standard errors (square roots of the diagonal of the inverse Fisher matrix):\n")
  print(x$precision, digits = digits, row.names = FALSE)
  invisible(x)
}

plot.fedorov_design <- function(x, ...) {
  if (is.null(x$variance)) stop("the design has no variance function to plot", call. = FALSE)
  old <- par(mfrow = c(2L, 1L), mar = c(4, 4, 2, 1))
  on.exit(par(old))
  candidates <- seq_along(x$variance)
  chosen <- x$design$candidate
  plot(candidates, x$variance, pch = 20, cex = 0.6, col = "grey40",
       ylim = range(0, x$variance, x$npar), xlab = "candidate", ylab = "variance function d",
       main = "Variance function of the candidates", ...)
  abline(h = x$npar, lty = 2, col = "red")
  points(chosen, x$variance[chosen], pch = 19, col = "red")
  mtext(sprintf("line at p = %d; efficiency bound p / max d = %.6f", x$npar, x$efficiency_bound),
        side = 3, line = 0.2, cex = 0.8)
  plot(chosen, x$design$frequency, type = "h", lwd = 3, xlim = range(candidates),
       ylim = c(0, max(x$design$frequency)), xlab = "candidate", ylab = "frequency",
       main = "Weights of the design")
  text(chosen, x$design$frequency, labels = chosen, pos = 3, cex = 0.8, xpd = TRUE)
  invisible(x)
}

as.data.frame.fedorov_design <- function(x, row.names = NULL, optional = FALSE, ...) {
  d <- x$design
  if (!is.null(row.names)) row.names(d) <- row.names
  d
}
