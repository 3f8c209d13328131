# The build a lab installs is hardened as distributions harden their own packages: stack
# protector and stack-clash protection, fortified library calls, position-independent programs,
# and full RELRO (relocations read-only, every symbol bound at start-up).
# scripts/check-hardening reads the installed files and fails when one lacks any of it.
if(NOT ZOR_HARDENED)
  return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

add_compile_options(-fstack-protector-strong -fstack-clash-protection)
# The fortified calls need the optimiser (the C library warns, and warnings are errors, when it is
# off): the Debug builds of the sanitizer presets go without them. A compiler that defines
# _FORTIFY_SOURCE itself is overridden, so that every build gets the same level.
add_compile_options("$<$<NOT:$<CONFIG:Debug>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
add_link_options(-Wl,-z,relro -Wl,-z,now)
