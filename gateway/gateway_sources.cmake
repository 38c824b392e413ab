# What loadkvf and kvfinfo share of the gateway (the tests of kvfinfo's
# entry through the test host compile them too).
set(gateway_shared_sources result_assembly.cpp failure_text.cpp call_input.cpp file_details.cpp module_lifetime.cpp)
