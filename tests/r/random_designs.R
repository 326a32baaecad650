# The library against a step-by-step transcription of the algorithm in R
# (reference_exchange.R) on random candidate files it has never seen: the
# status, every output vector and the results file must agree exactly.
file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
here <- dirname(normalizePath(sub("^--file=", "", file_arg[1])))
source(file.path(here, "common.R"))
source(file.path(here, "reference_exchange.R"))

set.seed(20261221)

# Random candidates: 1 to 3 sampling times, information matrices of rank 1 or
# 2; written with %.17g, which the reader turns back into the same doubles.
random_candidates <- function(path, ncand, p, N) {
  lines <- character(0)
  cands <- vector("list", ncand)
  for (k in seq_len(ncand)) {
    ntps <- sample(1:3, 1)
    tps <- round(runif(ntps, 0, 24), sample(0:6, 1))
    A <- matrix(0, p, p)
    for (r in seq_len(sample(1:2, 1))) { v <- rnorm(p); A <- A + v %o% v }
    lines <- c(lines, paste(k, ntps, paste(sprintf("%.17g", tps), collapse = " ")))
    for (i in seq_len(p)) lines <- c(lines, paste(sprintf("%.17g", A[i, ]), collapse = " "))
    fisher <- numeric(0)
    for (i in seq_len(p)) for (j in seq_len(i)) fisher <- c(fisher, N * A[i, j] / ntps)
    cands[[k]] <- list(npar = p, tps = tps, fisher = fisher)
  }
  writeLines(lines, path)
  cands
}

statuses <- integer(0)
for (trial in 1:45) {
  p <- 2 + trial %% 3
  t <- p * (p + 1) / 2
  ncand <- sample(6:25, 1)
  N <- sample(c(12, 30, 100), 1)
  candidates <- file.path(tempdir(), sprintf("random_%d.txt", trial))
  results <- file.path(tempdir(), sprintf("random_%d_results.txt", trial))
  cands <- random_candidates(candidates, ncand, p, N)
  # At least p generic protocols: a positive definite start, so that every
  # record prints a positive determinant.
  k <- sample(p:t, 1)
  members <- sample(seq_len(ncand), k)
  # From trial 31 on, random frequencies: first as drawn, not summing to 1,
  # which the entry point refuses before touching any file; then rescaled to
  # sum to 1.
  freqs <- rep(1 / k, k)
  if (trial > 30) {
    freqs <- runif(k, 0, 0.2)
    if (file.exists(results)) file.remove(results)
    refused <- fedorov_call(candidates, results, ncand, p, N, c(k, members), freqs, max_ntps = 3L)
    check(sprintf("trial %d: frequencies not summing to 1 refused", trial),
          refused$errcode == -300L && outputs_untouched(refused, freqs) && !file.exists(results))
    freqs <- freqs / sum(freqs)
  }

  expected <- ref_main_opt(cands, ref_initial_design(cands, members, freqs))
  res <- fedorov_call(candidates, results, ncand, p, N, c(k, members), freqs, max_ntps = 3L)
  what <- function(item) sprintf("trial %d: %s", trial, item)
  check(what("status"), res$errcode == expected$status)
  statuses <- c(statuses, res$errcode)
  if (expected$status >= 0) {
    pop <- expected$pop
    np <- length(pop$num)
    ntps <- sapply(pop$tps_of, length)
    w <- pop$freq * N / ntps
    total <- 0  # sum() would accumulate in extended precision
    for (x in w) total <- total + x
    check(what("nprot"), res$nprot == np)
    check(what("numprot"), identical(res$numprot[seq_len(np)], as.integer(pop$num)))
    check(what("ntpsprot"), identical(res$ntpsprot[seq_len(np)], as.integer(ntps)))
    check(what("freqprot"), identical(res$freqprot[seq_len(np)], pop$freq))
    check(what("propsubj"), identical(res$propsubj[seq_len(np)], w / total))
    check(what("tpsprot"), identical(res$tpsprot[seq_len(sum(ntps))], unlist(pop$tps_of)))
    check(what("fisherpop"), identical(res$fisherpop, pop$fisher))
  } else {
    check(what("outputs untouched"), outputs_untouched(res, freqs))
  }
  file_bytes <- readBin(results, "raw", n = file.size(results))
  expected_text <- paste0("RESULTS FROM FILE ", results, "\n", expected$text)
  check(what("results file"), identical(file_bytes, charToRaw(expected_text)))
}
cat("statuses:", statuses, "\n")
check("several iterations somewhere", max(statuses) >= 2)
cat("random designs: ok\n")
