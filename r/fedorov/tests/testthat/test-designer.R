# What the package gives a study designer: the refinement by default, one
# study size, whole subjects and costs, the evaluation of a design of one's
# own, output a spreadsheet takes, and the pictures. Expected values are
# worked by hand where the test says so.

# Two candidates, each informing one parameter: A one sample with one
# subject's matrix diag(2, 0), B three samples with diag(0, 5).
# det(n_A F_A + n_B F_B) = 10 n_A n_B under n_A cost_A + n_B cost_B = B is
# largest at equal spending: shares of the budget 1/2 each.
two_parameters <- function() {
  fisher <- array(0, c(2, 2, 2), list(c("a", "b"), c("a", "b"), NULL))
  fisher[1, 1, 1] <- 2
  fisher[2, 2, 2] <- 5
  list(fisher = fisher, times = list(1, c(1, 2, 3)))
}

test_that("the refinement runs by default and certifies the design", {
  cands <- read_candidates(pk_file(), p = 8)
  d <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1)
  expect_gte(d$efficiency_bound, 1 / (1 + 1e-6))
  expect_true(d$refinement$ran)
  expect_output(print(d), "Refined to max d <= p \\(1 \\+ 1e-06\\)")
  alone <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1, refine = FALSE)
  expect_lt(alone$efficiency_bound, 0.99991)
  expect_output(print(alone), "Not refined \\(refine = FALSE\\)")
})

test_that("past the exchange's stop the refinement goes on, said in one line and not as an error", {
  # A quartic on 2,001 points: the exchange outgrows p(p+1)/2 = 15 protocols.
  x <- seq(-1, 1, length.out = 2001)
  fisher <- sapply(x, function(t) tcrossprod(t^(0:4)), simplify = "array")
  messages <- character()
  d <- withCallingHandlers(fedorov_design(fisher, as.list(x), N = 1, threads = 1),
                           message = function(m) {
                             messages <<- c(messages, conditionMessage(m))
                             invokeRestart("muffleMessage")
                           })
  expect_false(any(grepl("index limitation", messages)))
  expect_true(d$refinement$went_past)
  expect_identical(d$refinement$exchange_status, -1L)
  expect_output(print(d), "The exchange algorithm stopped after [0-9]+ iterations \\(it reached its limit of")
  expect_gte(d$efficiency_bound, 1 / (1 + 1e-6))
  err <- expect_error(fedorov_design(fisher, as.list(x), N = 1, threads = 1, refine = FALSE),
                      "refine = TRUE goes on past this stop", class = "fedorov_error")
  expect_identical(err$status, -1L)
  # The step limit: the design reached, with what to raise.
  expect_message(expect_warning(fedorov_design(fisher, as.list(x), N = 1, threads = 1, max_steps = 1),
                                "raise max_steps"), "Refinement stopped after 1 steps? before its tolerance")
})

test_that("one study size: with subjects every summary is of them", {
  cands <- read_candidates(pk_file(), p = 8)
  at_n <- fedorov_design(cands$fisher, cands$times, N = 1200, threads = 1)
  sixty <- fedorov_design(cands$fisher, cands$times, subjects = 60, threads = 1)
  # 300 subjects of four samples each at N = 1200; the information of 60 is
  # a fifth, so the standard errors are sqrt(5) times.
  expect_equal(at_n$study$subjects, 300)
  expect_equal(sixty$study$subjects, 60)
  expect_equal(sixty$study$samples, 240)
  expect_identical(sixty$exact$subjects, 60L)
  expect_equal(sum(sixty$exact$design$subjects), 60)
  expect_equal(summary(sixty)$precision$se, summary(at_n)$precision$se * sqrt(5), tolerance = 1e-9)
  expect_output(print(sixty), "D-optimal design for 60 subjects \\(N = 240 samples\\)")
  expect_output(print(sixty), "  32 subjects: 0.25, 2, 4, 24")
})

