# Read by ctest after the discovered tests of yol_tests: the suites of
# compound files, summary information and version data get the label
# yol_files.
foreach(test IN LISTS yol_tests_TESTS)
  if(test MATCHES "^(CompoundFile|SummaryInfo|VersionData|VersionReader)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS yol_files)
  endif()
endforeach()
