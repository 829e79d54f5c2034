# The stub tests read HTMLayout.dll back with the cross objdump, so they need the DLL built first.
fdk_tests(stub)
get_target_property(stub_dll fdk_stub FDK_DLL)
get_target_property(stub_objdump fdk_stub FDK_OBJDUMP)
add_dependencies(test_stub fdk_stub)
target_compile_definitions(test_stub PRIVATE FDK_STUB_DLL="${stub_dll}" FDK_OBJDUMP="${stub_objdump}")
