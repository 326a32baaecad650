# A plain transcription of the exchange algorithm in R, step by step, used
# to check the library on random candidate files: every value is computed
# with the same operations in the same order, so results agree bit for bit.
# Indices are 1-based; packed element (i, j), j <= i, is at i(i-1)/2 + j.

packed_at <- function(i, j) i * (i - 1) / 2 + j

ref_ludcmp <- function(a, n) {
  d <- 1
  indx <- integer(n)
  scale <- numeric(n)
  for (i in seq_len(n)) {
    largest <- 0
    for (j in seq_len(n)) {
      m <- abs(a[i, j])
      if (!is.na(m) && m > largest) largest <- m
    }
    if (largest == 0) return(NULL)
    scale[i] <- 1 / largest
  }
  for (j in seq_len(n)) {
    for (i in seq_len(j - 1)) {
      s <- a[i, j]
      for (k in seq_len(i - 1)) s <- s - a[i, k] * a[k, j]
      a[i, j] <- s
    }
    best <- 0
    pivot <- j
    for (i in j:n) {
      s <- a[i, j]
      for (k in seq_len(j - 1)) s <- s - a[i, k] * a[k, j]
      a[i, j] <- s
      scaled <- scale[i] * abs(s)
      if (!is.na(scaled) && scaled >= best) { best <- scaled; pivot <- i }
    }
    if (pivot != j) {
      row <- a[pivot, ]; a[pivot, ] <- a[j, ]; a[j, ] <- row
      d <- -d
      scale[pivot] <- scale[j]
    }
    indx[j] <- pivot
    if (a[j, j] == 0) a[j, j] <- 1e-20
    if (j != n) {
      r <- 1 / a[j, j]
      for (i in (j + 1):n) a[i, j] <- a[i, j] * r
    }
  }
  list(a = a, indx = indx, d = d)
}

ref_lubksb <- function(a, n, indx, b) {
  first <- 0
  for (i in seq_len(n)) {
    r <- indx[i]
    s <- b[r]
    b[r] <- b[i]
    if (first > 0) {
      for (k in first:(i - 1)) s <- s - a[i, k] * b[k]
    } else if (is.na(s) || s != 0) {
      first <- i
    }
    b[i] <- s
  }
  for (i in n:1) {
    s <- b[i]
    if (i < n) for (k in (i + 1):n) s <- s - a[i, k] * b[k]
    b[i] <- s / a[i, i]
  }
  b
}

# A design: npar, slots (num, tps, fisher), freq, and the evaluation caches.
ref_lik <- function(pop) {
  p <- pop$npar
  t <- p * (p + 1) / 2
  for (e in seq_len(t)) {
    s <- 0
    for (i in seq_along(pop$freq)) s <- s + pop$freq[i] * pop$fisher_of[[i]][e]
    pop$fisher[e] <- s
  }
  m <- matrix(0, p, p)
  for (i in seq_len(p)) for (j in seq_len(i)) {
    m[i, j] <- pop$fisher[packed_at(i, j)]
    m[j, i] <- m[i, j]
  }
  lu <- if (p > 0) ref_ludcmp(m, p) else list(a = m, indx = integer(0), d = 1)
  if (is.null(lu)) {
    pop$value <- -1e30
    pop$singular_messages <- pop$singular_messages + 1
    return(pop)
  }
  det <- lu$d
  for (i in seq_len(p)) det <- det * lu$a[i, i]
  pop$det <- det
  for (o in seq_len(p)) {
    x <- numeric(p)
    x[o] <- 1
    x <- ref_lubksb(lu$a, p, lu$indx, x)
    for (j in seq_len(o)) pop$finv[packed_at(o, j)] <- x[j]
  }
  pop$value <- det
  pop
}

ref_variance <- function(fisher, pop, p) {
  if (p < 1) return(0)
  s <- 0
  e <- 1
  for (i in seq_len(p)) for (j in seq_len(i)) {
    if (i == j) s <- s + fisher[e] * pop$finv[e] else s <- s + (2 * fisher[e]) * pop$finv[e]
    e <- e + 1
  }
  s
}

ref_ajout <- function(cands, pop) {
  p <- pop$npar
  best <- p
  bestk <- 0
  for (k in seq_along(cands)) {
    if (k %in% pop$num) next
    d <- ref_variance(cands[[k]]$fisher, pop, cands[[1]]$npar)
    if (!is.na(d) && d >= best) { best <- d; bestk <- k }
  }
  diff <- best - p
  if (abs(diff) < 2.220446049250313e-16 || length(pop$num) >= pop$nmax) {
    return(list(pop = ref_lik(pop), added = FALSE))
  }
  alpha <- diff / (p * (best - 1))
  n <- length(pop$num)
  pop$freq <- c(pop$freq * (1 - alpha), alpha)
  pop$num <- c(pop$num, bestk)
  pop$fisher_of[[n + 1]] <- cands[[bestk]]$fisher
  pop$tps_of[[n + 1]] <- cands[[bestk]]$tps
  list(pop = ref_lik(pop), added = TRUE)
}

