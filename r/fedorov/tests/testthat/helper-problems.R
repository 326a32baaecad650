# Problems with known answers, shared by the tests.

# Quadratic regression f(x) = (1, x, x^2) on 21 points of [-1, 1]: the
# D-optimal design puts a third of the weight on each of -1, 0 and 1
# (candidates 1, 11 and 21); the variance function there equals p = 3.
quadratic <- function() {
  x <- seq(-1, 1, by = 0.1)
  list(fisher = sapply(x, function(t) tcrossprod(c(1, t, t^2)), simplify = "array"),
       times = as.list(x), x = x)
}

pk_file <- function() system.file("extdata", "pk_candidates.txt", package = "fedorov")

# One call of the library's .C entry point, as R users have always made it.
legacy_call <- function(candidates, ncand, p, N, init, freq = rep(1 / length(init), length(init)),
                        max_ntps = 4L) {
  t <- p * (p + 1L) / 2L
  results <- tempfile(fileext = ".txt")
  on.exit(unlink(results))
  .C("FedorovInit_R",
     files = c(candidates, results), dims = as.integer(c(ncand, p, N)),
     nprot = integer(1), numprot = integer(t), propsubj = double(t),
     ntpsprot = integer(t), tpsprot = double(t * max_ntps), fisherpop = double(t),
     errcode = integer(1), protinit = as.integer(c(length(init), init)),
     freqprot = c(as.double(freq), double(t - length(init))), PACKAGE = "fedorov")
}

# The lower triangle of a symmetric matrix, row after row (the library's
# packed layout).
packed <- function(m) t(m)[upper.tri(m, diag = TRUE)]
