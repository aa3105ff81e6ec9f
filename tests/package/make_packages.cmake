# Makes the Debian packages of a build tree afresh in OUT, as `cpack` does for the tree, for
# the install tests to take apart.
#   cmake -DCPACK=... -DCONFIG=<tree>/CPackConfig.cmake -DOUT=... -P make_packages.cmake
file(REMOVE_RECURSE "${OUT}")
execute_process(COMMAND "${CPACK}" --config "${CONFIG}" -B "${OUT}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
