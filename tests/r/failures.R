# Failures seen from R: the status, the messages on stderr (captured from a
# child process) and output vectors left as they were.
file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
source(file.path(dirname(normalizePath(sub("^--file=", "", file_arg[1]))), "common.R"))

four <- file.path(data_dir, "exchange", "four_directions.txt")
results <- file.path(tempdir(), "failure_results.txt")

# A candidate file that does not exist.
missing <- file.path(tempdir(), "no_such_candidates.txt")
run <- call_in_child(missing, results, 4, 2, 1, c(1, 1), 1)
check("missing file: status", run$result$errcode == -500L)
check("missing file: messages",
      run$stderr == paste0("File [", missing, "] does not exist...\nCheck file names.\n"))
check("missing file: outputs", outputs_untouched(run$result, 1))
check("missing file: empty results file", file.size(results) == 0)

# A design without information on the second parameter.
run <- call_in_child(four, results, 4, 2, 1, c(1, 1), 1)
check("singular: status", run$result$errcode == -10L)
singular <- strrep("Singular matrix in routine ludcmp \n", 102)
check("singular: messages",
      run$stderr == paste0(singular, "Unable to find a new protocol to add \n",
                           "Could not find a new protocol to add\n"))
check("singular: outputs", outputs_untouched(run$result, 1))

# Four directions share the optimum; p = 2 allows three protocols.
run <- call_in_child(four, results, 4, 2, 1, c(3, 1, 2, 3), rep(1 / 3, 3))
check("too many: status", run$result$errcode == -1L)
check("too many: messages",
      run$stderr == paste0("The number of elementary protocols has reachedthe limit.\n",
                           "Please program the index limitation step...\n",
                           "Number of protocols in population protocol too large\n"))

# Arguments out of their bounds: nothing is read or written.
unlink(results)
bad <- list(
  list(ncand = 0, p = 2, protinit = 0,
       message = "dims[0] (number of candidates) is 0; it must be at least 1.\n"),
  list(ncand = 4, p = -2, protinit = 0,
       message = "dims[1] (number of parameters) is -2; it must be from 0 to 46340.\n"),
  list(ncand = 4, p = 2, protinit = c(4, 1, 2, 3, 4),
       message = "protinit[0] (number of initial protocols) is 4; it must be from 0 to 3.\n"),
  list(ncand = 4, p = 2, protinit = c(2, 1, 9),
       message = "protinit[2] (initial candidate number) is 9; it must be from 1 to 4.\n"))
for (case in bad) {
  k <- max(case$protinit[1], 0)
  freqs <- rep(1 / max(k, 1), min(k, 3))
  run <- call_in_child(four, results, case$ncand, case$p, 1, case$protinit, freqs)
  check(case$message, run$result$errcode == -300L)
  check(case$message, run$stderr == paste0("Invalid argument: ", case$message))
  check(case$message, outputs_untouched(run$result, freqs))
  check(case$message, !file.exists(results))
}
cat("failures: ok\n")