test_that("a budget and a cost per subject and per sample share the budget by hand", {
  t <- two_parameters()
  # cost_A = 100 + 10 x 1 = 110, cost_B = 100 + 10 x 3 = 130.
  d <- fedorov_design(t$fisher, t$times, cost = c(subject = 100, sample = 10), budget = 13000, threads = 1)
  expect_equal(d$design$frequency, c(0.5, 0.5), tolerance = 1e-6)
  expect_equal(d$design$cost[order(d$design$candidate)], c(110, 130))
  expect_equal(d$design$subjects[order(d$design$candidate)], 13000 / (2 * c(110, 130)), tolerance = 1e-6)
  expect_equal(d$study$cost, 13000, tolerance = 1e-9)
  # Whole subjects: efficient rounding of 59.09 and 50 to 109 gives 59 and
  # 50, whose information is diag(2 x 59, 5 x 50) and cost 59 x 110 + 50 x 130.
  e <- d$exact
  expect_identical(e$subjects, 109L)
  expect_equal(e$design$subjects[order(e$design$candidate)], c(59, 50))
  expect_equal(unname(e$fisher), diag(c(118, 250)))
  expect_equal(e$cost, 59 * 110 + 50 * 130)
  # Its efficiency per unit cost against the halves: g = its shares of its
  # own cost, sqrt(4 g1 g2).
  g <- c(59 * 110, 50 * 130) / (59 * 110 + 50 * 130)
  expect_equal(e$efficiency, sqrt(4 * g[1] * g[2]), tolerance = 1e-12)
  # The same 59 and 50 by hand, evaluated: the same efficiency; for an RSE of
  # 5 % on a (RSE^2 = 100^2 / 118 at 109 subjects) ceil(109 x 400 / 118)
  # subjects, at the design's cost per subject, 12990 / 109.
  valued <- fedorov_design(t$fisher, t$times, cost = c(subject = 100, sample = 10), budget = 13000, threads = 1,
                           parameters = c(a = 1, b = 1))
  mine <- fedorov_evaluate(t, data.frame(subjects = c(59, 50), times = I(list(1, c(1, 2, 3)))), optimum = valued,
                           target_rse = c(a = 5))
  expect_equal(mine$efficiency, sqrt(4 * g[1] * g[2]), tolerance = 1e-9)
  expect_equal(mine$cost, 12990)
  expect_identical(mine$needed$subjects, as.integer(ceiling(109 * 400 / 118)))
  expect_equal(mine$needed$cost, mine$needed$subjects * 12990 / 109)
  expect_output(print(mine), "Subjects for RSE at most a 5 %: 370 \\(cost")
  # One cost per candidate does the same.
  listed <- fedorov_design(t$fisher, t$times, cost = c(110, 130), budget = 13000, threads = 1)
  expect_equal(listed$exact$design$subjects, e$design$subjects)
  # A study of 20 subjects keeps the shares.
  twenty <- fedorov_exact(d, 20)
  expect_identical(sum(twenty$design$subjects), 20L)
  expect_output(print(twenty), "Exact design: 20 subjects")
})

test_that("the criteria work on the costed candidates, scenarios included", {
  # Quadratic regression, a sample at x costing 1 + 3 x^2: the D-optimum per
  # unit cost spends a third of the budget on each of -1, 0, 1 (the matrices
  # scaled by 1 / cost keep the support), so the subjects go as
  # (1/3) / cost: 2/3 at 0 and 1/6 at each end.
  q <- quadratic()
  cost <- 1 + 3 * seq(-1, 1, by = 0.1)^2
  expected <- c("1" = 1 / 6, "11" = 2 / 3, "21" = 1 / 6)
  d <- fedorov_design(q$fisher, q$times, cost = cost, budget = 100, threads = 1)
  # ED over the one scenario of the candidates' own matrices is D: the
  # scenarios must be costed as the candidates are.
  ed <- fedorov_design(q$fisher, q$times, cost = cost, budget = 100, criterion = "ED",
                       scenarios = list(q$fisher), threads = 1)
  for (design in list(d, ed)) {
    shares <- setNames(design$design$share, design$design$candidate)
    expect_equal(shares[names(expected)], expected, tolerance = 1e-6)
    expect_equal(design$design$frequency, rep(1 / 3, 3), tolerance = 1e-6)
  }
  # A with equal costs: the uncosted A-optimum, 1/4, 1/2, 1/4.
  a <- fedorov_design(q$fisher, q$times, subjects = 40, cost = c(subject = 1, sample = 1), criterion = "A",
                      threads = 1)
  expect_equal(setNames(a$design$share, a$design$candidate)[c("1", "11", "21")],
               c("1" = 0.25, "11" = 0.5, "21" = 0.25), tolerance = 1e-6)
  expect_identical(sort(a$exact$design$subjects), c(10L, 10L, 20L))
  expect_output(print(a), "A-optimal design for 40 subjects \\(N = 40 samples, cost 80\\)")
})

