# Runs the consumer's calculate_exposure, built against the installed
# headers of the exposure plug-in, on the consumer's own profiles: it exits 0
# only when the calculated register fields are the profiles' answer, and
# prints them. Included by consumer_programs.cmake.
run(${WORK_DIR}/consumer/calculate_exposure ${SOURCE_DIR}/consumer/sensor_profiles.tbl)
message(STATUS "${last_output}")
