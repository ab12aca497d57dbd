# Debian's hardening flags for the optimised builds (Release, RelWithDebInfo, and so the
# package, which cpack makes from such a build): fortified libc calls, stack protector,
# read-only relocations bound at start, and position-independent executables.
# The sanitized build goes without them: _FORTIFY_SOURCE's checked functions hide the calls
# AddressSanitizer intercepts, and the sanitizers bring their own checks.
option(VESSORA_HARDENING "Build Release and RelWithDebInfo with Debian's hardening flags" ON)

if(VESSORA_HARDENING AND NOT VESSORA_SANITIZE)
  set(optimised "$<CONFIG:Release,RelWithDebInfo>")
  # -U first: some compilers define _FORTIFY_SOURCE themselves, and a second definition warns.
  add_compile_options("$<${optimised}:-U_FORTIFY_SOURCE>" "$<${optimised}:-D_FORTIFY_SOURCE=2>"
                      "$<${optimised}:-fstack-protector-strong>")
  add_link_options("$<${optimised}:LINKER:-z,relro,-z,now>")

  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  unset(optimised)
endif()
