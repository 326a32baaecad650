# The design's pictures in base graphics: the schedule (when to sample:
# the model's typical prediction with its 90 % band, and each protocol's
# samples and subjects), the variance function of the candidates, and the
# weights. Every text is placed in the margins or where the data leave room,
# and '...' reaches the main plot (main, xlab, ylab, col, ylim, ...).

plot.fedorov_design <- function(x, which = c("schedule", "variance", "weights"), ...) {
  which <- if (missing(which)) (if (!is.null(x$model)) "schedule" else "variance") else match.arg(which)
  switch(which, schedule = plot_schedule(x, ...), variance = plot_variance(x, ...),
         weights = plot_weights(x, ...))
  invisible(x)
}

# The arguments of '...' over the defaults.
with_defaults <- function(defaults, given) {
  defaults[names(given)] <- given
  defaults
}

arm_palette <- c("#2961AB", "#D95F02", "#2B8F40", "#80479E", "#8C5738", "#CC1A26")

# A subject's individual values of the model's parameters for its random
# effects eta, each by its effect's form.
individual_values <- function(model, eta) {
  values <- model$values
  random <- model$random
  for (k in seq_along(random$name)) {
    name <- random$name[k]
    values[[name]] <- switch(c("exponential", "proportional", "additive")[random$form[k]],
                             exponential = values[[name]] * exp(eta[k]),
                             proportional = values[[name]] * (1 + eta[k]),
                             additive = values[[name]] + eta[k])
  }
  values
}

# Omega over the model's random effects, with its covariances.
omega_of <- function(model) {
  random <- model$random
  q <- length(random$name)
  omega <- diag(random$variance, q)
  cov <- model$covariance
  for (k in seq_along(cov$first)) {
    i <- match(cov$first[k], random$name)
    j <- match(cov$second[k], random$name)
    if (!is.na(i) && !is.na(j)) omega[i, j] <- omega[j, i] <- cov$value[k]
  }
  omega
}

# The typical prediction and its 5th and 95th percentiles over simulated
# subjects, for one arm and response at times. R's generator with the seed,
# the caller's stream left as it was.
prediction_band <- function(model, times, arm, response, subjects, seed) {
  typical <- fedorov_predict(model, times, arm = arm, response = response)
  q <- length(model$random$name)
  if (q == 0L) return(list(typical = typical, low = typical, high = typical))
  if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
    saved <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", saved, envir = globalenv()))
  } else {
    on.exit(rm(".Random.seed", envir = globalenv()))
  }
  set.seed(seed)
  factor <- chol(omega_of(model))
  draws <- matrix(stats::rnorm(subjects * q), subjects, q) %*% factor
  predictions <- vapply(seq_len(subjects), function(s)
    fedorov_predict(model, times, arm = arm, response = response,
                    parameters = individual_values(model, draws[s, ])[model$random$name]), numeric(length(times)))
  list(typical = typical, low = apply(predictions, 1L, stats::quantile, 0.05, names = FALSE),
       high = apply(predictions, 1L, stats::quantile, 0.95, names = FALSE))
}

plot_schedule <- function(x, subjects = 500L, seed = 1L, ...) {
  if (is.null(x$model))
    stop("the schedule plot draws the model's predictions: design from fedorov_candidates(), or plot(d, ",
         "which = \"variance\")", call. = FALSE)
  model <- x$model
  given <- list(...)
  exact <- x$exact$design
  keep <- exact$subjects > 0
  rows <- which(keep)
  responses <- sort(unique(unlist(x$responses[rows])))
  arms <- sort(unique(x$arm[rows]))
  arm_names <- vapply(model$arms, `[[`, "", "name")
  all_times <- unlist(x$design$times[rows])
  # Dense where a curve turns early (absorption, a peak), even later.
  last <- max(all_times) * 1.02
  grid <- sort(unique(c(seq(0, last, length.out = 161L), last * (exp(seq(0, log(201), length.out = 120L)) - 1) / 200)))
  unit <- if (!is.null(x$time_unit)) paste0(" (", x$time_unit, ")") else ""
  colours <- if (!is.null(given$col)) rep_len(given$col, length(arm_names)) else rep_len(arm_palette, length(arm_names))
  given$col <- NULL
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  panels <- length(responses)
  graphics::layout(matrix(seq_len(panels + 1L), ncol = 1L), heights = c(rep(3, panels), 1.6 + 0.05 * length(rows)))
  # The left margin holds the rows' subjects: as wide as the longest.
  counts <- paste(exact$subjects[rows], ifelse(exact$subjects[rows] == 1L, "subject", "subjects"))
  # A character takes about half a line's height.
  left <- max(4.1, 0.5 * max(nchar(counts)) + 1.2)
  xlab <- if (!is.null(given$xlab)) given$xlab else paste0("time", unit)
  given$xlab <- NULL
  bands <- list()
  for (k in seq_len(panels)) {
    r <- responses[k]
    curves <- lapply(arms, function(a) prediction_band(model, grid, a, c("C", "E")[r], subjects, seed))
    high <- max(vapply(curves, function(b) max(b$high, b$typical), 0))
    graphics::par(mar = c(0.6, left, if (k == 1L) 3.2 else 0.6, 1))
    args <- with_defaults(list(x = range(grid), y = c(0, high * 1.05), type = "n", xaxt = "n", xlab = "",
                               ylab = paste0(c("C", "E")[r], " (typical, 90 % band)"),
                               main = if (k == 1L) paste0("Schedule: ", x$exact$subjects, " subjects, ",
                                                          x$exact$samples, " samples")),
                          if (k == 1L) given else given[setdiff(names(given), "main")])
    do.call(graphics::plot, args)
    graphics::abline(v = unique(all_times), col = "grey80", lty = 3)
    # One arm: a solid light band; several: translucent bands, so that each
    # shows through. The border in the fill's colour closes the hairline
    # slits that an anti-aliased fill of a many-sided polygon leaves.
    for (a in seq_along(arms)) {
      b <- curves[[a]]
      colour <- colours[arms[a]]
      fill <- if (length(arms) == 1L) grDevices::colorRampPalette(c("white", colour))(100)[23] else
        grDevices::adjustcolor(colour, alpha.f = 0.22)
      graphics::polygon(c(grid, rev(grid)), c(b$high, rev(b$low)), border = fill, col = fill)
    }
    for (a in seq_along(arms)) graphics::lines(grid, curves[[a]]$typical, col = colours[arms[a]], lwd = 2)
    if (k == 1L && length(arms) > 1L)
      graphics::legend("topright", legend = arm_names[arms], fill = colours[arms], bty = "n", cex = 0.85)
    bands[[k]] <- curves
  }
  # The schedule: one row per protocol, its samples on the same time axis.
  graphics::par(mar = c(4.1, left, 0.3, 1))
  n <- length(rows)
  graphics::plot(range(grid), c(0.5, n + 0.5), type = "n", yaxt = "n", xlab = xlab, ylab = "",
                 ylim = c(n + 0.5, 0.5))
  graphics::abline(v = unique(all_times), col = "grey80", lty = 3)
  for (i in seq_len(n)) {
    j <- rows[i]
    t <- x$design$times[[j]]
    graphics::points(t, rep(i, length(t)), pch = ifelse(x$responses[[j]] == 1L, 19, 1),
                     col = colours[x$arm[j]], cex = 1.1)
  }
  graphics::axis(2, at = seq_len(n), labels = counts, las = 1, tick = FALSE, cex.axis = 0.85)
  invisible(bands)
}

