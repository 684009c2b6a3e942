# Run by CTest around the tests that run under wine: cmake -DACTION=start|stop -DLOG_DIR=<dir> -P WineSession.cmake
# WINEPREFIX and the other wine settings come from the test's environment.
#
# start: a wineserver that stays between tests, then the prefix. Their output goes to files, not to
# CTest: wine's background services inherit it, and a CTest pipe held open by them makes every test
# wait for them to end.
# stop: ends that wineserver and whatever still runs in the prefix.

if(ACTION STREQUAL "start")
    # Fails harmlessly when a server of this prefix is running already.
    execute_process(COMMAND wineserver -p30
        OUTPUT_FILE ${LOG_DIR}/wineserver.log ERROR_FILE ${LOG_DIR}/wineserver.log)
    execute_process(COMMAND wineboot --init
        OUTPUT_FILE ${LOG_DIR}/wineboot.log ERROR_FILE ${LOG_DIR}/wineboot.log
        RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
        file(READ ${LOG_DIR}/wineboot.log output)
        message(FATAL_ERROR "wineboot failed (${result}):\n${output}")
    endif()
elseif(ACTION STREQUAL "stop")
    # Fails harmlessly when the server has ended already.
    execute_process(COMMAND wineserver -k OUTPUT_QUIET ERROR_QUIET)
else()
    message(FATAL_ERROR "ACTION must be start or stop")
endif()
