test_that("bad arguments are refused in R with a message naming them", {
  q <- quadratic()
  f <- q$fisher
  asymmetric <- f; asymmetric[1, 2, 5] <- asymmetric[1, 2, 5] + 0.1
  indefinite <- f; indefinite[, , 7] <- diag(c(1, -1, 1))
  not_finite <- f; not_finite[2, 2, 3] <- NaN
  cases <- list(
    list(list(f[, , 1], f[1:2, 1:2, 2]), q$times, 30, NULL, NULL, "element 2 is not 3 x 3"),
    list(f[1:2, , ], q$times, 30, NULL, NULL, "dimensions are 2 x 3 x 21"),
    list(asymmetric, q$times, 30, NULL, NULL, "candidate 5 is not symmetric"),
    list(indefinite, q$times, 30, NULL, NULL, "candidate 7 is not positive semi-definite"),
    list(not_finite, q$times, 30, NULL, NULL, "entry \\[2, 2\\] of candidate 3 is not finite"),
    list(f, q$times[-1], 30, NULL, NULL, "'times' must be a list of 21"),
    list(f, replace(q$times, 4, list(numeric(0))), 30, NULL, NULL, "'times' element 4"),
    list(f, q$times, 0, NULL, NULL, "'N' must be one whole number"),
    list(f, q$times, 2.5, NULL, NULL, "'N' must be one whole number"),
    # Times as a matrix, one row per candidate: the same values refused as in a list.
    list(f, matrix(replace(q$x, 2, NaN)), 30, NULL, NULL, "'times' row 2 holds a value that is not finite"),
    list(f, matrix(replace(q$x, 3, Inf)), 30, NULL, NULL, "'times' row 3 holds a value that is not finite"),
    list(f, matrix(replace(q$x, 4, NA)), 30, NULL, NULL, "'times' row 4 holds a value that is not finite"),
    # A number that is not whole is named, whatever the length.
    list(f, q$times, 30, 1.5, NULL, "element 1 is 1.5"),
    list(f, q$times, 30, c(1, 1.5, 2), NULL, "element 2 is 1.5"),
    list(f, q$times, 30, c(1, 22), NULL, "candidate 22, outside 1 to 21"),
    list(f, q$times, 30, c(1, 1), NULL, "candidate 1 twice"),
    list(f, q$times, 30, c(1, 2), c(0.5, 0.6), "must sum to 1"),
    list(f, q$times, 30, NULL, c(0.5, 0.5), "'freq' needs 'init'"))
  for (case in cases)
    expect_error(fedorov_design(case[[1]], case[[2]], case[[3]], init = case[[4]], freq = case[[5]]),
                 case[[6]], class = "fedorov_argument_error")
  # The error names the call the user made.
  err <- expect_error(fedorov_design(f, matrix(replace(q$x, 2, NaN)), 30), class = "fedorov_argument_error")
  expect_identical(as.character(err$call[[1L]]), "fedorov_design")
})

test_that("a failed run is an R error with the status name and the library's message", {
  q <- quadratic()
  # No candidate carries information on x^2: every design is singular.
  flat <- q$fisher
  flat[3, , ] <- 0
  flat[, 3, ] <- 0
  err <- expect_error(fedorov_design(flat, q$times, 30, threads = 1), "FEDOROV_NO_ADDITION",
                      class = "fedorov_error")
  expect_identical(err$status, -10L)
  expect_true(nzchar(err$library_message))
})

test_that("bad candidate files are R errors naming the file and the line", {
  missing <- file.path(tempdir(), "no such file.txt")
  expect_error(read_candidates(missing, 3), "FEDOROV_FILE_ERROR.*no such file", class = "fedorov_error")
  expect_error(fedorov_design_file(missing, 3, 30), "FEDOROV_FILE_ERROR", class = "fedorov_error")
  bad <- tempfile(fileext = ".txt")
  on.exit(unlink(bad))
  writeLines(c("1 1 0.5", "1 0 0", "0 1 x", "0 0 1"), bad)
  expect_error(read_candidates(bad, 3), "candidate 1, line 3.*\"x\"", class = "fedorov_error")
  expect_error(fedorov_design_file(bad, 3, 30), "line 3", class = "fedorov_error")
})

