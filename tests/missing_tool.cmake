# A test whose tool was not found fails, saying which and how to get it.
# -DTOOL= -DHOW=
message(FATAL_ERROR "${TOOL} not found: ${HOW}")
