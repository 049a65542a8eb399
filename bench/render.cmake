ww_bench(ww_bench_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/render_bench.cpp LIBS ww_ui ww_render)
