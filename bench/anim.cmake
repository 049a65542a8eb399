ww_bench(ww_bench_anim SOURCES ${CMAKE_CURRENT_LIST_DIR}/anim_bench.cpp LIBS ww_anim)
