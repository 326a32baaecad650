# A model given as an R function prediction(parameters, times) -> one
# prediction per time: its derivatives by central differences, its
# candidates' FO Fisher matrices in R, with the formulas of the library's
# built-in models (the variance V = H Omega H' + R, the reduced or the full
# matrix).

# Every set (multiset with replicates) of grid positions of a group, by size,
# then lexicographically, with the required times and the spacing.
choices_of <- function(g) {
  n <- length(g$times)
  if (n > 1L && any(diff(g$times) <= 0)) stop("'times' must be strictly increasing", call. = FALSE)
  required <- match(g$required, g$times)
  if (any(is.na(required))) stop("every required time must be one of 'times'", call. = FALSE)
  out <- list()
  for (k in g$samples[1L]:g$samples[2L]) {
    if (!g$replicates && k > n)
      stop("'samples' asks for ", k, " times but the grid has ", n, call. = FALSE)
    sets <- if (g$replicates) {
      m <- utils::combn(n + k - 1L, k)
      m - (seq_len(k) - 1L)
    } else {
      utils::combn(n, k)
    }
    sets <- matrix(sets, nrow = k)
    keep <- apply(sets, 2L, function(s) {
      all(required %in% s) && {
        gaps <- diff(g$times[unique(s)])
        all(gaps >= g$min_spacing)
      }
    })
    out <- c(out, lapply(which(keep), function(j) sets[, j]))
  }
  if (length(out) == 0L) stop("no set of times meets the constraints", call. = FALSE)
  out
}

# The residual variance of prediction f and its derivatives by a, b and f.
residual_variance <- function(e, sd_scale, f) {
  a <- e$a
  b <- e$b
  form <- names(model_errors)[e$form]
  if (sd_scale) {
    switch(form,
           additive = , exponential = list(v = a^2, a = 2 * a, b = 0, f = 0),
           proportional = list(v = b^2 * f^2, a = 0, b = 2 * b * f^2, f = 2 * b^2 * f),
           combined = list(v = a^2 + b^2 * f^2, a = 2 * a, b = 2 * b * f^2, f = 2 * b^2 * f),
           "combined-sd" = {
             sd <- a + b * f
             list(v = sd^2, a = 2 * sd, b = 2 * sd * f, f = 2 * sd * b)
           })
  } else {
    switch(form,
           additive = , exponential = list(v = rep(a, length(f)), a = 1, b = 0, f = 0),
           proportional = list(v = b * f^2, a = 0, b = f^2, f = 2 * b * f),
           combined = list(v = a + b * f^2, a = 1, b = f^2, f = 2 * b * f),
           "combined-sd" = {
             sd <- sqrt(a) + sqrt(b) * f
             list(v = sd^2, a = sd / sqrt(a), b = sd * f / sqrt(b), f = 2 * sd * sqrt(b))
           })
  }
}

