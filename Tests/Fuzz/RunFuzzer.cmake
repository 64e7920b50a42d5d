# Runs one fuzz target for a bounded time on a copy of its seeds, for CTest and
# scripts/fuzz.sh:
#   cmake -DFUZZER=<binary> -DSEEDS=<seed folder> -DWORK=<folder> -DSECONDS=<n>
#         [-DLIMITS=<file setting MEMORY_MB and MAX_LEN>] [-DKEEP=ON] -P RunFuzzer.cmake
# The fuzzer writes new inputs into WORK/corpus and a failing input into
# WORK/artifacts, never into the source tree. WORK is emptied first unless
# KEEP is on (then a longer run goes on from the corpus of the last one).
foreach(var FUZZER SEEDS WORK SECONDS)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "RunFuzzer.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(var FUZZER SEEDS WORK)
  get_filename_component(${var} "${${var}}" ABSOLUTE)  # the fuzzer runs inside WORK
endforeach()

if(NOT KEEP)
  file(REMOVE_RECURSE ${WORK})
endif()
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*)
if(seeds)
  file(COPY ${seeds} DESTINATION ${WORK}/corpus)
endif()

# -timeout: one input that runs this long is a hang; -rss_limit_mb: ASan's
# shadow memory included, and -malloc_limit_mb the same for one allocation
# (MEMORY_MB, 2048 unless the target's LIMITS file sets less); -max_len: peers' inputs are
# larger, but nothing in most formats needs more than 4 KB (MAX_LEN) to reach
# its paths.
if(DEFINED LIMITS AND EXISTS "${LIMITS}")
  include("${LIMITS}")
endif()
if(NOT DEFINED MEMORY_MB)
  set(MEMORY_MB 2048)
endif()
if(NOT DEFINED MAX_LEN)
  set(MAX_LEN 4096)
endif()
execute_process(
  COMMAND ${FUZZER} -max_total_time=${SECONDS} -timeout=10 -rss_limit_mb=${MEMORY_MB}
          -malloc_limit_mb=${MEMORY_MB} -max_len=${MAX_LEN}
          -artifact_prefix=${WORK}/artifacts/ -print_final_stats=1 ${WORK}/corpus
  WORKING_DIRECTORY ${WORK}
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${FUZZER} failed (${result}); the input that failed is in ${WORK}/artifacts")
endif()
