library(testthat)
library(fedorov)

test_check("fedorov")
