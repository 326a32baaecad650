read_candidates <- function(path, p, ncand = NULL) {
  path <- check_path(path)
  p <- check_count(p, "p", upper = library_limits()$max_parameters)
  ncand <- if (is.null(ncand)) 0L else check_count(ncand, "ncand")
  on.exit(.Call(fedorov_r_messages_reset))
  run <- .Call(fedorov_r_read_candidates, path, ncand, p, 1L)
  if (run$status < 0L) stop(fedorov_error(run, sys.call()))
  ends <- cumsum(run$ntps)
  times <- lapply(seq_along(ends), function(i) run$times[(ends[i] - run$ntps[i]) + seq_len(run$ntps[i])])
  list(fisher = run$fisher, times = times)
}

write_candidates <- function(path, fisher, times) {
  path <- check_path(path)
  fisher <- as_fisher_array(fisher)
  p <- dim(fisher)[1L]
  ncand <- dim(fisher)[3L]
  schedule <- as_times(times, ncand)
  check_finite(fisher)
  # 17 significant digits: every double reads back to itself.
  number <- function(x) sprintf("%.17g", x)
  ends <- cumsum(schedule$ntps)
  lines <- character(ncand * (p + 1L))
  k <- 0L
  for (c in seq_len(ncand)) {
    tps <- schedule$times[(ends[c] - schedule$ntps[c]) + seq_len(schedule$ntps[c])]
    lines[k <- k + 1L] <- paste(c(c, schedule$ntps[c], number(tps)), collapse = " ")
    # Column i as the file's row i: the file's lower triangle is then the
    # upper triangle of R's matrix, the part that fedorov_design() keeps.
    columns <- matrix(number(fisher[, , c]), p, p)
    lines[k + seq_len(p)] <- apply(columns, 2L, paste, collapse = " ")
    k <- k + p
  }
  writeLines(lines, path)
  invisible(path)
}
