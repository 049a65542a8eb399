ww_bench(ww_bench_prefs SOURCES ${CMAKE_CURRENT_LIST_DIR}/prefs_bench.cpp LIBS ww_prefs)