plot_variance <- function(x, ...) {
  if (is.null(x$variance)) stop("the design has no variance function to plot", call. = FALSE)
  given <- list(...)
  d <- x$variance
  level <- if (is.null(x$criterion)) x$npar else x$criterion$bound
  if (!is.null(x$criterion$variance)) d <- x$criterion$variance
  chosen <- x$design$candidate
  # Over the sampling time when every candidate has one; else over the
  # candidates sorted by decreasing d, where the design's protocols come
  # first, named by their samples.
  over_time <- !is.null(x$candidate_times)
  at <- if (over_time) x$candidate_times else match(seq_along(d), order(-d))
  along <- order(at)
  old <- graphics::par(mar = c(4.6, 4.1, 4.1, 1))
  on.exit(graphics::par(old))
  bound <- if (is.na(x$efficiency_bound)) "" else sprintf("D-efficiency >= %.5f (max d / p = %.5f)",
                                                          x$efficiency_bound, x$max_variance / x$npar)
  unit <- if (!is.null(x$time_unit)) paste0(" (", x$time_unit, ")") else ""
  span <- diff(range(d, level))
  args <- with_defaults(list(x = at[along], y = d[along], type = "l", col = "#2961AB",
                             ylim = range(d, level) + c(-0.02, 0.25) * span,
                             xlab = if (over_time) paste0("sampling time", unit) else
                               "candidates, by decreasing variance function",
                             ylab = "variance function d", main = bound), given)
  do.call(graphics::plot, args)
  if (length(d) <= 600L) graphics::points(at, d, pch = 20, cex = 0.5, col = args$col)
  graphics::abline(h = level, lty = 2, col = "#D95F02")
  graphics::points(at[chosen], d[chosen], col = "#CC1A26", cex = 1.5, lwd = 2)
  # The legend in the room left above the curve, the design's protocols by
  # their samples (the first few).
  shown <- x$design$label[seq_len(min(3L, nrow(x$design)))]
  if (nrow(x$design) > 3L) shown[3L] <- paste0(shown[3L], ", ...")
  graphics::legend("topright", bty = "n", cex = 0.8, lty = c(2, 1, rep(NA, length(shown))),
                   pch = c(NA, NA, 1, rep(NA, length(shown) - 1L)),
                   col = c("#D95F02", args$col, rep("#CC1A26", length(shown))),
                   legend = c(if (is.null(x$criterion)) paste("p =", x$npar) else "bound", "candidates",
                              paste("design:", shown[1L]), shown[-1L]), ncol = 1L)
  invisible(NULL)
}

plot_weights <- function(x, ...) {
  given <- list(...)
  d <- x$design
  whole <- if (!is.null(x$exact)) x$exact$design$subjects else round(d$subjects)
  labels <- d$label
  old <- graphics::par(no.readonly = TRUE)
  on.exit(graphics::par(old))
  # A character takes about half a line's height; at most 45 % of the width.
  left <- 0.45 * max(nchar(labels)) + 1.5
  graphics::par(mar = c(4.6, min(left, 0.45 * graphics::par("din")[1L] / graphics::par("csi")), 4.1, 1))
  shares <- 100 * d$share
  args <- with_defaults(list(height = rev(shares), names.arg = rev(labels), horiz = TRUE, las = 1,
                             col = "#2961AB", border = NA, xlim = c(0, max(shares) * 1.6),
                             xlab = paste0("share of the subjects (%)"), cex.names = 0.85,
                             main = paste0("Weights: ", x$exact$subjects, " subjects")), given)
  centres <- do.call(graphics::barplot, args)
  graphics::text(rev(shares), centres,
                 paste0(sprintf("%.1f %%", rev(shares)), " (", rev(whole), ifelse(rev(whole) == 1, " subject)",
                                                                                  " subjects)")),
                 pos = 4, cex = 0.8, xpd = TRUE)
  invisible(centres)
}
