# A whole optimisation with a known answer: quadratic regression
# f(x) = (1, x, x^2) on 21 points of [-1, 1]; the D-optimal design puts a
# third of the weight on each of -1, 0 and 1.
file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
source(file.path(dirname(normalizePath(sub("^--file=", "", file_arg[1]))), "common.R"))

candidates <- file.path(data_dir, "r", "quadratic_21.txt")
results <- file.path(tempdir(), "quadratic_results.txt")
N <- 30
start <- c(3, 6, 13, 18)  # -0.5, 0.2 and 0.7
res <- fedorov_call(candidates, results, 21, 3, N, start, rep(1 / 3, 3))

check("status: four iterations", res$errcode == 4L)
check("three protocols", res$nprot == 3L)
check("candidates -1, 1 and 0", identical(res$numprot[1:3], c(1L, 21L, 11L)))
check("sampling times exact", identical(res$tpsprot[1:3], c(-1, 1, 0)))
check("one sampling time each", identical(res$ntpsprot[1:3], rep(1L, 3)))
check("a third of the weight each", all(abs(res$freqprot[1:3] - 1 / 3) < 1e-4))
check("shares of subjects", all(abs(res$propsubj[1:3] - res$freqprot[1:3]) < 1e-15))
check("shares sum to 1", abs(sum(res$propsubj[1:3]) - 1) < 1e-15)
check("Fisher matrix", all(abs(res$fisherpop - c(30, 0, 20, 20, 0, 20)) < 5e-3))

# Equivalence theorem: at the D-optimum no candidate's variance function
# N f(x)' M^-1 f(x) exceeds p = 3.
packed <- res$fisherpop
M <- matrix(0, 3, 3)
M[lower.tri(M, diag = TRUE)] <- NA
idx <- 1
for (i in 1:3) for (j in 1:i) { M[i, j] <- packed[idx]; M[j, i] <- packed[idx]; idx <- idx + 1 }
x <- ((0:20) - 10) / 10
variance <- sapply(x, function(t) { f <- c(1, t, t^2); N * drop(t(f) %*% solve(M, f)) })
check("no variance function above p", max(variance) <= 3 * (1 + 1e-3))
check("the support attains p", all(abs(variance[c(1, 11, 21)] - 3) < 1e-3))

lines <- readLines(results)
check("header names the results file", lines[1] == paste("RESULTS FROM FILE", results))
check("initial record", lines[2] == "INITIALISATION")
check("four iteration records", sum(grepl("ITERATION", lines)) == 4)

# Determinism: the same call again gives the same vectors and the same file
# after its header line.
results2 <- file.path(tempdir(), "quadratic_results_again.txt")
again <- fedorov_call(candidates, results2, 21, 3, N, start, rep(1 / 3, 3))
same <- c("errcode", "nprot", "numprot", "propsubj", "ntpsprot", "tpsprot", "fisherpop", "freqprot")
check("same outputs", identical(res[same], again[same]))
bytes <- function(path) readBin(path, "raw", n = file.size(path))
first <- bytes(results)
second <- bytes(results2)
after_header <- function(b) b[(which(b == as.raw(10))[1] + 1):length(b)]
check("same records", identical(after_header(first), after_header(second)))
cat("full optimisation: ok\n")
