# Read by ctest after the discovered tests of yol_tests: the suites of
# registry access, watched values and language modules get the label
# yol_registry beside the folder's yol_core.
foreach(test IN LISTS yol_tests_TESTS)
  if(test MATCHES "^(YolEvent|RegistryKey|RegistryNotice|UlvAddress|DataValue|LangEntries|ResourceModules|StringTable)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS yol_registry)
  endif()
endforeach()
