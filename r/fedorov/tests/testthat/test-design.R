test_that("the quadratic optimum is found from the greedy start and from a given one", {
  q <- quadratic()
  starts <- list(greedy = list(init = NULL, freq = NULL),
                 given = list(init = c(6, 13, 18), freq = rep(1 / 3, 3)))
  for (name in names(starts)) {
    d <- fedorov_design(q$fisher, q$times, N = 30, init = starts[[name]]$init,
                        freq = starts[[name]]$freq, threads = 1)
    expect_setequal(d$design$candidate, c(1L, 11L, 21L))
    expect_equal(d$design$frequency, rep(1 / 3, 3), tolerance = 1e-3, label = name)
    expect_equal(unlist(d$design$times)[order(d$design$candidate)], c(-1, 0, 1))
    # Equivalence theorem: no variance function above p, attained on the support.
    expect_lte(d$max_variance, 3 * (1 + 1e-3))
    expect_equal(d$variance[c(1, 11, 21)], rep(3, 3), tolerance = 1e-3)
    expect_gt(d$efficiency_bound, 0.999)
    # M = N sum w f f' with weights 1/3 on -1, 0, 1.
    expect_equal(unname(d$fisher), 30 * matrix(c(1, 0, 2/3, 0, 2/3, 0, 2/3, 0, 2/3), 3), tolerance = 1e-3)
    expect_equal(d$det, det(d$fisher), tolerance = 1e-12)
    expect_equal(d$history$iteration[1], -1L)
    expect_equal(nrow(d$history), d$iterations + 1L)
  }
})

test_that("the PK design from R matrices is the .C entry point's, bit for bit", {
  cands <- read_candidates(pk_file(), p = 8)
  # The exchange alone: the entry point's algorithm.
  d <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1, refine = FALSE)
  # The design of examples/pk, as the fedorov program prints it, largest first.
  expect_identical(d$design$candidate, c(218L, 239L))
  expect_equal(d$det, 2.2820724301e+27, tolerance = 1e-10)
  legacy <- legacy_call(pk_file(), ncand = 375L, p = 8L, N = 1200L, init = d$start$candidate)
  expect_identical(legacy$errcode, d$iterations)
  n <- legacy$nprot
  at <- match(legacy$numprot[1:n], d$design$candidate)
  expect_false(anyNA(at))
  expect_identical(legacy$freqprot[1:n], d$design$frequency[at])
  expect_identical(legacy$propsubj[1:n], d$design$share[at])
  expect_identical(legacy$fisherpop, packed(unname(d$fisher)))
})

test_that("arrays, lists and the file route give the same design, bit for bit", {
  cands <- read_candidates(pk_file(), p = 8)
  from_file <- fedorov_design_file(pk_file(), p = 8, N = 1200, threads = 1)
  from_array <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1)
  from_list <- fedorov_design(lapply(seq_len(dim(cands$fisher)[3]), function(c) cands$fisher[, , c]),
                              cands$times, N = 1200, threads = 1)
  same <- c("design", "fisher", "det", "variance", "history", "start", "iterations")
  expect_identical(from_array[same], from_file[same])
  expect_identical(from_list[same], from_file[same])

  # A problem made in R, written, then read by the library.
  q <- quadratic()
  file <- tempfile(fileext = ".txt")
  on.exit(unlink(file))
  write_candidates(file, q$fisher, q$times)
  back <- read_candidates(file, p = 3)
  expect_identical(back$fisher, q$fisher)
  expect_identical(back$times, q$times)
  expect_identical(fedorov_design_file(file, 3, 30, threads = 1)[same],
                   fedorov_design(q$fisher, matrix(q$x), 30, threads = 1)[same])
})

test_that("the thread count does not change the design", {
  cands <- read_candidates(pk_file(), p = 8)
  one <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1)
  two <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 2)
  expect_identical(one[c("design", "fisher", "det", "variance")],
                   two[c("design", "fisher", "det", "variance")])
})

test_that("the methods show the design, its precision and its certificate", {
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, N = 30, threads = 1)
  expect_output(print(d), "D-efficiency at least p / max d = 1.00000000")
  s <- summary(d, parameters = c(a = 1, b = 2, c = 4))
  # Standard errors from the inverse of the Fisher matrix.
  expect_equal(s$precision$se, unname(sqrt(diag(solve(d$fisher)))))
  expect_equal(s$precision$rse_percent, 100 * s$precision$se / c(1, 2, 4))
  expect_identical(s$precision$parameter, c("a", "b", "c"))
  expect_identical(as.data.frame(d)$candidate, d$design$candidate)
  file <- tempfile(fileext = ".pdf")
  grDevices::pdf(file)
  expect_invisible(plot(d))
  grDevices::dev.off()
  unlink(file)
})
