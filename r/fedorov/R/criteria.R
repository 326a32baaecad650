# The criterion of fedorov_design(): checked here, with messages that name
# the argument, and handed to the library as one list.

criterion_kinds <- c(D = 0L, ED = 1L, Ds = 2L, A = 3L)

# Returns list(kind, name, interest, weights, scenarios, scenario_weights),
# the fields of the other criteria NULL. names: the parameters' names (or
# NULL); scenario_route "array" (p x p x ncand arrays) or "file" (paths).
check_criterion <- function(criterion, interest, weights, scenarios, scenario_weights, p, ncand, names,
                            scenario_route = "array") {
  choices <- paste0("\"", names(criterion_kinds), "\"", collapse = ", ")
  if (!is.character(criterion) || length(criterion) != 1L || is.na(criterion))
    stop_argument("'criterion' must be one of ", choices, "; got ", format_value(criterion))
  at <- match(tolower(criterion), tolower(names(criterion_kinds)))
  if (is.na(at)) stop_argument("'criterion' must be one of ", choices, "; got \"", criterion, "\"")
  name <- names(criterion_kinds)[at]
  only_for <- function(x, argument, kind)
    if (!is.null(x) && name != kind)
      stop_argument("'", argument, "' is for criterion = \"", kind, "\"; the criterion is \"", name, "\"")
  only_for(interest, "interest", "Ds")
  only_for(weights, "weights", "A")
  only_for(scenarios, "scenarios", "ED")
  only_for(scenario_weights, "scenario_weights", "ED")
  spec <- list(kind = criterion_kinds[[at]], name = name, interest = NULL, weights = NULL, scenarios = NULL,
               scenario_weights = NULL)
  if (name == "Ds") spec$interest <- check_interest(interest, p, names)
  if (name == "A" && !is.null(weights)) spec$weights <- check_weights(weights, p)
  if (name == "ED") {
    spec$scenarios <- check_scenarios(scenarios, p, ncand, scenario_route)
    spec$scenario_weights <- check_scenario_weights(scenario_weights, length(spec$scenarios))
  }
  spec
}

check_interest <- function(interest, p, names) {
  if (is.null(interest) || length(interest) == 0L)
    stop_argument("criterion = \"Ds\" needs 'interest': the parameters of interest, names or numbers from 1 to ",
                  p)
  if (is.character(interest)) {
    at <- match(interest, names)
    if (anyNA(at))
      stop_argument("'interest' names \"", interest[is.na(at)][1L], "\", which is not a parameter's name",
                    if (is.null(names)) " (the matrices have no row names; give numbers)"
                    else paste0(" (", paste(names, collapse = ", "), ")"))
    interest <- at
  }
  if (!is_whole(interest) || any(interest < 1 | interest > p))
    stop_argument("'interest' must hold parameter numbers from 1 to ", p, " (or names); got ",
                  format_value(interest))
  if (anyDuplicated(interest))
    stop_argument("'interest' names parameter ", interest[anyDuplicated(interest)], " twice")
  as.integer(interest)
}

# W as the library's packed lower triangle: from p non-negative weights (its
# diagonal) or a symmetric p x p matrix.
check_weights <- function(weights, p) {
  if (is.matrix(weights)) {
    if (!is.numeric(weights) || nrow(weights) != p || ncol(weights) != p || !all(is.finite(weights)))
      stop_argument("'weights' as a matrix must be a finite numeric ", p, " x ", p, " matrix")
    if (max(abs(weights - t(weights))) > 1e-12 * max(1, abs(weights)))
      stop_argument("'weights' must be a symmetric matrix")
    w <- weights
  } else {
    if (!is.numeric(weights) || length(weights) != p || !all(is.finite(weights)) || any(weights < 0))
      stop_argument("'weights' must hold ", p, " finite non-negative weights (the diagonal of W) or be a ",
                    p, " x ", p, " matrix; got ", format_value(weights))
    w <- diag(as.double(weights), p)
  }
  if (all(w == 0)) stop_argument("'weights' is 0: at least one parameter needs a positive weight")
  as.double(t(w)[upper.tri(w, diag = TRUE)])
}

check_scenarios <- function(scenarios, p, ncand, route) {
  if (route == "file") {
    if (!is.character(scenarios) || length(scenarios) < 1L || anyNA(scenarios) || !all(nzchar(scenarios)))
      stop_argument("criterion = \"ED\" needs 'scenarios': one candidate file per scenario")
    return(path.expand(scenarios))
  }
  if (!is.list(scenarios) || length(scenarios) < 1L)
    stop_argument("criterion = \"ED\" needs 'scenarios': a list of one p x p x ncand array (or list of ",
                  "matrices) per scenario, the candidates of 'fisher' in the same order")
  lapply(seq_along(scenarios), function(s) {
    a <- tryCatch(as_fisher_array(scenarios[[s]]), fedorov_argument_error = function(e)
      stop_argument("'scenarios' element ", s, ": ", sub("^'fisher' ", "", conditionMessage(e))))
    if (!identical(dim(a), c(p, p, ncand)))
      stop_argument("'scenarios' element ", s, " is ", paste(dim(a), collapse = " x "), "; the candidates are ",
                    p, " x ", p, " x ", ncand, " like 'fisher'")
    a
  })
}

check_scenario_weights <- function(weights, count) {
  if (is.null(weights)) return(rep(1 / count, count))
  if (!is.numeric(weights) || length(weights) != count || !all(is.finite(weights)))
    stop_argument("'scenario_weights' must hold ", count, " finite weights, one per scenario")
  if (any(weights <= 0)) stop_argument("'scenario_weights' must be positive")
  within <- library_limits()$frequency_tolerance
  if (abs(sum(weights) - 1) > within)
    stop_argument("'scenario_weights' must sum to 1 (within ", format(within), "); they sum to ",
                  format(sum(weights), digits = 10))
  as.double(weights)
}
