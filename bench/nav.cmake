ww_bench(ww_bench_nav SOURCES ${CMAKE_CURRENT_LIST_DIR}/nav_bench.cpp LIBS ww_nav)