test_that("a design of one's own is evaluated against the optimum, by hand", {
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, N = 30, threads = 1, parameters = c(b0 = 1, b1 = 1, b2 = 1))
  # The optimum itself: efficiency 1.
  same <- fedorov_evaluate(q, data.frame(subjects = c(10, 10, 10), times = c("-1", "0", "1")), optimum = d)
  expect_equal(same$efficiency, 1, tolerance = 1e-6)
  # x = -1, -0.5, 1, ten each: per sample M = (1/3) sum f f'; the optimum's
  # det is 4/27 (weights 1/3 on -1, 0, 1).
  mine <- data.frame(subjects = c(10, 10, 10), times = I(list(-1, -0.5, 1)))
  e <- fedorov_evaluate(q, mine, optimum = d)
  M <- Reduce(`+`, lapply(c(-1, -0.5, 1), function(x) tcrossprod(c(1, x, x^2)) / 3))
  expect_equal(e$efficiency, (det(M) / (4 / 27))^(1 / 3), tolerance = 1e-9)
  expect_equal(unname(e$fisher), 30 * M, tolerance = 1e-12)
  expect_equal(e$precision$se, unname(sqrt(diag(solve(30 * M)))), tolerance = 1e-12)
  expect_output(print(e), "D-efficiency against the optimum, per sample")
  # RSE falls as 1 / sqrt(n) for fixed shares: the subjects for 4.7 % on b1
  # are ceil(30 (RSE / 4.7)^2); thirds of at least that many reach it, three
  # fewer do not.
  target <- fedorov_evaluate(q, mine, optimum = d, target_rse = c(b1 = 4.7))
  rse <- target$precision$rse[2]
  expect_identical(target$needed$subjects, as.integer(ceiling(30 * (rse / 4.7)^2)))
  thirds <- ceiling(target$needed$subjects / 3)
  for (n in c(thirds, thirds - 1)) {
    scaled <- fedorov_evaluate(q, data.frame(subjects = rep(n, 3), times = I(list(-1, -0.5, 1))), optimum = d)
    expect_equal(scaled$precision$rse[2], rse * sqrt(30 / (3 * n)), tolerance = 1e-9)
    if (n == thirds) expect_lte(scaled$precision$rse[2], 4.7) else expect_gt(scaled$precision$rse[2], 4.7)
  }
})

test_that("the output is a table a spreadsheet reads, with names, units and the covariance", {
  cands <- read_candidates(pk_file(), p = 8)
  theta <- c(ka = 1.5, CL = 2, V = 20, omega2_ka = 0.25, omega2_CL = 0.09, omega2_V = 0.04, sigma_add = 0.1,
             sigma_prop = 0.1)
  d <- fedorov_design(cands$fisher, cands$times, subjects = 60, threads = 1, parameters = theta, time_unit = "h")
  expect_identical(rownames(d$fisher), names(theta))
  expect_identical(colnames(vcov(d)), names(theta))
  expect_equal(unname(diag(stats::cov2cor(vcov(d)))), rep(1, 8))
  expect_equal(summary(d)$correlation, stats::cov2cor(vcov(d)))
  wide <- as.data.frame(d)
  expect_identical(wide$times, c("0.25, 2, 4, 24", "0.25, 4, 24, 48"))
  expect_identical(sum(wide$subjects), 60L)
  file <- tempfile(fileext = ".csv")
  on.exit(unlink(file))
  utils::write.csv(wide, file, row.names = FALSE)
  back <- utils::read.csv(file)
  expect_identical(back$times, wide$times)
  long <- as.data.frame(d, format = "samples")
  expect_identical(nrow(long), 8L)
  expect_identical(long$time, c(0.25, 2, 4, 24, 0.25, 4, 24, 48))
  utils::write.csv(long, file, row.names = FALSE)
  expect_identical(utils::read.csv(file)$time, long$time)
  expect_output(print(d), "times \\(h\\)")
})

