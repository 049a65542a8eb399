ww_bench(ww_bench_durability SOURCES ${CMAKE_CURRENT_LIST_DIR}/durability_bench.cpp
  LIBS ww_prefs SQLite::SQLite3)
target_compile_definitions(ww_bench_durability PRIVATE
  WW_PROGRESS_CHILD="$<TARGET_FILE:ww_progress_child>")
add_dependencies(ww_bench_durability ww_progress_child)
