# The Python module velkopad against a real device (a table of calls and their errors, a wait
# that runs out, events across a lost line), and its pytest plugin run on small test files (a
# passing and a failing one). The module from the sources, the device the build made.
set(velko_pytest /usr/bin/python3 -B -m pytest --noconftest -c ${CMAKE_CURRENT_SOURCE_DIR}/pytest.ini)
velko_add_test_run(velkopad_python e2e
  COMMAND ${velko_pytest} -p velkopad.pytest_plugin ${CMAKE_CURRENT_SOURCE_DIR}/python_module
  ENVIRONMENT PYTHONPATH=${PROJECT_SOURCE_DIR}/python VELKOPAD_VIRTUAL=$<TARGET_FILE:velkopad-virtual>
  PROPERTIES TIMEOUT 300)
