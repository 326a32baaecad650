# Many optimisations in one R session: the process must not grow.
file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
source(file.path(dirname(normalizePath(sub("^--file=", "", file_arg[1]))), "common.R"))

# 201 candidates: what a call builds is large enough that a leak of it shows
# above the slack of the allocator's free lists.
candidates <- file.path(data_dir, "r", "quadratic_201.txt")
results <- file.path(tempdir(), "repeated_results.txt")
one_round <- function() {
  res <- fedorov_call(candidates, results, 201, 3, 30, c(3, 51, 121, 171), rep(1 / 3, 3))
  stopifnot(res$errcode >= 0L)
}
resident_kb <- function() {
  gc()
  status <- readLines("/proc/self/status")
  as.numeric(gsub("[^0-9]", "", grep("^VmRSS:", status, value = TRUE)))
}

for (i in 1:50) one_round()
before <- resident_kb()
for (i in 1:1000) one_round()
after <- resident_kb()
cat(sprintf("VmRSS before %.0f kB, after %.0f kB\n", before, after))
check("no growth over 1000 calls", after - before <= 256)
cat("repeated calls: ok\n")
