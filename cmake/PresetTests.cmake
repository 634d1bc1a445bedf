# What a build tree must build for the tests it runs, and nothing more.
#
# A preset names the tests it runs by their labels, as ctest's -L and -LE do:
#   ORVANE_TEST_LABELS          a test runs when one of its labels matches (empty: every test)
#   ORVANE_TEST_EXCLUDE_LABELS  ...and none of its labels matches this (empty: none left out)
# The target `orvane_tests` builds what the tests chosen so need, and the test
# command runs ctest with the same two filters, so a new test is built by
# exactly the presets that run it, from its labels alone.
#
# What a test needs is its test property ORVANE_NEEDS (targets): orvane_test
# and orvane_fuzz_test set it to the test's own program (whose
# add_dependencies come along); a test added with plain add_test declares it
# with orvane_test_needs(test targets...), or with orvane_test_needs(test)
# when it runs only scripts. A test that declares nothing makes `orvane_tests`
# build everything, so it still runs, only slower.
set(ORVANE_TEST_LABELS "" CACHE STRING "Labels (a regular expression) of the tests this build tree runs; empty: all")
set(ORVANE_TEST_EXCLUDE_LABELS "" CACHE STRING "Labels (a regular expression) of the tests this build tree leaves out")

function(orvane_test_needs test)
  set_property(TEST ${test} APPEND PROPERTY ORVANE_NEEDS ${ARGN})
  set_property(TEST ${test} PROPERTY ORVANE_NEEDS_DECLARED TRUE)
  orvane_watch_tests()
endfunction()

# Test properties can be read only in the test's own folder: each folder with
# tests sorts its tests when it ends, after every property has been set.
function(orvane_watch_tests)
  get_property(watched DIRECTORY PROPERTY ORVANE_TESTS_WATCHED)
  if(NOT watched)
    set_property(DIRECTORY PROPERTY ORVANE_TESTS_WATCHED TRUE)
    cmake_language(DEFER CALL orvane_sort_tests)
  endif()
endfunction()

function(orvane_any_label_matches labels regex out)
  set(found FALSE)
  foreach(label ${labels})
    if(label MATCHES "${regex}")
      set(found TRUE)
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(orvane_test_chosen labels out)
  set(chosen TRUE)
  if(NOT ORVANE_TEST_LABELS STREQUAL "")
    orvane_any_label_matches("${labels}" "${ORVANE_TEST_LABELS}" chosen)
  endif()
  if(chosen AND NOT ORVANE_TEST_EXCLUDE_LABELS STREQUAL "")
    orvane_any_label_matches("${labels}" "${ORVANE_TEST_EXCLUDE_LABELS}" excluded)
    if(excluded)
      set(chosen FALSE)
    endif()
  endif()
  set(${out} ${chosen} PARENT_SCOPE)
endfunction()

function(orvane_sort_tests)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    set_property(GLOBAL APPEND PROPERTY ORVANE_SORTED_TESTS ${test})
    get_test_property(${test} LABELS labels)
    if(NOT labels)
      set(labels "")
    endif()
    orvane_test_chosen("${labels}" chosen)
    if(NOT chosen)
      continue()
    endif()
    get_test_property(${test} ORVANE_NEEDS needs)
    get_test_property(${test} ORVANE_NEEDS_DECLARED declared)
    if(needs)
      set_property(GLOBAL APPEND PROPERTY ORVANE_CHOSEN_NEEDS ${needs})
    elseif(NOT declared)
      set_property(GLOBAL APPEND PROPERTY ORVANE_UNDECLARED_TESTS ${test})
    endif()
  endforeach()
endfunction()

function(orvane_all_folders dir out)
  set(found ${dir})
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub ${subdirs})
    orvane_all_folders(${sub} more)
    list(APPEND found ${more})
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Runs when the whole project has been read.
function(orvane_make_tests_target)
  orvane_all_folders(${PROJECT_SOURCE_DIR} folders)
  get_property(sorted GLOBAL PROPERTY ORVANE_SORTED_TESTS)
  get_property(undeclared GLOBAL PROPERTY ORVANE_UNDECLARED_TESTS)
  # A test of a folder that nothing sorted (added with plain add_test and no
  # helper at all) may be chosen too; it counts as undeclared.
  set(everything "")
  foreach(folder ${folders})
    get_property(tests DIRECTORY ${folder} PROPERTY TESTS)
    foreach(test ${tests})
      if(NOT test IN_LIST sorted)
        list(APPEND undeclared ${test})
      endif()
    endforeach()
    get_property(targets DIRECTORY ${folder} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(excluded ${target} EXCLUDE_FROM_ALL)
      if(NOT excluded)
        list(APPEND everything ${target})
      endif()
    endforeach()
  endforeach()

  add_custom_target(orvane_tests)
  if(undeclared)
    list(REMOVE_DUPLICATES undeclared)
    message(AUTHOR_WARNING "These tests do not say what they need (orvane_test_needs), so `orvane_tests` "
                           "builds everything: ${undeclared}")
    set(needs ${everything})
  else()
    get_property(needs GLOBAL PROPERTY ORVANE_CHOSEN_NEEDS)
  endif()
  if(needs)
    list(REMOVE_DUPLICATES needs)
    add_dependencies(orvane_tests ${needs})
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL orvane_make_tests_target)
