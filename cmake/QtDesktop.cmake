# The Linux desktop program vmkt: the window model shown with Qt 6 Widgets.

find_package(Qt6 REQUIRED COMPONENTS Widgets DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(XCB REQUIRED IMPORTED_TARGET xcb)

set(CMAKE_AUTORCC ON)

# The view, shared by the program and its tests.
add_library(vmkt_qt STATIC
  ui/qt/app_service.cpp
  ui/qt/app_service.h
  ui/qt/session_end.cpp
  ui/qt/session_end.h
  ui/qt/widgets.cpp
  ui/qt/widgets.h
  ui/qt/input_box.cpp
  ui/qt/input_box.h
  ui/qt/input_trace.cpp
  ui/qt/input_trace.h
  ui/qt/notifications.cpp
  ui/qt/notifications.h
  ui/qt/program_icon.cpp
  ui/qt/program_icon.h
  ui/qt/view.cpp
  ui/qt/strip.cpp
  ui/qt/tray.cpp
  ui/qt/boxes.cpp
  ui/qt/view.h
  ui/qt/x11_state.cpp
  ui/qt/x11_state.h
)
set_target_properties(vmkt_qt PROPERTIES AUTOMOC ON)
target_link_libraries(vmkt_qt PUBLIC vmkt_root vmkt_core Qt6::Widgets Qt6::DBus PkgConfig::XCB)

# The program on the Linux services of cmake/Linux.cmake.
add_executable(vmkt ui/qt/main.cpp ui/icons/vmkt.qrc)
target_link_libraries(vmkt PRIVATE vmkt_qt vmkt_linux)
target_compile_definitions(vmkt PRIVATE VMKT_VERSION="${PROJECT_VERSION}")

include(GNUInstallDirs)
install(TARGETS vmkt RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The helper where the program looks for it: ../libexec/vmkt beside its bin
# folder. Root installing it gives it its capability; anyone else is told how.
install(TARGETS vmkt-wake RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/vmkt)
install(CODE "set(_vmkt_helper \"${CMAKE_INSTALL_LIBEXECDIR}/vmkt/vmkt-wake\")")
install(CODE [[
  if(NOT IS_ABSOLUTE "${_vmkt_helper}")
    set(_vmkt_helper "${CMAKE_INSTALL_PREFIX}/${_vmkt_helper}")
  endif()
  set(_vmkt_helper "$ENV{DESTDIR}${_vmkt_helper}")
  execute_process(COMMAND id -u OUTPUT_VARIABLE _vmkt_uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_program(_vmkt_setcap setcap PATHS /usr/sbin /sbin)
  if(_vmkt_uid STREQUAL "0" AND _vmkt_setcap)
    execute_process(COMMAND ${_vmkt_setcap} cap_wake_alarm+ep ${_vmkt_helper}
                    RESULT_VARIABLE _vmkt_setcap_result)
  else()
    set(_vmkt_setcap_result "not run as root")
  endif()
  if(NOT _vmkt_setcap_result EQUAL 0)
    message(STATUS "vmkt-wake has no capability (${_vmkt_setcap_result}): an administrator "
                   "gives it with: setcap cap_wake_alarm+ep ${_vmkt_helper}")
  endif()
]])
foreach(_size 16 32 48 64 128 256)
  install(FILES ui/icons/vmkt-${_size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${_size}x${_size}/apps
          RENAME vmkt.png)
endforeach()
install(FILES ui/icons/vmkt.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
# Named by the program's name on the session bus (ui/qt/app_service.h).
install(FILES ui/icons/invalid.vemko.vmkt.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)

# The core's tests are switched on with VMKT_TESTS; these follow it unless
# asked for on their own.
option(VMKT_QT_TESTS "Build the tests of the Qt desktop program" ${VMKT_TESTS})
if(VMKT_QT_TESTS)
  enable_testing()
  find_package(Qt6 REQUIRED COMPONENTS Test)

  # The view's mapping of the model, on Qt's offscreen platform.
  add_executable(vmkt_qt_view_tests tests/qt/test_view.cpp)
  set_target_properties(vmkt_qt_view_tests PROPERTIES AUTOMOC ON)
  target_link_libraries(vmkt_qt_view_tests PRIVATE vmkt_qt vmkt_headless vmkt_linux_test_support
                                                   Qt6::Test)
  add_test(NAME qt.view COMMAND vmkt_qt_view_tests)
  set_tests_properties(qt.view PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 120)

  # The claim of the clock's name on a private session bus.
  add_executable(vmkt_qt_app_service_test tests/qt/app_service_test.cpp)
  target_link_libraries(vmkt_qt_app_service_test PRIVATE vmkt_qt vmkt_linux_test_support
                                                         GTest::gtest)
  add_test(NAME qt.app_service COMMAND vmkt_qt_app_service_test)
  set_tests_properties(qt.app_service PROPERTIES TIMEOUT 60)

  # The whole program under Xvfb with a real notification area, driven by
  # xdotool. Screenshots go into the build tree.
  add_test(NAME qt.desktop_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/desktop.sh $<TARGET_FILE:vmkt>
                   ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(qt.desktop_e2e PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

  # The same program when its surroundings fail: no sound server, one that
  # dies mid-ring, no tray, no bus, no DPMS, unwritable or corrupt settings.
  add_test(NAME qt.faults_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/faults.sh $<TARGET_FILE:vmkt>
                   ${CMAKE_BINARY_DIR}/faults-artifacts)
  set_tests_properties(qt.faults_e2e PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)

  # The kernel's alarm timer set, moved and removed by the real program.
  add_test(NAME qt.wake_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/wake.sh $<TARGET_FILE:vmkt>)
  set_tests_properties(qt.wake_e2e PROPERTIES TIMEOUT 60 RUN_SERIAL TRUE)
  # The same program run as an unprivileged user: its wake-up through the
  # helper vmkt-wake with its file capability, and without it the balloon.
  add_test(NAME qt.wake_user_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/wake.sh $<TARGET_FILE:vmkt> user)
  set_tests_properties(qt.wake_user_e2e PROPERTIES TIMEOUT 90 RUN_SERIAL TRUE)

  # The alarm's balloon as a desktop with a StatusNotifier tray shows it: the
  # notification server on a private session bus is a stand-in that records it.
  add_test(NAME qt.balloon_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/balloon.sh $<TARGET_FILE:vmkt>)
  set_tests_properties(qt.balloon_e2e PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)

  # One clock per session on a private session bus (a second start shows the
  # running clock's strip and ends), SIGTERM at logout, no session bus.
  add_test(NAME qt.session_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/session.sh $<TARGET_FILE:vmkt>)
  set_tests_properties(qt.session_e2e PROPERTIES TIMEOUT 180 RUN_SERIAL TRUE)

  # GNOME on Wayland: the strip through the XWayland of a headless mutter,
  # which has no notification area.
  add_test(NAME qt.gnome_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/gnome.sh $<TARGET_FILE:vmkt>)
  set_tests_properties(qt.gnome_e2e PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)

  # The panels and window managers Debian ships, for real: xfce4-panel (a
  # StatusNotifier tray at the top) on xfwm4, tint2 and trayer on openbox,
  # with dunst showing the alarm's notification.
  add_test(NAME qt.panels_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/panels.sh $<TARGET_FILE:vmkt>
                   ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(qt.panels_e2e PROPERTIES TIMEOUT 420 RUN_SERIAL TRUE)

  # The command line: --help and --version, errors, and the start without options.
  # A SIGTERM that cannot be watched, for the command-line test.
  add_library(vmkt_refuse_sigterm MODULE tests/e2e/refuse_sigterm.c)
  target_link_libraries(vmkt_refuse_sigterm PRIVATE ${CMAKE_DL_LIBS})
  add_test(NAME qt.cli COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/cli.sh $<TARGET_FILE:vmkt> ${PROJECT_VERSION} ${PROJECT_SOURCE_DIR}/packaging/vmkt.1 $<TARGET_FILE:vmkt_refuse_sigterm>)

  # At a scale factor of 2, and as assistive technology reads it over AT-SPI.
  add_test(NAME qt.access_e2e
           COMMAND bash ${PROJECT_SOURCE_DIR}/tests/e2e/access.sh $<TARGET_FILE:vmkt>
                   ${CMAKE_BINARY_DIR}/e2e-artifacts)
  set_tests_properties(qt.access_e2e PROPERTIES TIMEOUT 120 RUN_SERIAL TRUE)
endif()
