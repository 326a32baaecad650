# The whole fedorov_design() call on candidates given as an R array, beside
# the library's optimisation alone (fedorov_optimise), timed inside the same
# calls, on a candidate file such as
#   build/tools/fedorov-pkgen --times $(seq -s, 1 45) --count 10000 -o pk10000.txt
# Usage: Rscript r/tools/benchmark-design.R CANDIDATES [P] [N] [REPETITIONS] [THREADS]
# THREADS "default" leaves fedorov_design() its default.
args <- commandArgs(trailingOnly = TRUE)
path <- args[1]
p <- if (length(args) >= 2) as.integer(args[2]) else 8L
N <- if (length(args) >= 3) as.integer(args[3]) else 1200L
repetitions <- if (length(args) >= 4) as.integer(args[4]) else 5L
threads <- if (length(args) >= 5 && args[5] != "default") as.integer(args[5]) else NULL
library(fedorov)
cands <- read_candidates(path, p)
run <- function() {
  if (is.null(threads)) fedorov_design(cands$fisher, cands$times, N, progress = FALSE)
  else fedorov_design(cands$fisher, cands$times, N, threads = threads, progress = FALSE)
}
cat(sprintf("%d candidates, p = %d, N = %d, %d repetitions, threads = %s\n",
            dim(cands$fisher)[3], p, N, repetitions,
            if (is.null(threads)) paste0("default (", deparse(formals(fedorov_design)$threads), ")")
            else threads))
d <- run()
whole <- numeric(repetitions)
seconds <- matrix(0, repetitions, length(d$seconds), dimnames = list(NULL, names(d$seconds)))
for (r in seq_len(repetitions)) {
  started <- Sys.time()
  d <- run()
  whole[r] <- as.double(Sys.time() - started, units = "secs")
  seconds[r, ] <- d$seconds
}
library_total <- rowSums(seconds[, c("start", "optimise", "certificate")])
optimise <- median(seconds[, "optimise"])
cat(sprintf("fedorov_design() whole call: median %.5f s (min %.5f)\n", median(whole), min(whole)))
cat(sprintf("library optimisation alone (fedorov_optimise): median %.5f s\n", optimise))
cat(sprintf("library start + optimisation + certificate: median %.5f s (start %.5f, certificate %.5f)\n",
            median(library_total), median(seconds[, "start"]), median(seconds[, "certificate"])))
cat(sprintf("checks and candidate set, one native pass: median %.5f s\n", median(seconds[, "candidates"])))
cat(sprintf("the rest (R code, result): median %.5f s\n",
            median(whole - library_total - seconds[, "candidates"])))
cat(sprintf("ratio whole / optimisation alone: %.2f (median of the calls' own ratios %.2f)\n",
            median(whole) / optimise, median(whole / seconds[, "optimise"])))
cat(sprintf("ratio whole / (start + optimisation + certificate): %.2f\n",
            median(whole) / median(library_total)))
cat(sprintf("design: %d protocols, %d iterations, det %.10e\n", nrow(d$design), d$iterations, d$det))
