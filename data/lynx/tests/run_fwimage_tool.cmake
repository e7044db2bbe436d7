# tq_lynx_fwimage as a user runs it, on descriptions that are no file, too
# large or too large an image, and with the image named as the description:
# each run ends at once with status 1 and the reason, writes no image and
# keeps the description. The largest image the LYNX driver loads is written.
#   cmake -DFWIMAGE=<program> -DDESCRIPTION=<firmware.txt> -P run_fwimage_tool.cmake
# (in a scratch folder of its own)

# Runs the program on `description` and `image` and fails unless it ends with
# `status` and its standard error matches `message`. A run that waits (on a
# FIFO without a writer) or reads on and on (/dev/zero) is ended long before
# the test's own timeout, and fails.
function(expect_run status message description image)
  execute_process(COMMAND "${FWIMAGE}" "${description}" "${image}" RESULT_VARIABLE result ERROR_VARIABLE err
    TIMEOUT 60)
  if(NOT result STREQUAL "${status}")
    message(FATAL_ERROR "tq_lynx_fwimage ${description} ${image}: exit ${result}, expected ${status}\n${err}")
  endif()
  if(NOT err MATCHES "${message}")
    message(FATAL_ERROR "tq_lynx_fwimage ${description} ${image}: standard error\n${err}\ndoes not match\n${message}")
  endif()
endfunction()

file(COPY_FILE "${DESCRIPTION}" firmware.txt)
file(SHA256 firmware.txt kept)
file(CREATE_LINK firmware.txt link.txt SYMBOLIC)
file(MAKE_DIRECTORY folder)
execute_process(COMMAND mkfifo fifo RESULT_VARIABLE made)
# Sparse: it takes no room on the disk.
execute_process(COMMAND truncate -s 2G sparse.txt RESULT_VARIABLE truncated)
if(NOT made EQUAL 0 OR NOT truncated EQUAL 0)
  message(FATAL_ERROR "the FIFO or the sparse file could not be made")
endif()

# The largest image: 24 bytes of header, record head, end record and
# checksum, 262138 words of data. One word more is refused, in one record
# or spread over two.
file(WRITE largest.txt "header 1\nrecord 0x100 ramp 262138 0\nentry 0\n")
file(WRITE ramp_past.txt "header 1\nrecord 0x100 ramp 262139 0\nentry 0\n")
file(WRITE records_past.txt "header 1\nrecord 0x100 ramp 200000 0\n# the second\nrecord 0x200 ramp 62137 0\nentry 0\n")
file(WRITE huge_ramp.txt "header 1\nrecord 0x100 ramp 4294967295 0\nentry 0\n")

set(larger "the image would be larger than 1048576 bytes, the most the LYNX driver loads\n$")
set(no_file "^tq_lynx_fwimage: cannot read [^\n]+ \\(not a readable regular file\\)\n$")
set(cases
  "folder|${no_file}"
  "fifo|${no_file}"
  "/dev/zero|${no_file}"
  "sparse.txt|^tq_lynx_fwimage: cannot read sparse.txt \\(larger than 8 MiB\\)\n$"
  "huge_ramp.txt|^huge_ramp.txt:line 2: ${larger}"
  "ramp_past.txt|^ramp_past.txt:line 2: ${larger}"
  "records_past.txt|^records_past.txt:line 4: ${larger}")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 description)
  list(GET case 1 message)
  expect_run(1 "${message}" "${description}" out.img)
  if(EXISTS out.img)
    message(FATAL_ERROR "an image was written from ${description}")
  endif()
endforeach()

# The image named as the description, by its name, by another one or through
# a link either way.
foreach(names "firmware.txt;firmware.txt" "firmware.txt;./firmware.txt" "firmware.txt;link.txt" "link.txt;firmware.txt")
  list(GET names 0 description)
  list(GET names 1 image)
  expect_run(1 "^tq_lynx_fwimage: cannot write ${image} \\(it is the description ${description}\\)\n$"
    "${description}" "${image}")
  file(SHA256 firmware.txt now)
  if(NOT now STREQUAL kept)
    message(FATAL_ERROR "tq_lynx_fwimage ${description} ${image} changed the description")
  endif()
endforeach()

expect_run(0 "^$" largest.txt largest.img)
file(SIZE largest.img size)
if(NOT size EQUAL 1048576)
  message(FATAL_ERROR "the largest image has ${size} bytes, not 1048576")
endif()
