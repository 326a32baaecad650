# Models and their candidates: fedorov_model() describes a model (the
# library's built-in pharmacometric models, or an R function of the
# parameters and the times), fedorov_candidates() makes the candidates of a
# design space with their Fisher matrices, which fedorov_design() takes.

model_inputs <- c("first-order" = 3L, "bolus" = 1L, "infusion" = 2L)
model_effects <- c("none" = 0L, "linear" = 1L, "emax" = 2L, "sigmoid-emax" = 3L, "imax" = 4L,
                   "sigmoid-imax" = 5L)
model_iiv <- c("exponential" = 1L, "proportional" = 2L, "additive" = 3L)
model_errors <- c("additive" = 1L, "proportional" = 2L, "combined" = 3L, "combined-sd" = 4L,
                  "exponential" = 5L)

check_name_vector <- function(x, what) {
  if (!is.numeric(x) || is.null(names(x)) || any(!nzchar(names(x))) || anyDuplicated(names(x)))
    stop("'", what, "' must be a numeric vector with a distinct name for every value", call. = FALSE)
  if (any(!is.finite(x))) stop("'", what, "' must hold finite values", call. = FALSE)
  x
}

# list(name = value or list(variance, form, fixed)) -> the random effects.
# what: the argument's name in the messages.
random_effects <- function(variability, what = "variability") {
  if (is.null(variability) || length(variability) == 0L)
    return(list(name = character(), form = integer(), variance = double(), estimated = logical()))
  if (is.numeric(variability)) variability <- as.list(variability)
  if (!is.list(variability) || is.null(names(variability)) || any(!nzchar(names(variability))))
    stop("'", what, "' must be a named list (or vector) of variances", call. = FALSE)
  rows <- lapply(names(variability), function(name) {
    v <- variability[[name]]
    if (is.numeric(v) && length(v) == 1L) v <- list(variance = v)
    if (!is.list(v) || !is.numeric(v$variance) || length(v$variance) != 1L)
      stop("'", what, "$", name, "' must be a variance, or a list with 'variance' (and 'form', 'fixed')",
           call. = FALSE)
    form <- if (is.null(v$form)) "exponential" else {
      at <- if (is.character(v$form) && length(v$form) == 1L) pmatch(v$form, names(model_iiv)) else NA
      if (is.na(at))
        stop("'", what, "$", name, "$form' must be one of \"exponential\", \"proportional\", \"additive\"; got ",
             format_value(v$form), call. = FALSE)
      names(model_iiv)[at]
    }
    list(name = name, form = model_iiv[[form]], variance = as.double(v$variance),
         estimated = !isTRUE(v$fixed))
  })
  list(name = vapply(rows, `[[`, "", "name"), form = vapply(rows, `[[`, 0L, "form"),
       variance = vapply(rows, `[[`, 0, "variance"), estimated = vapply(rows, `[[`, NA, "estimated"))
}

covariances <- function(covariance) {
  if (is.null(covariance))
    return(list(first = character(), second = character(), value = double(), estimated = logical()))
  if (!is.list(covariance)) stop("'covariance' must be a list of list(parameters, value, fixed)", call. = FALSE)
  if (!is.null(covariance$parameters)) covariance <- list(covariance)
  rows <- lapply(covariance, function(c) {
    if (!is.character(c$parameters) || length(c$parameters) != 2L || !is.numeric(c$value))
      stop("each covariance needs 'parameters' (two names) and 'value'", call. = FALSE)
    list(first = c$parameters[1L], second = c$parameters[2L], value = as.double(c$value),
         estimated = !isTRUE(c$fixed))
  })
  list(first = vapply(rows, `[[`, "", "first"), second = vapply(rows, `[[`, "", "second"),
       value = vapply(rows, `[[`, 0, "value"), estimated = vapply(rows, `[[`, NA, "estimated"))
}

# One response's error: list(form, additive, proportional, fixed).
one_error <- function(e, what) {
  if (!is.list(e) || is.null(e$form)) stop("'", what, "' must be a list with 'form'", call. = FALSE)
  form <- match.arg(e$form, names(model_errors))
  value <- function(x) if (is.null(x)) 0 else as.double(x)
  list(form = model_errors[[form]], a = value(e$additive), a_estimated = !("additive" %in% e$fixed),
       b = value(e$proportional), b_estimated = !("proportional" %in% e$fixed), name = form)
}

errors_of <- function(error, nresponses) {
  if (nresponses == 1L && !is.null(error$form)) error <- list(C = error)
  needed <- c("C", "E")[seq_len(nresponses)]
  if (!is.list(error) || !all(needed %in% names(error)))
    stop("'error' must give the residual error of ", paste(needed, collapse = " and "),
         if (nresponses == 2L) ": list(C = list(form, ...), E = list(form, ...))" else "", call. = FALSE)
  rows <- lapply(needed, function(r) one_error(error[[r]], paste0("error$", r)))
  list(form = vapply(rows, `[[`, 0L, "form"), a = vapply(rows, `[[`, 0, "a"),
       a_estimated = vapply(rows, `[[`, NA, "a_estimated"), b = vapply(rows, `[[`, 0, "b"),
       b_estimated = vapply(rows, `[[`, NA, "b_estimated"), names = vapply(rows, `[[`, "", "name"))
}

