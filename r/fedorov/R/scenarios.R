# Scenarios for a robust (ED) design: fedorov_scenarios() draws the model's
# typical values from a prior with a seed (the model library's draw, the
# same as the fedorov program's --prior) and gives each scenario's Fisher
# matrices of the same candidates, the form fedorov_design(criterion = "ED",
# scenarios = ) takes.

# The prior as the library takes it: NULL for the model's own random effects,
# or list(name, form, covariance).
scenario_prior <- function(prior, model) {
  parameters <- names(model$values)
  if (is.null(prior)) {
    if (length(model$random$name) == 0L)
      stop_argument("the model has no random effects, whose Omega would be the prior: give 'prior' (a named ",
                    "list of variances as fedorov_model()'s 'variability', or a covariance matrix named by the ",
                    "parameters), or give the model 'variability'")
    return(NULL)
  }
  if (is.matrix(prior)) {
    names <- rownames(prior)
    if (!is.numeric(prior) || nrow(prior) != ncol(prior) || is.null(names) || !identical(names, colnames(prior)))
      stop_argument("'prior' as a matrix must be a square covariance matrix whose row and column names are ",
                    "the parameters'")
    if (!all(is.finite(prior))) stop_argument("'prior' must hold finite covariances")
    if (!isSymmetric(unname(prior), tol = 0)) stop_argument("'prior' must be a symmetric matrix")
    form <- rep(model_iiv[["exponential"]], nrow(prior))
    covariance <- unname(prior)
  } else {
    effects <- tryCatch(random_effects(prior, "prior"), error = function(e) stop_argument(conditionMessage(e)))
    bad <- which(!is.finite(effects$variance) | effects$variance <= 0)
    if (length(bad) > 0L)
      stop_argument("'prior$", effects$name[bad[1L]], "' = ", format(effects$variance[bad[1L]]),
                    ": a variance of the prior must be positive and finite")
    names <- effects$name
    form <- effects$form
    covariance <- diag(effects$variance, length(names))
  }
  if (length(names) == 0L) stop_argument("'prior' is empty: give at least one parameter's variance")
  at <- match(tolower(names), tolower(parameters))
  if (anyNA(at))
    stop_argument("'prior' names ", names[is.na(at)][1L], ", which is not a parameter of the model (its ",
                  "parameters: ", paste(parameters, collapse = ", "), ")")
  if (anyDuplicated(at)) stop_argument("'prior' names ", names[anyDuplicated(at)], " twice")
  if (inherits(tryCatch(chol(covariance), error = identity), "error"))
    stop_argument("'prior' is not positive definite: give each parameter a positive variance, and ",
                  "correlations below 1 in size")
  # Symmetric: R's column-major layout is the library's row-major one.
  list(name = names, form = as.integer(form), covariance = as.double(covariance))
}

fedorov_scenarios <- function(candidates, draws, seed = 1, prior = NULL,
                              threads = getOption("fedorov.threads", 2L)) {
  if (!inherits(candidates, "fedorov_candidates"))
    stop_argument("'candidates' must come from fedorov_candidates()")
  model <- candidates$model
  if (isTRUE(model$user))
    stop_argument("fedorov_scenarios() draws with the package's built-in models; for a model given as an R ",
                  "function, make each scenario's candidates with fedorov_candidates() on a model of its values")
  if (is.null(candidates$groups))
    stop_argument("'candidates' do not hold their sampling groups (an older version made them): make them ",
                  "again with fedorov_candidates()")
  draws <- check_count(draws, "draws")
  if (length(seed) != 1L || !is_whole(seed) || seed < 0 || seed > 2^53)
    stop_argument("'seed' must be one whole number from 0 to 2^53 (the draws' seed, as the fedorov program's ",
                  "--seed); got ", format_value(seed))
  threads <- check_count(threads, "threads", lower = 0)
  native <- scenario_prior(prior, model)
  run <- .Call(fedorov_r_model_scenarios, native_spec(model), candidates$groups,
               if (candidates$fim == "full") 1L else 0L, threads, native, draws, as.double(seed))
  if (!identical(run$status, 0L)) model_failure(run)
  values <- run$values
  colnames(values) <- run$value_names
  scenarios <- lapply(run$fisher, function(a) {
    dimnames(a) <- dimnames(candidates$fisher)
    a
  })
  structure(scenarios, class = "fedorov_scenarios", values = values, seed = seed,
            prior = if (is.null(native)) model$random$name else native$name)
}

print.fedorov_scenarios <- function(x, ...) {
  values <- attr(x, "values")
  cat(length(x), if (length(x) == 1L) " scenario" else " scenarios", " of ", dim(x[[1L]])[3L],
      " candidates (p = ", dim(x[[1L]])[1L], "), drawn with seed ", format(attr(x, "seed"), scientific = FALSE),
      "; each weighs 1/", length(x), " in fedorov_design(criterion = \"ED\")\n", sep = "")
  drawn <- colnames(values)[match(tolower(attr(x, "prior")), tolower(colnames(values)))]
  cat("Typical values drawn:\n")
  print(t(apply(values[, drawn, drop = FALSE], 2L, quantile, c(0, 0.5, 1))), digits = 4L)
  invisible(x)
}
