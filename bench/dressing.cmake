ww_bench(ww_bench_dressing SOURCES ${CMAKE_CURRENT_LIST_DIR}/dressing_bench.cpp LIBS ww_game)
