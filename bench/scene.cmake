ww_bench(ww_bench_scene SOURCES scene_bench.cpp LIBS ww_scene)
