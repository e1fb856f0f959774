# SONVEX_CORPUS_DIR: the folder of real LRC files the tests read in place (its
# copyleft/ files are never copied into the project). Beside the checkout
# unless given, as -DSONVEX_CORPUS_DIR=... or in the environment variable of
# that name at the first configure. Tests of its files are left out when it
# is not there. scripts/fuzz.sh reads the value from its build's cache.
if(DEFINED ENV{SONVEX_CORPUS_DIR} AND NOT "$ENV{SONVEX_CORPUS_DIR}" STREQUAL "")
  set(corpus_default "$ENV{SONVEX_CORPUS_DIR}")
else()
  set(corpus_default "${CMAKE_CURRENT_LIST_DIR}/../../shared/corpus")
endif()
get_filename_component(corpus_default "${corpus_default}" ABSOLUTE)
set(SONVEX_CORPUS_DIR "${corpus_default}" CACHE PATH "The corpus of real LRC files the tests read")
if(NOT EXISTS "${SONVEX_CORPUS_DIR}")
  message(STATUS "No corpus at ${SONVEX_CORPUS_DIR}: the tests of its files are left out")
endif()

# SONVEX_ANSWER_TRAILS: where the answers tests keep the answers themselves,
# named by their digests, so that a test whose digest differs can show the
# first answer that differs from those of an earlier run or of another build.
# One folder for every preset: build/answer-trails.
get_filename_component(trails_default "${CMAKE_BINARY_DIR}/../answer-trails" ABSOLUTE)
set(SONVEX_ANSWER_TRAILS "${trails_default}" CACHE PATH "The answers tests' trails of answers")
