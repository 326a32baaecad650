# Shared by the R tests: loads the library and calls the entry point as a
# package would, through .C with plain R vectors.
# Arguments of every test script: the library's path, then the data directory.
args <- commandArgs(trailingOnly = TRUE)
library_path <- args[1]
data_dir <- args[2]
dyn.load(library_path)

script_dir <- function() {
  file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
  dirname(normalizePath(sub("^--file=", "", file_arg[1])))
}

sentinel <- -7

# One optimisation. Every output vector starts filled with the sentinel, so
# a test sees which ones were written.
fedorov_call <- function(candidates, results, ncand, p, N, protinit, freqs,
                         max_ntps = 1L) {
  t <- max((p * (p + 1)) %/% 2, 1)
  .C("FedorovInit_R",
     files = c(candidates, results),
     dims = as.integer(c(ncand, p, N)),
     nprot = as.integer(sentinel),
     numprot = rep(as.integer(sentinel), t),
     propsubj = rep(sentinel, t),
     ntpsprot = rep(as.integer(sentinel), t),
     tpsprot = rep(sentinel, t * max_ntps),
     fisherpop = rep(sentinel, t),
     errcode = as.integer(sentinel),
     protinit = as.integer(protinit),
     freqprot = as.double(c(freqs, rep(sentinel, t - length(freqs)))))
}

# True when the call wrote nothing but errcode.
outputs_untouched <- function(res, freqs) {
  t <- length(res$numprot)
  all(res$nprot == sentinel, res$numprot == sentinel, res$propsubj == sentinel,
      res$ntpsprot == sentinel, res$tpsprot == sentinel,
      res$fisherpop == sentinel,
      res$freqprot == c(freqs, rep(sentinel, t - length(freqs))))
}

# Messages written by the C library on fd 2 cannot be captured inside this
# process, so the call runs in a child Rscript whose stderr goes to a file.
# Returns the call's result and the bytes written on stderr.
call_in_child <- function(...) {
  call_args <- list(...)
  input <- tempfile(fileext = ".rds")
  output <- tempfile(fileext = ".rds")
  errors <- tempfile(fileext = ".txt")
  saveRDS(call_args, input)
  rscript <- file.path(R.home("bin"), "Rscript")
  status <- system2(rscript,
                    c("--vanilla", shQuote(file.path(script_dir(), "child_call.R")),
                      shQuote(library_path), shQuote(data_dir), shQuote(input),
                      shQuote(output)),
                    stdout = FALSE, stderr = errors)
  stopifnot(status == 0)
  bytes <- readBin(errors, "raw", n = max(file.size(errors), 1))
  list(result = readRDS(output), stderr = rawToChar(bytes[seq_len(file.size(errors))]))
}

check <- function(what, condition) {
  if (!isTRUE(condition)) stop("failed: ", what, call. = FALSE)
}
