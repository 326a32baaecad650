test_that("an interrupted run leaves the session working", {
  skip_on_cran()
  # A run of about a second: 4000 random regression candidates in 25
  # dimensions, stopped after 0.2 s by the elapsed time limit.
  set.seed(7)
  p <- 25
  X <- matrix(stats::rnorm(4000 * p), ncol = p)
  fisher <- array(apply(X, 1, tcrossprod), c(p, p, nrow(X)))
  times <- as.list(seq_len(nrow(X)))
  results <- tempfile(fileext = ".txt")
  on.exit(unlink(results))
  setTimeLimit(elapsed = 0.2, transient = TRUE)
  expect_error(fedorov_design(fisher, times, N = 100, threads = 1, results = results),
               "time limit")
  setTimeLimit()
  # It stopped within the run: the results file has fewer records than the cap.
  expect_lt(sum(grepl("^ ?ITERATION", readLines(results, warn = FALSE))), 100)
  q <- quadratic()
  expect_setequal(fedorov_design(q$fisher, q$times, 30, threads = 1)$design$candidate, c(1, 11, 21))
  # The .C entry point's messages reach R's console again.
  out <- utils::capture.output(type = "message",
                               invisible(legacy_call(file.path(tempdir(), "absent.txt"), 21L, 3L, 30L, 1L)))
  expect_match(paste(out, collapse = "\n"), "absent.txt")
})

test_that("a thousand calls do not grow the process", {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/statm"))
  rss_pages <- function() as.numeric(strsplit(readLines("/proc/self/statm"), " ")[[1]][2])
  q <- quadratic()
  run <- function(n) for (i in seq_len(n)) fedorov_design(q$fisher, q$times, 30, threads = 1)
  run(100)
  gc()
  before <- rss_pages()
  run(1000)
  gc()
  # A leak of one candidate set per call (21 matrices) would add over 1 MB.
  expect_lt((rss_pages() - before) * 4096, 1e6)
})
