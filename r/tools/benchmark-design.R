# The whole fedorov_design() call on candidates given as an R array, beside
# the library's optimisation alone (fedorov_optimise, timed inside the same
# calls), on a candidate file such as
#   build/tools/fedorov-pkgen --times $(seq -s, 1 45) --count 10000 -o pk10000.txt
# Usage: Rscript r/tools/benchmark-design.R CANDIDATES [P] [N] [REPETITIONS] [THREADS]
args <- commandArgs(trailingOnly = TRUE)
path <- args[1]
p <- if (length(args) >= 2) as.integer(args[2]) else 8L
N <- if (length(args) >= 3) as.integer(args[3]) else 1200L
repetitions <- if (length(args) >= 4) as.integer(args[4]) else 5L
threads <- if (length(args) >= 5) as.integer(args[5]) else 1L
library(fedorov)
cands <- read_candidates(path, p)
cat(sprintf("%d candidates, p = %d, N = %d, %d repetitions, threads = %d\n",
            dim(cands$fisher)[3], p, N, repetitions, threads))
whole <- optimise <- library_total <- checks <- numeric(repetitions)
fedorov_ns <- asNamespace("fedorov")
for (r in seq_len(repetitions)) {
  started <- proc.time()[["elapsed"]]
  d <- fedorov_design(cands$fisher, cands$times, N, threads = threads, progress = FALSE)
  whole[r] <- proc.time()[["elapsed"]] - started
  optimise[r] <- d$seconds[["optimise"]]
  library_total[r] <- sum(d$seconds)
  started <- proc.time()[["elapsed"]]
  fedorov_ns$check_fisher(cands$fisher, threads)
  checks[r] <- proc.time()[["elapsed"]] - started
}
cat(sprintf("fedorov_design() whole call: median %.4f s (min %.4f)\n", median(whole), min(whole)))
cat(sprintf("library optimisation alone:  median %.4f s (min %.4f)\n", median(optimise), min(optimise)))
cat(sprintf("library start + optimisation + certificate: median %.4f s\n", median(library_total)))
cat(sprintf("R-side matrix checks (symmetry, semi-definiteness): median %.4f s\n", median(checks)))
cat(sprintf("ratio whole / optimisation alone: %.2f\n", median(whole) / median(optimise)))
cat(sprintf("design: %d protocols, %d iterations, det %.10e\n", nrow(d$design), d$iterations, d$det))
