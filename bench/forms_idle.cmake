# zorsetup's forms at rest on the Qt backend: the method editor, the tray dialog, the
# configuration dialog and the folder-browse dialog, each shown for 10 s untouched.
if(ZOR_HAVE_QT AND TARGET zor_plugin)
  zor_bench(bench_forms_idle
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_forms_idle.cpp ${ZORSETUP_HOOK_BODIES}
    LIBS zor_plugin zor_platform_forms_qt)
  if(TARGET bench_forms_idle)
    target_compile_definitions(bench_forms_idle PRIVATE ZOR_EXAMPLES_DIR="${PROJECT_SOURCE_DIR}/examples")
  endif()
endif()
