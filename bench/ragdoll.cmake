pkg_check_modules(BENCH_RAGDOLL_BULLET REQUIRED IMPORTED_TARGET bullet)
ww_bench(ww_bench_ragdoll SOURCES ${CMAKE_CURRENT_LIST_DIR}/ragdoll_bench.cpp
  LIBS ww_physics PkgConfig::BENCH_RAGDOLL_BULLET)
