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
    list(f, q$times, 30, c(1, 22), NULL, "candidate 22, outside 1 to 21"),
    list(f, q$times, 30, c(1, 1), NULL, "candidate 1 twice"),
    list(f, q$times, 30, c(1, 2), c(0.5, 0.6), "must sum to 1"),
    list(f, q$times, 30, NULL, c(0.5, 0.5), "'freq' needs 'init'"))
  for (case in cases)
    expect_error(fedorov_design(case[[1]], case[[2]], case[[3]], init = case[[4]], freq = case[[5]]),
                 case[[6]], class = "fedorov_argument_error")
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