test_that("each picture reaches the device, with the arguments given", {
  recorded <- function(expr) {
    grDevices::pdf(NULL)
    on.exit(grDevices::dev.off())
    grDevices::dev.control("enable")
    force(expr)
    paste(deparse(grDevices::recordPlot()[[1L]]), collapse = " ")
  }
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, N = 30, threads = 1)
  variance <- recorded(plot(d, main = "my variance", ylim = c(0, 4), col = "purple"))
  expect_match(variance, "my variance", fixed = TRUE)
  expect_match(variance, "purple", fixed = TRUE)
  weights <- recorded(plot(d, which = "weights", main = "my weights"))
  expect_match(weights, "my weights", fixed = TRUE)
  expect_match(weights, "10 subjects", fixed = TRUE)
  # The schedule needs a model.
  expect_error(plot(d, which = "schedule"), "draws the model's predictions")
  model <- fedorov_model(parameters = c(ka = 1.5, CL = 2, V = 20), doses = data.frame(time = 0, amount = 100),
                         variability = c(CL = 0.09, V = 0.04),
                         error = list(form = "combined", additive = 0.01, proportional = 0.01), time_unit = "h")
  cands <- fedorov_candidates(model, times = c(0.5, 1, 2, 4, 8, 12, 24), samples = 3, threads = 1)
  m <- fedorov_design(cands, subjects = 30, threads = 1)
  schedule <- recorded(plot(m, main = "my schedule", xlab = "hours after the dose", subjects = 50))
  expect_match(schedule, "my schedule", fixed = TRUE)
  expect_match(schedule, "hours after the dose", fixed = TRUE)
  expect_match(schedule, "subjects", fixed = TRUE)
})

test_that("bad study sizes and costs are refused with what to give", {
  t <- two_parameters()
  cases <- list(
    list(list(), "give the study's size: 'N' \\(samples\\), 'subjects' or, with a 'cost', 'budget'"),
    list(list(N = 10, cost = c(subject = 1)), "with a 'cost', give the study's size as 'budget' or 'subjects'"),
    list(list(N = 10, budget = 10), "'budget' needs a 'cost'"),
    list(list(subjects = 5, budget = 10, cost = c(sample = 1)), "give the study's size once"),
    list(list(budget = 10, cost = c(subject = 0, sample = 0)), "a subject costs nothing"),
    list(list(budget = 10, cost = c(1, 2, 3)), "'cost' holds 3 costs for 2 candidates"),
    list(list(budget = 10, cost = c(visit = 1)), "'cost' names must be \"subject\" and \"sample\""),
    list(list(N = 10, max_steps = 0), "'max_steps' must be one whole number"),
    list(list(N = 10, time_limit = -1), "'time_limit' must be NULL or a number of seconds"))
  for (case in cases)
    expect_error(do.call(fedorov_design, c(list(t$fisher, t$times, threads = 1), case[[1]])), case[[2]],
                 class = "fedorov_argument_error")
  q <- quadratic()
  d <- fedorov_design(q$fisher, q$times, N = 30, threads = 1)
  expect_error(fedorov_evaluate(q, data.frame(subjects = 10, times = "0.33"), optimum = d),
               "no candidate has the samples 0.33; a protocol must be one of the candidates")
  expect_error(fedorov_evaluate(q, data.frame(subjects = 10, times = "0"), optimum = d, target_rse = 5),
               "needs the parameters' values")
  expect_error(fedorov_evaluate(q, data.frame(times = "0"), optimum = d), "a column 'subjects'")
})
