# The model library from R: PopED's seven reference models (tests/data/model/
# poped, copied here by scripts/build-r-package), full and reduced, within
# the tolerances of the C tests; a model given as an R function against the
# built-in one; a model's design with its names and values; bad input.

poped_file <- function(name) test_path("poped", name)

# max |A - B|_ij / sqrt(A_ii A_jj), the scale of the reference A.
scaled_difference <- function(a, b) {
  scale <- sqrt(abs(outer(diag(a), diag(a))))
  max(abs(a - b) / scale)
}

poped_models <- list(
  "m1_oral1c_sd.json" = function() fedorov_model(
    parameters = c(KA = 1.5, CL = 2, V = 20), variability = c(KA = 0.25, CL = 0.09, V = 0.04),
    error = list(form = "combined", additive = 0.01, proportional = 0.01),
    doses = data.frame(time = 0, amount = 100)),
  "m2_iv1c.json" = function() fedorov_model(
    input = "bolus", parameters = c(CL = 5, V = 50), variability = c(CL = 0.1, V = 0.05),
    error = list(form = "proportional", proportional = 0.04), doses = data.frame(time = 0, amount = 500)),
  "m3_inf2c.json" = function() fedorov_model(
    compartments = 2, input = "infusion", parameters = c(CL = 10, V = 30, Q2 = 15, V2 = 100),
    variability = c(CL = 0.09, V = 0.09), error = list(form = "combined", additive = 0.25, proportional = 0.01),
    doses = data.frame(time = 0, amount = 1000, duration = 1)),
  "m4_oral1c_md.json" = function() fedorov_model(
    bioavailability = TRUE, parameters = c(KA = 1, CL = 3, V = 40, F = 0.8), fixed = "F",
    variability = c(CL = 0.09, V = 0.04), error = list(form = "additive", additive = 0.05),
    doses = data.frame(time = c(0, 12, 24, 36), amount = 100)),
  "m5_pkpd_emax.json" = function() fedorov_model(
    input = "bolus", effect = "emax", parameters = c(CL = 2, V = 10, E0 = 10, EMAX = 50, EC50 = 5),
    variability = c(CL = 0.09, V = 0.04, EC50 = 0.16),
    error = list(C = list(form = "proportional", proportional = 0.01), E = list(form = "additive", additive = 4)),
    doses = data.frame(time = 0, amount = 100)),
  "m6_oral1c_lag.json" = function() fedorov_model(
    lag = TRUE, parameters = c(KA = 2, CL = 2, V = 20, TLAG = 0.5),
    variability = c(KA = 0.2, CL = 0.09, V = 0.04, TLAG = 0.1),
    error = list(form = "combined", additive = 0.01, proportional = 0.01), doses = data.frame(time = 0, amount = 100)),
  "m7_oral1c_sd_covCLV.json" = function() fedorov_model(
    parameters = c(KA = 1.5, CL = 2, V = 20), variability = c(KA = 0.25, CL = 0.09, V = 0.04),
    covariance = list(parameters = c("CL", "V"), value = 0.03),
    error = list(form = "combined", additive = 0.01, proportional = 0.01), doses = data.frame(time = 0, amount = 100))
)

test_that("every PopED reference protocol matches, full and reduced", {
  skip_if_not_installed("jsonlite")
  for (file in names(poped_models)) {
    doc <- jsonlite::fromJSON(poped_file(file), simplifyVector = FALSE)
    model <- poped_models[[file]]()
    for (protocol in doc$protocols) {
      times <- as.double(unlist(protocol$times))
      grid <- sort(unique(times))
      for (fim in c("reduced", "full")) {
        cands <- fedorov_candidates(model, times = grid, samples = length(times), replicates = TRUE,
                                    required = grid, fim = fim, threads = 1)
        k <- which(vapply(cands$times, function(t) identical(t[seq_along(times)], sort(times)), NA))
        expect_length(k, 1L)
        ours <- cands$fisher[, , k]
        key <- if (fim == "full") "fim_type_0_full_FO" else "fim_type_1_reduced_FO"
        exact_key <- if (fim == "full") "full_type_0" else "reduced_type_1"
        poped <- do.call(rbind, lapply(protocol[[key]]$fim, unlist))
        exact <- do.call(rbind, lapply(protocol$exact_derivative_FIMs_not_PopED[[exact_key]], unlist))
        expect_lte(scaled_difference(exact, ours), 1e-10, label = paste(file, fim, "against exact"))
        expect_lte(scaled_difference(poped, ours), if (fim == "full") 5e-6 else 1e-9,
                   label = paste(file, fim, "against PopED"))
      }
    }
  }
})

