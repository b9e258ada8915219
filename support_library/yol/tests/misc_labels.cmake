# Read by ctest after the discovered tests of yol_tests: the suites of the
# Pek dialog, ping, input methods and capability files get the label
# yol_misc beside the folder's yol_core.
foreach(test IN LISTS yol_tests_TESTS)
  if(test MATCHES "^(PekDialog|PekI18n|YolPing|YolIme|Capability)\\.")
    set_tests_properties("${test}" PROPERTIES LABELS yol_misc)
  endif()
endforeach()
