# The whole fedorov_design() call on candidates given as an R array, beside
# the library's optimisation alone (fedorov_optimise, which makes the greedy
# start), timed inside the same calls, on a candidate file such as
#   build/tools/fedorov-pkgen --times $(seq -s, 1 45) --count 10000 -o pk10000.txt
# Calls from the greedy start alternate with calls given that start as init,
# whose fedorov_optimise is the exchange loop alone.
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
run <- function(init = NULL) {
  if (is.null(threads)) fedorov_design(cands$fisher, cands$times, N, init = init, progress = FALSE)
  else fedorov_design(cands$fisher, cands$times, N, init = init, threads = threads, progress = FALSE)
}
cat(sprintf("%d candidates, p = %d, N = %d, %d repetitions, threads = %s\n",
            dim(cands$fisher)[3], p, N, repetitions,
            if (is.null(threads)) paste0("default (", deparse(formals(fedorov_design)$threads), ")")
            else threads))
d <- run()
start <- d$start$candidate
empty <- function() list(whole = numeric(repetitions),
                         seconds = matrix(0, repetitions, length(d$seconds),
                                          dimnames = list(NULL, names(d$seconds))))
runs <- list(greedy = empty(), given = empty())
for (r in seq_len(repetitions)) {
  for (route in names(runs)) {
    started <- Sys.time()
    d <- run(if (route == "given") start)
    runs[[route]]$whole[r] <- as.double(Sys.time() - started, units = "secs")
    runs[[route]]$seconds[r, ] <- d$seconds
  }
}
greedy <- runs$greedy
whole <- median(greedy$whole)
optimise <- median(greedy$seconds[, "optimise"])
exchange <- median(runs$given$seconds[, "optimise"])
cat(sprintf("fedorov_design() whole call: median %.5f s (min %.5f)\n", whole, min(greedy$whole)))
cat(sprintf("library optimisation alone (fedorov_optimise, greedy start included): median %.5f s\n", optimise))
cat(sprintf("  of which the exchange loop (fedorov_optimise given that start): median %.5f s\n", exchange))
cat(sprintf("certificate: median %.5f s\n", median(greedy$seconds[, "certificate"])))
cat(sprintf("checks and candidate set, one native pass: median %.5f s\n",
            median(greedy$seconds[, "candidates"])))
cat(sprintf("the rest (R code, result): median %.5f s\n",
            median(greedy$whole - rowSums(greedy$seconds))))
cat(sprintf("ratio whole / optimisation alone: %.2f (median of the calls' own ratios %.2f)\n",
            whole / optimise, median(greedy$whole / greedy$seconds[, "optimise"])))
cat(sprintf("ratio whole / exchange loop alone: %.2f\n", whole / exchange))
cat(sprintf("ratio whole / (optimisation + certificate): %.2f\n",
            whole / median(rowSums(greedy$seconds[, c("optimise", "certificate")]))))
cat(sprintf("design: %d protocols, %d iterations, det %.10e\n", nrow(d$design), d$iterations, d$det))
