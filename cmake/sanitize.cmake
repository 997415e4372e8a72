# Checked builds, each in its own build folder:
#   QUENLOW_SANITIZE  AddressSanitizer + UndefinedBehaviorSanitizer on every
#                     target; the first report ends the program with an error.
#   QUENLOW_FUZZ      the libFuzzer targets in fuzz/ (needs clang); the whole
#                     project is then built with coverage feedback for them.
option(QUENLOW_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(QUENLOW_FUZZ "Build the libFuzzer targets (clang only)" OFF)
option(QUENLOW_BENCH "Build the benchmarks" ON)

if(QUENLOW_SANITIZE)
  # -O1 keeps the checked build fast to compile and still readable in a
  # report; -fno-sanitize-recover turns every undefined-behaviour finding
  # into a failure instead of a line in the log.
  add_compile_options(-O1 -g -fno-omit-frame-pointer
    -fsanitize=address,undefined -fno-sanitize-recover=all)
  add_link_options(-fsanitize=address,undefined)
  # The data layer's invariant checks (data/checked.h) run in this build.
  add_compile_definitions(QUENLOW_CHECKED)
endif()

if(QUENLOW_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "QUENLOW_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # The coverage hooks that code needs are in libFuzzer's runtime; linking
  # it into every program lets a fuzz build stand without the sanitizers.
  add_link_options(-fsanitize=fuzzer-no-link)
endif()