user_candidates <- function(model, groups, fim, step) {
  if (length(groups) != 1L) stop("a model given as an R function takes one sampling group", call. = FALSE)
  if (!is.numeric(step) || length(step) != 1L || !(step > 0) || step >= 0.1)
    stop("'step' must be a small positive number (the relative step of the central differences)",
         call. = FALSE)
  g <- groups[[1L]]
  theta <- model$values
  names_all <- names(theta)
  k <- length(theta)
  f_at <- function(values) {
    y <- model$prediction(stats::setNames(values, names_all), g$times)
    if (!is.numeric(y) || length(y) != length(g$times) || any(!is.finite(y)))
      stop("'prediction' must return one finite number per time", call. = FALSE)
    as.double(y)
  }
  # Central differences: parameter i moves by step |theta_i| (step when 0).
  h <- step * ifelse(theta == 0, 1, abs(theta))
  f0 <- f_at(theta)
  shift <- function(i, si, j = NULL, sj = 0) {
    v <- theta
    v[i] <- v[i] + si * h[i]
    if (!is.null(j)) v[j] <- v[j] + sj * h[j]
    f_at(v)
  }
  grad <- matrix(0, length(g$times), k)
  for (i in seq_len(k)) grad[, i] <- (shift(i, 1) - shift(i, -1)) / (2 * h[i])
  hess <- array(0, c(length(g$times), k, k))
  if (fim == "full")
    for (i in seq_len(k)) for (j in seq_len(i)) {
      d <- if (i == j) (shift(i, 1) - 2 * f0 + shift(i, -1)) / h[i]^2 else
        (shift(i, 1, j, 1) - shift(i, 1, j, -1) - shift(i, -1, j, 1) + shift(i, -1, j, -1)) / (4 * h[i] * h[j])
      hess[, i, j] <- hess[, j, i] <- d
    }
  error <- list(form = model$errors$form[1L], a = model$errors$a[1L], b = model$errors$b[1L])
  log_scale <- names(model_errors)[error$form] == "exponential"
  if (log_scale) {
    if (any(f0 <= 0)) stop("an exponential error needs positive predictions at every time", call. = FALSE)
    for (i in seq_len(k)) for (j in seq_len(k)) hess[, i, j] <- hess[, i, j] / f0 - grad[, i] * grad[, j] / f0^2
    grad <- grad / f0
  }
  res <- residual_variance(error, model$sigma == "sd", f0)
  if (any(!(res$v > 0))) stop("the residual variance is not positive at every time", call. = FALSE)

  fixed <- which(!(names_all %in% model$fixed))
  random <- match(model$random$name, names_all)
  if (any(is.na(random))) stop("'variability' names a parameter the model does not have", call. = FALSE)
  q <- length(random)
  forms <- names(model_iiv)[model$random$form]
  # H = dm/deta at eta = 0 and its derivatives by the fixed effects.
  H <- matrix(0, length(g$times), q)
  for (j in seq_len(q)) H[, j] <- if (forms[j] == "additive") grad[, random[j]] else theta[random[j]] * grad[, random[j]]
  dH <- array(0, c(length(g$times), q, length(fixed)))
  for (j in seq_len(q)) for (a in seq_along(fixed)) {
    second <- hess[, random[j], fixed[a]]
    dH[, j, a] <- if (forms[j] == "additive") second else
      theta[random[j]] * second + (if (random[j] == fixed[a]) grad[, random[j]] else 0)
  }
  # Omega's entries: variances, then covariances in packed lower order.
  entries <- lapply(seq_len(q), function(j) list(i = j, j = j, value = model$random$variance[j],
                                                  estimated = model$random$estimated[j]))
  cv <- model$covariance
  for (j in seq_len(q)) for (i in seq_len(j - 1L)) for (c in seq_along(cv$first)) {
    pair <- c(cv$first[c], cv$second[c])
    if (setequal(pair, names_all[random[c(i, j)]]))
      entries[[length(entries) + 1L]] <- list(i = i, j = j, value = cv$value[c], estimated = cv$estimated[c])
  }
  sigma_parts <- c(if (names(model_errors)[error$form] != "proportional" && model$errors$a_estimated[1L]) "a",
                   if (names(model_errors)[error$form] %in% c("proportional", "combined", "combined-sd") &&
                       model$errors$b_estimated[1L]) "b")
  outer_sym <- function(x, y, same) if (same) tcrossprod(x, y) else tcrossprod(x, y) + tcrossprod(y, x)

  fisher_of <- function(s) {
    n <- length(s)
    Hs <- H[s, , drop = FALSE]
    V <- diag(res$v[s], n)
    for (e in entries) V <- V + e$value * outer_sym(Hs[, e$i], Hs[, e$j], e$i == e$j)
    Vi <- chol2inv(chol(V))
    dvs <- list()
    mus <- list()
    for (a in seq_along(fixed)) {
      D <- diag(rep_len(res$f, length(f0))[s] * grad[s, fixed[a]] * (if (log_scale) 0 else 1), n)
      for (e in entries) {
        dI <- dH[s, e$i, a]
        dJ <- dH[s, e$j, a]
        term <- tcrossprod(dI, Hs[, e$j]) + tcrossprod(Hs[, e$i], dJ)
        if (e$i != e$j) term <- term + tcrossprod(dJ, Hs[, e$i]) + tcrossprod(Hs[, e$j], dI)
        D <- D + e$value * term
      }
      dvs[[length(dvs) + 1L]] <- D
      mus[[length(mus) + 1L]] <- grad[s, fixed[a]]
    }
    for (e in entries[vapply(entries, `[[`, NA, "estimated")]) {
      dvs[[length(dvs) + 1L]] <- outer_sym(Hs[, e$i], Hs[, e$j], e$i == e$j)
      mus[length(mus) + 1L] <- list(NULL)
    }
    for (part in sigma_parts) {
      dvs[[length(dvs) + 1L]] <- diag(rep_len(res[[part]], length(f0))[s], n)
      mus[length(mus) + 1L] <- list(NULL)
    }
    p <- length(dvs)
    nf <- length(fixed)
    W <- lapply(dvs, function(D) Vi %*% D)
    F <- matrix(0, p, p)
    for (i in seq_len(p)) for (j in seq_len(i)) {
      v <- 0
      if (i <= nf && j <= nf) v <- sum(mus[[i]] * (Vi %*% mus[[j]]))
      if (fim == "full" || (i > nf && j > nf)) v <- v + 0.5 * sum(W[[i]] * t(W[[j]]))
      F[i, j] <- F[j, i] <- v
    }
    F
  }

  sets <- choices_of(g)
  fisher <- simplify2array(lapply(sets, fisher_of))
  if (length(dim(fisher)) == 2L) fisher <- array(fisher, c(dim(fisher), 1L))
  omega_names <- vapply(entries, function(e)
    if (e$i == e$j) paste0("omega2_", names_all[random[e$i]]) else
      paste0("omega_", names_all[random[e$i]], "_", names_all[random[e$j]]), "")
  omega_values <- vapply(entries, `[[`, 0, "value")
  estimated_entries <- vapply(entries, `[[`, NA, "estimated")
  prefix <- if (model$sigma == "sd") "sigma_" else "sigma2_"
  sigma_names <- paste0(prefix, c(a = if (log_scale) "exp" else "add", b = "prop")[sigma_parts])
  parameter_names <- c(names_all[fixed], omega_names[estimated_entries], sigma_names)
  dimnames(fisher) <- list(parameter_names, parameter_names, NULL)
  times <- lapply(sets, function(s) g$times[s])
  structure(class = "fedorov_candidates",
            list(fisher = fisher, times = times, responses = lapply(times, function(t) rep(1L, length(t))),
                 arm = rep(1L, length(sets)),
                 labels = format_times(times),
                 parameters = frame(list(name = parameter_names,
                                         value = c(as.double(theta[fixed]), omega_values[estimated_entries],
                                                   c(a = error$a, b = error$b)[sigma_parts]),
                                         kind = c(rep("fixed effect", length(fixed)),
                                                  ifelse(vapply(entries[estimated_entries], function(e) e$i == e$j, NA),
                                                         "omega", "covariance"),
                                                  rep("sigma", length(sigma_parts))))),
                 model = model, fim = fim, time_unit = model$time_unit, step = step))
}
