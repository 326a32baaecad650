# The limits that R's checks share with the library, read from the library
# (fedorov.h) rather than copied: the largest p, the tolerance of the
# frequencies' sum, the exchange's iteration cap and the relative tolerance of
# the matrix checks.
library_limits <- function() .Call(fedorov_r_limits)

# A status's name in the library's header, "status <n>" for none.
status_name <- function(status) .Call(fedorov_r_status_name, as.integer(status))