test_that("a matrix passes within 1e-8 of its largest entry of positive semi-definite, and no further", {
  # Linear regression (1, x) on five points, and one more candidate, m: the
  # sixth of six, the fifth of six or the fifth of five, as candidates are
  # checked two at a time and one alone when the pair is not both clear.
  x <- seq(-1, 1, by = 0.5)
  line <- sapply(x, function(t) tcrossprod(c(1, t)), simplify = "array")
  placings <- list(c(1:5, 0), c(1:4, 0, 5), c(1:4, 0))
  verdict <- function(m) {
    unique(vapply(placings, function(order) {
      fisher <- array(0, c(2, 2, length(order)))
      for (k in seq_along(order)) fisher[, , k] <- if (order[k] == 0) m else line[, , order[k]]
      tryCatch({
        fedorov_design(fisher, as.list(c(x, 2)[replace(order, order == 0, 6)]), N = 10, threads = 1)
        "accepted"
      }, fedorov_argument_error = function(e) sub("candidate [56]", "candidate m", conditionMessage(e)),
      fedorov_error = function(e) "accepted")
    }, ""))
  }
  # Eigenvalues by hand, of [a b; b c]: (a + c)/2 +- sqrt(((a - c)/2)^2 + b^2).
  accepted <- list(singular = matrix(1, 2, 2),                    # 2 and 0
                   zero = matrix(0, 2, 2),
                   slightly_negative = diag(c(1, -1e-10)),        # -1e-10 within 1e-8
                   small_first_pivot = matrix(c(1e-9, 1e-5, 1e-5, 1), 2))  # det 9e-10 > 0
  rejected <- list(negative = diag(c(1, -1e-7)),
                   tilted = matrix(c(1, 1, 1, 1 - 1e-6), 2),      # det -1e-6: about -5e-7
                   zero_pivot_coupled = matrix(c(0, 0.5, 0.5, 1), 2))  # (1 - sqrt(2)) / 2
  for (name in names(accepted)) expect_identical(verdict(accepted[[name]]), "accepted", label = name)
  for (name in names(rejected))
    expect_match(verdict(rejected[[name]]), "^'fisher': candidate m is not positive semi-definite", label = name)
})

test_that("the first faulty candidate is named whatever the thread count, times before matrices", {
  cands <- read_candidates(pk_file(), p = 8)
  # 1125 candidates of order 8: enough work for two threads to share, the
  # first taking candidates 1 to 563. Each half holds a fault.
  fisher <- array(cands$fisher, c(8, 8, 3 * 375))
  times <- rep(cands$times, 3)
  fisher[3, 2, 900] <- Inf
  fisher[, , 500] <- diag(c(1, -1, rep(1, 6)))
  bad_times <- times
  bad_times[[1000]][2] <- NaN
  for (threads in 1:2) {
    expect_error(fedorov_design(fisher, times, 1200, threads = threads), "candidate 500 is not positive",
                 class = "fedorov_argument_error")
    expect_error(fedorov_design(fisher, bad_times, 1200, threads = threads),
                 "'times' element 1000 holds a value that is not finite", class = "fedorov_argument_error")
  }
  fisher[, , 500] <- fisher[, , 1]
  expect_error(fedorov_design(fisher, times, 1200, threads = 2), "entry \\[3, 2\\] of candidate 900 is not finite",
               class = "fedorov_argument_error")
})

test_that("integer times are taken as doubles, an integer NA refused", {
  q <- quadratic()
  whole <- as.list(seq_along(q$x))
  as_doubles <- lapply(whole, as.double)
  same <- c("design", "fisher", "det", "variance", "history")
  expect_identical(fedorov_design(q$fisher, whole, 30, threads = 1)[same],
                   fedorov_design(q$fisher, as_doubles, 30, threads = 1)[same])
  whole[[4]] <- NA_integer_
  expect_error(fedorov_design(q$fisher, whole, 30), "'times' element 4 holds a value that is not finite",
               class = "fedorov_argument_error")
  expect_error(fedorov_design(q$fisher, replace(as_doubles, 5, list("5")), 30),
               "'times' element 5 must be a numeric vector", class = "fedorov_argument_error")
})

test_that("matrices that are not positive semi-definite are refused by the file as by the arrays", {
  # -I and -2I: negative definite, whose design -20 I has determinant 400.
  nd <- tempfile(fileext = ".txt")
  on.exit(unlink(nd))
  writeLines(c("1 1 0.5 -1 0 0 -1", "2 1 1.5 -2 0 0 -2"), nd)
  err <- expect_error(fedorov_design_file(nd, 2, 10, init = 1),
                      "candidate 1: the matrix is not positive semi-definite", class = "fedorov_error")
  expect_identical(err$status, -500L)
  expect_error(fedorov_design(array(c(-1, 0, 0, -1, -2, 0, 0, -2), c(2, 2, 2)), list(0.5, 1.5), 10, init = 1),
               "candidate 1 is not positive semi-definite", class = "fedorov_argument_error")
  expect_identical(legacy_call(nd, 2L, 2L, 10L, 1L, max_ntps = 1L)$errcode, -500L)
})
