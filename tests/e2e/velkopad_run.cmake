# velkopad-run and velkopad-virtual --die-with-parent with real processes and real kills
# (SIGKILL of velkopad-run, of its process group and of the command): nothing left, by process
# and by path. A pytest file of its own (no window harness), on the programs the build made.
set(velko_pytest /usr/bin/python3 -B -m pytest --noconftest -c ${CMAKE_CURRENT_SOURCE_DIR}/pytest.ini)
velko_add_test_run(velkopad_run e2e
  COMMAND ${velko_pytest} ${CMAKE_CURRENT_SOURCE_DIR}/velkopad_run/test_velkopad_run.py
  ENVIRONMENT VELKOPAD_RUN=$<TARGET_FILE:velkopad-run> VELKOPAD_CTL=$<TARGET_FILE:velkopad-ctl>
              VELKOPAD_VIRTUAL=$<TARGET_FILE:velkopad-virtual>
  PROPERTIES TIMEOUT 300)
