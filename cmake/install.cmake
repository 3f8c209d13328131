# What "cmake --install <build> --prefix <prefix>" puts where. After it, "<prefix>/bin/Zorrun
# -RegServer" registers the installed program with the settings store and the session bus.
include(GNUInstallDirs)

# The programs: the driver, its run client, the settings editor, the plug-in's host (which
# registers the plug-in and uses it) and the instrument simulator (for trying the driver without
# an instrument).
foreach(program Zorrun zorctl zorreg zorhost zorsim)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The host's plug-in, loaded by the data system from the path its registration names.
if(TARGET zorsetup)
  install(TARGETS zorsetup LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zor)
endif()

install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DATADIR}/zor/examples
        PATTERN ".git*" EXCLUDE)
file(GLOB zor_man1 ${PROJECT_SOURCE_DIR}/man/*.1)
file(GLOB zor_man5 ${PROJECT_SOURCE_DIR}/man/*.5)
install(FILES ${zor_man1} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${zor_man5} DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)

# "cmake --build <build> --target uninstall" removes what the last install put in place (its
# install_manifest.txt), and the folders that leaves empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
          -P ${PROJECT_SOURCE_DIR}/cmake/uninstall.cmake
  COMMENT "Removing the files of the last install")

# The install into a scratch prefix, registration from there, and a call through the bus.
if(ZOR_BUILD_TESTS AND TARGET Zorrun AND TARGET zorctl AND TARGET zorreg)
  add_test(NAME install_into_a_prefix_registers_the_installed_zorrun
           COMMAND ${PROJECT_SOURCE_DIR}/scripts/check-install ${CMAKE_BINARY_DIR})
  set_tests_properties(install_into_a_prefix_registers_the_installed_zorrun PROPERTIES LABELS e2e TIMEOUT 300)
endif()
