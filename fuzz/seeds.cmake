# Copies the golden inputs (tests/cases/*.in, examples/*.in) and the regression
# inputs into the folder OUT, the fuzzer's seed corpus.
# usage: cmake -DSRC=<source dir> -DOUT=<folder> -P seeds.cmake
file(GLOB inputs ${SRC}/tests/cases/*.in ${SRC}/examples/*.in ${SRC}/fuzz/regressions/*)
file(MAKE_DIRECTORY ${OUT})
foreach(f IN LISTS inputs)
  get_filename_component(dir ${f} DIRECTORY)
  get_filename_component(dir ${dir} NAME)
  get_filename_component(name ${f} NAME)
  file(COPY_FILE ${f} ${OUT}/${dir}-${name} ONLY_IF_DIFFERENT)
endforeach()