# One arm: its doses (a data frame or list with time, amount, duration).
one_arm <- function(arm, number) {
  doses <- if (is.data.frame(arm) || !is.null(arm$time)) arm else arm$doses
  if (is.null(doses$time) || is.null(doses$amount))
    stop("arm ", number, ": its doses need 'time' and 'amount'", call. = FALSE)
  n <- length(doses$time)
  duration <- if (is.null(doses$duration)) rep(0, n) else as.double(doses$duration)
  list(name = if (is.null(arm$name)) paste("arm", number) else as.character(arm$name)[1L],
       time = as.double(doses$time), amount = as.double(doses$amount),
       duration = rep_len(duration, n), interval = if (is.null(arm$interval)) 0 else as.double(arm$interval))
}

fedorov_model <- function(parameters, error, doses = NULL, arms = NULL, compartments = 1L,
                          input = c("first-order", "bolus", "infusion"), elimination = c("CL", "KE"),
                          lag = FALSE, bioavailability = FALSE,
                          effect = c("none", "linear", "emax", "sigmoid-emax", "imax", "sigmoid-imax"),
                          fixed = character(), variability = NULL, covariance = NULL,
                          sigma = c("variance", "sd"), prediction = NULL, time_unit = NULL, units = NULL) {
  parameters <- check_name_vector(parameters, "parameters")
  if (!is.character(fixed) || !all(fixed %in% names(parameters)))
    stop("'fixed' must name parameters of 'parameters'", call. = FALSE)
  sigma <- match.arg(sigma)
  model <- list(values = parameters, fixed = fixed, time_unit = time_unit, units = units, sigma = sigma,
                random = random_effects(variability), covariance = covariances(covariance))
  if (!is.null(prediction)) {
    if (!is.function(prediction)) stop("'prediction' must be a function(parameters, times)", call. = FALSE)
    model$prediction <- prediction
    model$errors <- errors_of(error, 1L)
    model$user <- TRUE
    class(model) <- "fedorov_model"
    return(model)
  }
  input <- match.arg(input)
  effect <- match.arg(effect)
  elimination <- match.arg(elimination)
  compartments <- check_count(compartments, "compartments", upper = 3)
  if (is.null(arms)) {
    if (is.null(doses)) stop("give the 'doses' (or several 'arms')", call. = FALSE)
    arms <- list(list(name = "arm 1", doses = doses))
  }
  model$arms <- lapply(seq_along(arms), function(i) one_arm(arms[[i]], i))
  model$structure <- c(compartments, model_inputs[[input]], if (elimination == "KE") 1L else 0L,
                       as.integer(isTRUE(lag)), as.integer(isTRUE(bioavailability)), model_effects[[effect]])
  model$input <- input
  model$effect <- effect
  model$errors <- errors_of(error, if (effect == "none") 1L else 2L)
  model$user <- FALSE
  class(model) <- "fedorov_model"
  # The library checks the whole model now, with its messages.
  prediction_of(model, 1L, 1L, NULL, numeric())
  model
}

# What the native routines take.
native_spec <- function(model) {
  list(structure = as.integer(model$structure), sigma_scale = if (model$sigma == "sd") 1L else 0L,
       parameters = list(name = names(model$values), value = as.double(model$values),
                         estimated = !(names(model$values) %in% model$fixed)),
       random = model$random, covariance = model$covariance,
       errors = model$errors[c("form", "a", "a_estimated", "b", "b_estimated")], arms = model$arms)
}

model_failure <- function(run) {
  stop(sub("\n+$", "", run$message), call. = FALSE)
}

prediction_of <- function(model, arm, response, individual, times) {
  out <- .Call(fedorov_r_model_predict, native_spec(model), as.integer(arm), as.integer(response),
               individual, as.double(times))
  if (is.list(out)) model_failure(out)
  out
}

print.fedorov_model <- function(x, ...) {
  if (isTRUE(x$user)) {
    cat("A model given as an R function of the parameters and the times\n")
  } else {
    cat(x$structure[1L], if (x$structure[1L] == 1L) "compartment," else "compartments,",
        c("IV bolus", "zero-order infusion", "first-order absorption")[x$structure[2L]],
        if (x$effect != "none") paste0("; effect: ", x$effect), "\n")
    cat(length(x$arms), if (length(x$arms) == 1L) "dose arm\n" else "dose arms\n")
  }
  cat("Parameters:", paste0(names(x$values), " = ", format(x$values), ifelse(names(x$values) %in% x$fixed,
                                                                              " (fixed)", ""), collapse = ", "),
      "\n")
  cat("Residual error:", paste(x$errors$names, collapse = ", "), "; sigmas as",
      if (x$sigma == "sd") "standard deviations\n" else "variances\n")
  invisible(x)
}

