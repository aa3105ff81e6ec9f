# The build's version: what --version prints, what the window modules are stamped with and
# what the packages carry.
#   0.1.0                              a build of the release's tag (v0.1.0 or 0.1.0), or of
#                                      sources that are no git checkout of their own
#   0.1.0+git20261225.143205.b3d496d   a build of any other commit: its commit time (UTC) and
#                                      its hash, so that the packages of a later commit sort
#                                      above an earlier one's and upgrade them
#
# tessarine_build_version(VERSION SOURCE_DIR) sets, in the caller's scope:
#   TESSARINE_BUILD_VERSION   the version above
#   TESSARINE_BUILD_COMMIT    the commit's short hash; empty without one
#   TESSARINE_BUILD_TIME      the commit's time in seconds since 1970; empty without one
#   TESSARINE_BUILD_GIT_FILES the files of the checkout that change when HEAD moves, for the
#                             configuration to run again
#
# As a script it prints the version:  cmake -DVERSION=0.1.0 -DSOURCE_DIR=... -P version.cmake

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  cmake_minimum_required(VERSION 3.25)
endif()

function(tessarine_build_version version source_dir)
  set(result "${version}")
  set(commit "")
  set(time "")
  set(watched "")
  find_program(TESSARINE_GIT git)
  mark_as_advanced(TESSARINE_GIT)
  set(git "${TESSARINE_GIT}")
  if(git)
    execute_process(COMMAND "${git}" -C "${source_dir}" rev-parse --show-toplevel
                    OUTPUT_VARIABLE top RESULT_VARIABLE failed
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    # Only the checkout the sources are the top of: an unpacked archive inside some other
    # repository has no commit of its own.
    if(NOT failed)
      file(REAL_PATH "${top}" top)
      file(REAL_PATH "${source_dir}" source)
      if(NOT top STREQUAL source)
        set(failed 1)
      endif()
    endif()
    if(NOT failed)
      execute_process(COMMAND "${CMAKE_COMMAND}" -E env TZ=UTC
                              "${git}" -C "${source_dir}" log -1
                              "--format=%h %ct %cd" --abbrev=7 --date=format-local:%Y%m%d.%H%M%S
                      OUTPUT_VARIABLE head RESULT_VARIABLE failed
                      OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    endif()
    if(NOT failed AND head MATCHES "^([0-9a-f]+) ([0-9]+) ([0-9]+\\.[0-9]+)$")
      set(commit "${CMAKE_MATCH_1}")
      set(time "${CMAKE_MATCH_2}")
      set(stamp "${CMAKE_MATCH_3}")
      execute_process(COMMAND "${git}" -C "${source_dir}" tag --points-at HEAD
                      OUTPUT_VARIABLE tags OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      string(REPLACE "\n" ";" tags "${tags}")
      if(NOT "v${version}" IN_LIST tags AND NOT "${version}" IN_LIST tags)
        set(result "${version}+git${stamp}.${commit}")
      endif()
      # HEAD, its reflog (every commit, checkout and reset appends to it) and the branch.
      execute_process(COMMAND "${git}" -C "${source_dir}" symbolic-ref -q HEAD
                      OUTPUT_VARIABLE branch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
      foreach(name HEAD logs/HEAD ${branch} packed-refs)
        execute_process(COMMAND "${git}" -C "${source_dir}" rev-parse --path-format=absolute
                                --git-path "${name}"
                        OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
        if(path AND EXISTS "${path}")
          list(APPEND watched "${path}")
        endif()
      endforeach()
    endif()
  endif()
  set(TESSARINE_BUILD_VERSION "${result}" PARENT_SCOPE)
  set(TESSARINE_BUILD_COMMIT "${commit}" PARENT_SCOPE)
  set(TESSARINE_BUILD_TIME "${time}" PARENT_SCOPE)
  set(TESSARINE_BUILD_GIT_FILES "${watched}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  tessarine_build_version("${VERSION}" "${SOURCE_DIR}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${TESSARINE_BUILD_VERSION}")
endif()
