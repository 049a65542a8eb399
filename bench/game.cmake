ww_bench(ww_bench_game SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_bench.cpp LIBS ww_game ww_autopilot)
