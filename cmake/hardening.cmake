# Hardening, as Debian builds its packages (dpkg-buildflags with hardening=+all): the
# program parses datagrams from anyone on the network. Stack protector, stack clash and
# control-flow protection, fortified libc calls (which need an optimised build), read-only
# relocations bound at start-up, and format strings checked.
option(TESSARINE_HARDEN "Build with Debian's hardening flags" ON)
if(TESSARINE_HARDEN)
  include(CheckCXXCompilerFlag)
  add_compile_options(-fstack-protector-strong -fstack-clash-protection
                      -Wformat -Werror=format-security)
  check_cxx_compiler_flag(-fcf-protection TESSARINE_HAS_CF_PROTECTION)
  if(TESSARINE_HAS_CF_PROTECTION)
    add_compile_options(-fcf-protection)
  endif()
  add_compile_options(
    "$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
  add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()

# tessarine_install_binary(TARGET DESTINATION): installs an executable or module; a stripped
# installation (the packages') leaves out the compilers' .comment section, which no
# program reads.
function(tessarine_install_binary target destination)
  install(TARGETS ${target} RUNTIME DESTINATION ${destination} LIBRARY DESTINATION ${destination})
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
    execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
      \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${destination}/$<TARGET_FILE_NAME:${target}>\"
      COMMAND_ERROR_IS_FATAL ANY)
  endif()")
endfunction()
