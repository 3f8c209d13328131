# The framed link's receive machine: replies of 1,000 to 65,535 bytes taken apart.
zor_bench(bench_link
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/bench_link.cpp ${PROJECT_SOURCE_DIR}/core/tests/support/recording_hooks.cpp
  LIBS zor_core)
