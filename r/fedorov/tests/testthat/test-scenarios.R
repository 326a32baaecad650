# fedorov_scenarios(): the fedorov program's scenarios and ED design for the
# PK study, bit for bit (prior_draws.json, copied from tests/data/model by
# scripts/build-r-package); each scenario's matrices those of a model of its
# values; the prior given in each way; bad input.

# examples/pk/study.toml as an R model and its candidates.
pk_study <- function(variability = c(ka = 0.25, CL = 0.09, V = 0.04)) {
  m <- fedorov_model(parameters = c(ka = 1.5, CL = 2, V = 20), variability = variability,
                     error = list(form = "combined-sd", additive = 0.1, proportional = 0.1), sigma = "sd",
                     doses = data.frame(time = 0, amount = 100), time_unit = "h")
  fedorov_candidates(m, times = c(0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48), samples = c(2, 4), threads = 1)
}

test_that("the program's scenarios and ED design for the PK study come out bit for bit", {
  skip_if_not_installed("jsonlite")
  fixture <- jsonlite::fromJSON(test_path("prior_draws.json"))
  cands <- pk_study()
  scenarios <- fedorov_scenarios(cands, draws = fixture$draws, seed = fixture$seed, threads = 2)
  expect_s3_class(scenarios, "fedorov_scenarios")
  expect_length(scenarios, fixture$draws)
  values <- attr(scenarios, "values")
  expect_identical(unname(values[, fixture$parameters]), fixture$typical)
  # The values without a prior stay the model's.
  expect_true(all(values[, "sigma_add"] == 0.1) && all(values[, "omega2_CL"] == 0.09))

  d <- fedorov_design(cands, N = 1200, criterion = "ED", scenarios = scenarios, refine = TRUE, threads = 2)
  expect_identical(d$criterion$value, fixture$program$value)
  expect_identical(d$design$candidate, as.integer(fixture$program$candidates))
  expect_identical(d$design$frequency, fixture$program$frequencies)
  expect_identical(d$criterion$scenario_weights, rep(1 / 6, 6))
})

test_that("each scenario's matrices are those of a model of its values, and the prior may be given", {
  cands <- pk_study()
  own <- fedorov_scenarios(cands, draws = 3, seed = 5)
  for (s in 1:3) {
    typical <- attr(own, "values")[s, c("ka", "CL", "V")]
    again <- fedorov_candidates(fedorov_model(parameters = typical, variability = c(ka = 0.25, CL = 0.09, V = 0.04),
                                              error = list(form = "combined-sd", additive = 0.1, proportional = 0.1),
                                              sigma = "sd", doses = data.frame(time = 0, amount = 100)),
                                times = c(0.25, 0.5, 1, 2, 4, 6, 8, 12, 24, 48), samples = c(2, 4))
    expect_identical(own[[s]], again$fisher)
  }
  # The model's own prior given as a list, or as a named matrix (names
  # without regard to case), draws the same; the same seed the same.
  drawn <- function(x) list(lapply(x, identity), attr(x, "values"))
  expect_identical(drawn(fedorov_scenarios(cands, 3, 5, prior = list(ka = 0.25, cl = 0.09, V = 0.04))),
                   drawn(own))
  expect_identical(drawn(fedorov_scenarios(cands, 3, 5, prior = structure(diag(c(0.25, 0.09, 0.04)),
                                                                           dimnames = rep(list(c("ka", "CL", "V")), 2)))),
                   drawn(own))
  expect_false(identical(drawn(fedorov_scenarios(cands, 3, 6)), drawn(own)))
  # A prior on CL alone moves CL alone.
  cl <- attr(fedorov_scenarios(cands, 4, 1, prior = c(CL = 0.09)), "values")
  expect_true(all(cl[, "ka"] == 1.5) && all(cl[, "V"] == 20) && all(cl[, "CL"] != 2))
  expect_output(print(own), "3 scenarios of 375 candidates \\(p = 8\\), drawn with seed 5")
})

test_that("bad input is refused with a message that names the argument", {
  cands <- pk_study()
  bare <- pk_study(variability = NULL)
  user <- fedorov_candidates(fedorov_model(parameters = c(a = 1, k = 0.5), prediction = function(p, t)
    p[["a"]] * exp(-p[["k"]] * t), error = list(form = "additive", additive = 0.01), variability = c(k = 0.1)),
    times = c(1, 2, 4, 8), samples = 2)
  cases <- list(
    list(quote(fedorov_scenarios(cands, draws = 0)), "'draws' must be one whole number from 1"),
    list(quote(fedorov_scenarios(cands, draws = 2.5)), "'draws' must be one whole number from 1"),
    list(quote(fedorov_scenarios(cands, 3, seed = 1.5)), "'seed' must be one whole number from 0 to 2\\^53"),
    list(quote(fedorov_scenarios(cands, 3, seed = -1)), "'seed' must be one whole number"),
    list(quote(fedorov_scenarios(cands, 3, seed = "1")), "'seed' must be one whole number"),
    list(quote(fedorov_scenarios(cands$fisher, 3)), "'candidates' must come from fedorov_candidates\\(\\)"),
    list(quote(fedorov_scenarios(user, 3)), "draws with the package's built-in models"),
    list(quote(fedorov_scenarios(bare, 3)), "the model has no random effects.*give 'prior'"),
    list(quote(fedorov_scenarios(cands, 3, prior = c(Q2 = 0.1))),
         "'prior' names Q2, which is not a parameter of the model \\(its parameters: ka, CL, V\\)"),
    list(quote(fedorov_scenarios(cands, 3, prior = c(CL = 0.1, cl = 0.2))), "'prior' names cl twice"),
    list(quote(fedorov_scenarios(cands, 3, prior = c(CL = -0.1))),
         "'prior\\$CL' = -0.1: a variance of the prior must be positive"),
    list(quote(fedorov_scenarios(cands, 3, prior = list(CL = list(variance = 0.1, form = "cubic")))),
         "'prior\\$CL\\$form' must be one of \"exponential\", \"proportional\", \"additive\"; got cubic"),
    list(quote(fedorov_scenarios(cands, 3, prior = matrix(c(0.1, 0.2, 0.1, 0.1), 2,
                                                              dimnames = rep(list(c("CL", "V")), 2)))),
         "'prior' must be a symmetric matrix"),
    list(quote(fedorov_scenarios(cands, 3, prior = matrix(c(0.1, 0.2, 0.2, 0.1), 2,
                                                              dimnames = rep(list(c("CL", "V")), 2)))),
         "'prior' is not positive definite"),
    list(quote(fedorov_scenarios(cands, 3, prior = matrix(0.1, 1, 1))), "row and column names"),
    # CL = 2 + eta with sd 3: a negative clearance among the draws.
    list(quote(fedorov_scenarios(cands, 20, prior = list(CL = list(variance = 9, form = "additive")))),
         "scenario [0-9]+ of 20: .*CL.* must be positive; the prior's additive form .* use the exponential form")
  )
  for (case in cases) expect_error(eval(case[[1L]]), case[[2L]])
})
