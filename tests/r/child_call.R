# Runs one call of the entry point for call_in_child (common.R): the call's
# arguments come from an RDS file, its result goes to another.
args <- commandArgs(trailingOnly = TRUE)
file_arg <- grep("^--file=", commandArgs(trailingOnly = FALSE), value = TRUE)
source(file.path(dirname(normalizePath(sub("^--file=", "", file_arg[1]))), "common.R"))
call_args <- readRDS(args[3])
saveRDS(do.call(fedorov_call, call_args), args[4])