# One sampling group from fedorov_candidates()' arguments.
sampling_group <- function(times, samples, responses, replicates, min_spacing, required, nresponses) {
  if (!is.numeric(times) || length(times) < 1L || any(!is.finite(times)))
    stop("'times' must be a numeric vector of finite sampling times", call. = FALSE)
  if (!is.numeric(samples) || !(length(samples) %in% 1:2) || any(samples != round(samples)))
    stop("'samples' must be a number of samples, or c(fewest, most)", call. = FALSE)
  samples <- as.integer(rep_len(samples, 2L))
  if (is.null(responses)) responses <- c("C", "E")[seq_len(nresponses)]
  if (is.character(responses)) responses <- match(responses, c("C", "E"))
  if (any(is.na(responses))) stop("'responses' must name \"C\" or \"E\"", call. = FALSE)
  list(responses = as.integer(responses), times = as.double(times), samples = samples,
       replicates = isTRUE(replicates), min_spacing = as.double(min_spacing),
       required = if (is.null(required)) double() else as.double(required))
}

fedorov_candidates <- function(model, times, samples, responses = NULL, replicates = FALSE,
                               min_spacing = 0, required = NULL, groups = NULL,
                               fim = c("reduced", "full"), threads = getOption("fedorov.threads", 2L),
                               step = 1e-4) {
  if (!inherits(model, "fedorov_model")) stop("'model' must come from fedorov_model()", call. = FALSE)
  fim <- match.arg(fim)
  threads <- check_count(threads, "threads", lower = 0)
  nresponses <- if (isTRUE(model$user) || model$effect == "none") 1L else 2L
  if (is.null(groups)) {
    groups <- list(sampling_group(times, samples, responses, replicates, min_spacing, required, nresponses))
  } else {
    if (!missing(times) || !missing(samples))
      stop("give either 'times' and 'samples' or 'groups', not both", call. = FALSE)
    groups <- lapply(groups, function(g)
      sampling_group(g$times, g$samples, g$responses, isTRUE(g$replicates),
                     if (is.null(g$min_spacing)) 0 else g$min_spacing, g$required, nresponses))
  }
  if (isTRUE(model$user)) return(user_candidates(model, groups, fim, step))
  run <- .Call(fedorov_r_model_candidates, native_spec(model), groups,
               if (fim == "full") 1L else 0L, threads)
  if (!identical(run$status, 0L)) model_failure(run)
  response_names <- c("C", "E")
  labels <- vapply(seq_along(run$times), function(k) {
    t <- run$times[[k]]
    r <- run$responses[[k]]
    text <- if (nresponses == 1L) format_times(list(t)) else
      paste(vapply(unique(r), function(x) paste0(response_names[x], ": ", format_times(list(t[r == x]))), ""),
            collapse = "; ")
    if (length(model$arms) > 1L) paste0("[", model$arms[[run$arm[k]]]$name, "] ", text) else text
  }, "")
  dimnames(run$fisher) <- list(run$names, run$names, NULL)
  structure(class = "fedorov_candidates",
            list(fisher = run$fisher, times = run$times, responses = run$responses, arm = run$arm,
                 labels = labels,
                 parameters = frame(list(name = run$names, value = run$values,
                                         kind = c("fixed effect", "omega", "covariance", "sigma")[run$kinds])),
                 model = model, fim = fim, time_unit = model$time_unit, groups = groups))
}

print.fedorov_candidates <- function(x, ...) {
  cat(dim(x$fisher)[3L], " candidates, p = ", dim(x$fisher)[1L], " (", x$fim, " FO matrices); parameters: ",
      paste(x$parameters$name, collapse = ", "), "\n", sep = "")
  invisible(x)
}

fedorov_predict <- function(model, times, arm = 1L, response = c("C", "E"), parameters = NULL) {
  if (!inherits(model, "fedorov_model")) stop("'model' must come from fedorov_model()", call. = FALSE)
  if (!is.numeric(times) || any(!is.finite(times))) stop("'times' must be finite numbers", call. = FALSE)
  response <- match.arg(response)
  values <- model$values
  if (!is.null(parameters)) {
    parameters <- check_name_vector(parameters, "parameters")
    unknown <- setdiff(names(parameters), names(values))
    if (length(unknown) > 0L)
      stop("'parameters' names ", paste(unknown, collapse = ", "), ", which the model does not have", call. = FALSE)
    values[names(parameters)] <- parameters
  }
  if (isTRUE(model$user)) {
    if (response != "C") stop("a model given as an R function has one response", call. = FALSE)
    return(as.double(model$prediction(values, times)))
  }
  arm <- check_count(arm, "arm", upper = length(model$arms))
  # The library takes the values by name, as the model's.
  model$values <- values
  prediction_of(model, arm, if (response == "C") 1L else 2L, NULL, times)
}
