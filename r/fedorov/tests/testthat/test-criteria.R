# The criteria through fedorov_design(), against closed forms: quadratic
# regression on 21 points of [-1, 1] with N = 30 samples of one time each,
# so that M = 30 M_1.

test_that("A with W = I puts 1/4, 1/2, 1/4 on -1, 0, 1, where tr M^-1 = 8 / 30", {
  # Weight a on each end: tr M_1^-1 = 1 / (a (1 - 2a)), least at a = 1/4.
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, 30, criterion = "A", tolerance = 1e-10, threads = 1,
                      progress = FALSE)
  expect_equal(d$design$frequency[order(d$design$candidate)], c(0.25, 0.5, 0.25), tolerance = 1e-8)
  expect_equal(sort(d$design$candidate), c(1L, 11L, 21L))
  expect_equal(d$criterion$bound, 8 / 30, tolerance = 1e-10)
  expect_equal(d$criterion$value, -8 / 30, tolerance = 1e-10)
  expect_gte(d$criterion$efficiency_bound, 1 - 1e-9)
  # The same with W given as a matrix.
  w <- fedorov_design(q$fisher, q$times, 30, criterion = "A", weights = diag(3), tolerance = 1e-10, threads = 1,
                      progress = FALSE)
  expect_equal(w$criterion$value, d$criterion$value, tolerance = 1e-12)
})

test_that("Ds for x^2 by name is the Chebyshev design of degree 2, and Ds of every parameter is D", {
  q <- quadratic()
  f <- q$fisher
  dimnames(f) <- list(c("b0", "b1", "b2"), c("b0", "b1", "b2"), NULL)
  ds <- fedorov_design(f, q$times, 30, criterion = "Ds", interest = "b2", tolerance = 1e-10, threads = 1,
                       progress = FALSE)
  # Weights 1/4, 1/2, 1/4 on cos(j pi / 2): C = 30 / 4 (Kiefer and Wolfowitz 1959).
  expect_equal(ds$design$frequency[order(ds$design$candidate)], c(0.25, 0.5, 0.25), tolerance = 1e-8)
  expect_equal(ds$criterion$value, log(30 / 4), tolerance = 1e-10)
  expect_equal(ds$criterion$bound, 1)
  every <- fedorov_design(f, q$times, 30, criterion = "Ds", interest = 3:1, threads = 1, progress = FALSE)
  expect_equal(every$log_det, log(30^3 * 4 / 27), tolerance = 1e-9)  # D's thirds: det M_1 = 4/27
})

test_that("ED of one scenario is D's design, bit for bit, and a file route gives the array route's", {
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, 30, refine = TRUE, threads = 1, progress = FALSE)
  ed <- fedorov_design(q$fisher, q$times, 30, criterion = "ED", scenarios = list(q$fisher), threads = 1,
                       progress = FALSE)
  expect_identical(ed$design, d$design)
  path <- tempfile(fileext = ".txt")
  on.exit(unlink(path))
  write_candidates(path, q$fisher, q$times)
  scaled <- q$fisher * c(1, 2, 4, 2, 4, 8, 4, 8, 16)  # x -> 2x
  other <- tempfile(fileext = ".txt")
  on.exit(unlink(other), add = TRUE)
  write_candidates(other, scaled, q$times)
  from_arrays <- fedorov_design(q$fisher, q$times, 30, criterion = "ED", scenarios = list(q$fisher, scaled),
                                scenario_weights = c(0.7, 0.3), threads = 1, progress = FALSE)
  from_files <- fedorov_design_file(path, 3, 30, criterion = "ED", scenarios = c(path, other),
                                    scenario_weights = c(0.7, 0.3), threads = 1, progress = FALSE)
  expect_identical(from_files$design, from_arrays$design)
  expect_identical(from_files$criterion$value, from_arrays$criterion$value)
})

test_that("bad criteria are refused in R with a message naming the argument", {
  q <- quadratic()
  f <- q$fisher
  asymmetric <- f
  asymmetric[1, 2, 5] <- asymmetric[1, 2, 5] + 0.1
  cases <- list(
    list(list(criterion = "E"), "'criterion' must be one of"),
    list(list(criterion = "Ds"), "needs 'interest'"),
    list(list(criterion = "Ds", interest = integer(0)), "needs 'interest'"),
    list(list(criterion = "Ds", interest = 4), "parameter numbers from 1 to 3"),
    list(list(criterion = "Ds", interest = c(2, 2)), "names parameter 2 twice"),
    list(list(criterion = "Ds", interest = "b9"), "not a parameter's name"),
    list(list(criterion = "A", interest = 1), "'interest' is for criterion = \"Ds\""),
    list(list(criterion = "A", weights = c(1, -1, 1)), "finite non-negative weights"),
    list(list(criterion = "A", weights = c(0, 0, 0)), "'weights' is 0"),
    list(list(criterion = "A", weights = matrix(1:9, 3)), "must be a symmetric matrix"),
    list(list(criterion = "ED"), "needs 'scenarios'"),
    list(list(criterion = "ED", scenarios = list(f[, , 1:20])), "is 3 x 3 x 20; the candidates are 3 x 3 x 21"),
    list(list(criterion = "ED", scenarios = list(asymmetric)), "'scenarios' element 1: candidate 5 is not symmetric"),
    list(list(criterion = "ED", scenarios = list(f, f), scenario_weights = c(1.5, -0.5)), "must be positive"),
    list(list(criterion = "ED", scenarios = list(f, f), scenario_weights = c(0.5, 0.4)), "must sum to 1"),
    list(list(criterion = "D", scenarios = list(f)), "'scenarios' is for criterion = \"ED\""))
  for (case in cases)
    expect_error(do.call(fedorov_design, c(list(f, q$times, 30, threads = 1, progress = FALSE), case[[1]])),
                 case[[2]], class = "fedorov_argument_error")
})
