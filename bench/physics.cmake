pkg_check_modules(BENCH_BULLET REQUIRED IMPORTED_TARGET bullet)
ww_bench(ww_bench_physics SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_bench.cpp
  LIBS ww_physics PkgConfig::BENCH_BULLET)