test_that("a model given as an R function agrees with the built-in one", {
  built_in <- poped_models[["m6_oral1c_lag.json"]]()
  lagged <- function(p, t) {
    tau <- pmax(t - p[["TLAG"]], 0)
    ke <- p[["CL"]] / p[["V"]]
    100 * p[["KA"]] / (p[["V"]] * (p[["KA"]] - ke)) * (exp(-ke * tau) - exp(-p[["KA"]] * tau))
  }
  user <- fedorov_model(parameters = c(KA = 2, CL = 2, V = 20, TLAG = 0.5),
                        variability = c(KA = 0.2, CL = 0.09, V = 0.04, TLAG = 0.1),
                        error = list(form = "combined", additive = 0.01, proportional = 0.01), prediction = lagged)
  times <- c(1, 3, 8, 24)
  for (fim in c("reduced", "full")) {
    a <- fedorov_candidates(built_in, times = times, samples = 4, fim = fim, threads = 1)
    b <- fedorov_candidates(user, times = times, samples = 4, fim = fim)
    expect_identical(tolower(dimnames(a$fisher)[[1L]]), tolower(dimnames(b$fisher)[[1L]]))
    # Central differences of step 1e-4: about 1e-8 of each entry's scale.
    expect_lte(scaled_difference(a$fisher[, , 1], b$fisher[, , 1]), 1e-6)
  }
  expect_equal(fedorov_predict(user, times), fedorov_predict(built_in, times), tolerance = 1e-14)
})

test_that("a model's design carries its names, values and labels", {
  model <- fedorov_model(
    input = "bolus", effect = "emax", parameters = c(CL = 2, V = 10, E0 = 10, Emax = 50, EC50 = 5),
    variability = c(CL = 0.09, V = 0.04, EC50 = 0.16),
    error = list(C = list(form = "proportional", proportional = 0.01), E = list(form = "additive", additive = 4)),
    arms = list(list(name = "100 mg", doses = data.frame(time = 0, amount = 100)),
                list(name = "300 mg", doses = data.frame(time = 0, amount = 300))),
    time_unit = "h")
  cands <- fedorov_candidates(model, times = c(0.5, 1, 2, 4, 8, 12, 24), samples = 3, threads = 1)
  expect_equal(dim(cands$fisher), c(10L, 10L, 2L * 35L))
  d <- fedorov_design(cands, N = 600, refine = TRUE, threads = 1)
  expect_gte(d$efficiency_bound, 1 - 1e-6)
  expect_match(d$design$label, "^\\[(100|300) mg\\] C: [0-9. ]+; E: [0-9. ]+$")
  s <- summary(d)
  expect_identical(s$precision$parameter, cands$parameters$name)
  expect_identical(s$precision$parameter[9:10], c("sigma2_prop_C", "sigma2_add_E"))
  expect_true(all(is.finite(s$precision$rse_percent)))
  expect_output(print(d), "times \\(h\\)")
  expect_error(fedorov_design(cands, 600), "give the study's size by name")
})

test_that("bad model input is refused with a message that names the field", {
  doses <- data.frame(time = 0, amount = 100)
  err <- list(form = "additive", additive = 0.1)
  expect_error(fedorov_model(parameters = c(ka = 1, CL = -2, V = 10), error = err, doses = doses),
               "parameter CL = -2 must be positive")
  expect_error(fedorov_model(parameters = c(ka = 1, CL = 2, Vd = 10), error = err, doses = doses),
               "no parameter \"Vd\"")
  expect_error(fedorov_model(parameters = c(ka = 1, CL = 2), error = err, doses = doses),
               "parameter V has no value")
  expect_error(fedorov_model(parameters = c(ka = 1, CL = 2, V = 10), fixed = c("ka", "CL", "V"),
                             error = list(form = "additive", additive = 0.1, fixed = "additive"), doses = doses),
               "no value of the model is estimated")
  expect_error(fedorov_model(parameters = c(ka = 1, CL = 2, V = 10), variability = c(CL = 0.1, V = 0.1),
                             covariance = list(parameters = c("CL", "V"), value = 0.5), error = err, doses = doses),
               "Omega is not positive definite")
  m <- fedorov_model(parameters = c(ka = 1, CL = 2, V = 10), error = err, doses = doses)
  expect_error(fedorov_candidates(m, times = c(1, 2, 4, 8), samples = 5), "asks for up to 5 samples")
  expect_error(fedorov_candidates(m, times = numeric(), samples = 2), "'times' must be")
  late <- fedorov_model(parameters = c(ka = 1, CL = 2, V = 10), error = err, doses = data.frame(time = 50, amount = 1))
  expect_error(fedorov_candidates(late, times = c(1, 2, 4), samples = 2), "acts after the last sampling time")
})
