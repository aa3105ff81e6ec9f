# Writes the header OUTPUT defining TESSARINE_VERSION_TEXT, what --version prints: VERSION
# with the commit when SOURCE_DIR is a git checkout of its own ("0.1.0 (git abc1234)"),
# VERSION alone otherwise (a source archive, no git). Run at every build (cmake -P); the
# header is rewritten only when its text changes, so only what includes it is compiled again.
#   cmake -DSOURCE_DIR=... -DVERSION=... -DOUTPUT=... -P version_text.cmake
set(text "${VERSION}")
find_program(git_program git)
if(git_program)
  execute_process(COMMAND "${git_program}" -C "${SOURCE_DIR}" rev-parse --show-toplevel
                  OUTPUT_VARIABLE top RESULT_VARIABLE top_result
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(top_result EQUAL 0)
    file(REAL_PATH "${top}" top)
    file(REAL_PATH "${SOURCE_DIR}" source)
  endif()
  # Only the checkout the sources are the top of: an unpacked archive inside some other
  # repository has no commit of its own.
  if(top_result EQUAL 0 AND top STREQUAL source)
    execute_process(COMMAND "${git_program}" -C "${SOURCE_DIR}" rev-parse --short=7 HEAD
                    OUTPUT_VARIABLE commit RESULT_VARIABLE commit_result
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    if(commit_result EQUAL 0 AND commit MATCHES "^[0-9a-f]+$")
      set(text "${VERSION} (git ${commit})")
    endif()
  endif()
endif()

set(content "// Written by cmake/version_text.cmake at build time.\n#define TESSARINE_VERSION_TEXT \"${text}\"\n")
set(old "")
if(EXISTS "${OUTPUT}")
  file(READ "${OUTPUT}" old)
endif()
if(NOT old STREQUAL content)
  file(WRITE "${OUTPUT}" "${content}")
endif()