ref_project <- function(pop, cands, e, nzero) {
  pop <- ref_lik(pop)
  n <- length(pop$freq)
  grad <- numeric(n)
  active <- pop$freq >= 1e-8 | seq_len(n) == e
  s <- 0
  for (i in seq_len(n)) if (active[i]) {
    grad[i] <- ref_variance(cands[[pop$num[i]]]$fisher, pop, cands[[1]]$npar)
    s <- s + grad[i]
  }
  maxabs <- 0
  k <- 0
  m <- n - nzero
  for (i in seq_len(n)) if (active[i]) {
    grad[i] <- grad[i] - s / m
    if (abs(grad[i]) > maxabs) maxabs <- abs(grad[i])
    if (grad[i] < 0) k <- i
  }
  list(pop = pop, grad = grad, maxabs = maxabs, k = k)
}

ref_doptimal <- function(pop, cands) {
  n <- length(pop$freq)
  pop <- ref_lik(pop)
  ref <- pop$value
  e <- 0
  nzero <- 0
  cycles <- 0
  repeat {
    saved <- pop$freq
    if (e == 0) nzero <- sum(pop$freq < 1e-8)
    pg <- ref_project(pop, cands, e, nzero)
    pop <- pg$pop
    grad <- pg$grad
    k <- pg$k
    if (k == 0 || grad[k] == 0 || (e != 0 && grad[e] <= 0)) return(list(pop = pop, zeros = nzero))
    step <- -pop$freq[k] / grad[k]
    for (i in seq_len(n)) if (grad[i] < 0 && step > abs(pop$freq[i] / grad[i])) {
      k <- i
      step <- -pop$freq[i] / grad[i]
    }
    pop$freq <- pop$freq + step * grad
    pop$freq[k] <- 0
    pop <- ref_lik(pop)
    again <- FALSE
    if (pop$value > ref) {
      e <- 0
      ref <- pop$value
      again <- TRUE
    } else {
      f <- 0.5
      repeat {
        pop$freq <- saved + (f * step) * grad
        pop <- ref_lik(pop)
        val <- pop$value
        if (val > ref) {
          saved <- pop$freq
          e <- 0
          again <- abs((ref - val) / ref) > 1e-6
          ref <- val
          break
        }
        if (step * f * pg$maxabs > 1e-4) { f <- f * 0.5; next }
        pop$freq <- saved
        break
      }
    }
    if (!again) {
      pop <- ref_lik(pop)
      reentry <- 0
      for (i in seq_len(n)) {
        if (pop$freq[i] <= 1e-8 &&
            ref_variance(cands[[pop$num[i]]]$fisher, pop, cands[[1]]$npar) > pop$npar) {
          reentry <- i
          break
        }
      }
      if (reentry == 0) return(list(pop = pop, zeros = nzero))
      e <- reentry
      nzero <- nzero - 1
    }
    cycles <- cycles + 1
    if (cycles > 499) return(list(pop = pop, zeros = -10))
  }
}

ref_tassement <- function(pop) {
  keep <- !(pop$freq < 1e-8)
  pop$freq <- pop$freq[keep]
  pop$num <- pop$num[keep]
  pop$fisher_of <- pop$fisher_of[keep]
  pop$tps_of <- pop$tps_of[keep]
  pop
}

ref_record <- function(pop, iteration) {
  pop <- ref_lik(pop)
  head <- if (iteration == -1) "INITIALISATION\n" else sprintf("ITERATION  %d    \n", as.integer(iteration))
  text <- paste0(head, sprintf("NOMBRE DE GROUPES  %d    ", length(pop$num)),
                 sprintf("DET %e EFF %e\n", pop$det, exp(log(pop$det) / pop$npar)))
  for (i in seq_along(pop$num)) {
    text <- paste0(text, sprintf("%d %f %f %d %d ", as.integer(i - 1), pop$freq[i], pop$freq[i],
                                 as.integer(pop$num[i]), length(pop$tps_of[[i]])),
                   paste0(sprintf("%f ", pop$tps_of[[i]]), collapse = ""), "\n ")
  }
  list(pop = pop, text = text)
}

# The whole run: status, final design and the records of the results file.
ref_main_opt <- function(cands, pop) {
  pop <- ref_lik(pop)
  v <- pop$value
  rec <- ref_record(pop, -1)
  pop <- rec$pop
  text <- rec$text
  j <- 0
  i <- 0
  limit <- pop$npar * (pop$npar + 1) / 2
  repeat {
    i <- i + 1
    step <- ref_ajout(cands, pop)
    pop <- step$pop
    if (v < -1e10) {
      if (i <= 99) next
      return(list(status = -10, pop = pop, text = text))
    }
    if (!step$added) return(list(status = j, pop = pop, text = text))
    opt <- ref_doptimal(pop, cands)
    pop <- opt$pop
    if (opt$zeros < 0) return(list(status = -100, pop = pop, text = text))
    pop <- ref_tassement(pop)
    rec <- ref_record(pop, j)
    pop <- rec$pop
    text <- paste0(text, rec$text)
    if (length(pop$num) > limit) return(list(status = -1, pop = pop, text = text))
    j <- j + 1
    pop <- ref_lik(pop)
    v <- pop$value
    if (j > 99) return(list(status = j, pop = pop, text = text))
    i <- 0
  }
}

ref_initial_design <- function(cands, members, freqs) {
  p <- cands[[1]]$npar
  t <- p * (p + 1) / 2
  list(npar = p, nmax = t + 1, num = members, freq = freqs,
       fisher_of = lapply(members, function(k) cands[[k]]$fisher),
       tps_of = lapply(members, function(k) cands[[k]]$tps),
       fisher = numeric(t), finv = numeric(t), det = 1, value = 1, singular_messages = 0)
}
