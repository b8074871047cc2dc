# The Linux services: sound through PulseAudio or PipeWire's pulse server,
# settings in INI files and XDG autostart, power through systemd-logind on the
# system bus, display power through X11 DPMS, the wall clock and the timers
# (timerfds in Qt's event loop). Included from the top-level CMakeLists.txt
# when VMKT_LINUX is on.

set(VMKT_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/..)

find_package(Threads REQUIRED)
find_package(Qt6 REQUIRED COMPONENTS Core DBus)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VMKT_PULSE REQUIRED IMPORTED_TARGET libpulse)
pkg_check_modules(VMKT_XLIBS REQUIRED IMPORTED_TARGET x11 xext)

add_library(vmkt_linux STATIC
  ${VMKT_SOURCE_ROOT}/platform/linux/sound_pulse.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/registry_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/system_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/timers_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/bus_check_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_linux.h
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_provider_linux.h
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_alarm_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_kde_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_kde_linux.h
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_systemd_linux.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_helper_linux.cpp
)
set_target_properties(vmkt_linux PROPERTIES AUTOMOC ON)
target_include_directories(vmkt_linux PUBLIC ${VMKT_SOURCE_ROOT})
target_link_libraries(vmkt_linux
  PUBLIC vmkt_root vmkt_core Qt6::Core Qt6::DBus Threads::Threads
  PRIVATE PkgConfig::VMKT_PULSE PkgConfig::VMKT_XLIBS
)

# The wake-up helper: no Qt, nothing but the C++ library and logind's sd-login
# (which reads logind's state without a bus), so that the one program that
# holds a capability is small enough to read in full. Installed in the
# package's libexec folder with the file capability cap_wake_alarm+ep (the
# .deb's postinst, or `cmake --install` run by root).
pkg_check_modules(VMKT_SYSTEMD REQUIRED IMPORTED_TARGET libsystemd)
add_executable(vmkt-wake
  ${VMKT_SOURCE_ROOT}/platform/linux/vmkt_wake.cpp
  ${VMKT_SOURCE_ROOT}/platform/linux/wake_line.cpp
)
target_include_directories(vmkt-wake PRIVATE ${VMKT_SOURCE_ROOT})
target_link_libraries(vmkt-wake PRIVATE PkgConfig::VMKT_SYSTEMD)
# The program starts the helper from beside itself in the build tree.
add_dependencies(vmkt_linux vmkt-wake)

if(VMKT_TESTS)
  if(NOT TARGET GTest::gtest)
    find_package(GTest REQUIRED)
  endif()
  include(GoogleTest)
  enable_testing()

  add_library(vmkt_linux_test_support STATIC ${VMKT_SOURCE_ROOT}/tests/linux/test_support.cpp)
  target_include_directories(vmkt_linux_test_support PUBLIC ${VMKT_SOURCE_ROOT})

  # Each test starts the servers it needs (pulseaudio or PipeWire,
  # dbus-daemon, Xvfb) in a temporary directory of its own, so the tests can
  # run in parallel.
  foreach(_vmkt_test sound_pulse registry_linux system_linux test_support)
    add_executable(vmkt_${_vmkt_test}_test ${VMKT_SOURCE_ROOT}/tests/linux/${_vmkt_test}_test.cpp)
    target_link_libraries(vmkt_${_vmkt_test}_test PRIVATE vmkt_linux vmkt_linux_test_support)
    target_compile_definitions(vmkt_${_vmkt_test}_test PRIVATE
      VMKT_TEST_SOURCE_DIR="${VMKT_SOURCE_ROOT}/tests/linux")
  endforeach()
  foreach(_vmkt_test system_linux test_support)
    gtest_discover_tests(vmkt_${_vmkt_test}_test
      DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 120 LABELS linux)
  endforeach()
  # The settings tests start hundreds of writers and kill them mid-write. In
  # a sanitizer build a full unwinding of every allocation's stack (which the
  # D-Bus suppressions need) makes them five times slower; they use no bus,
  # so they keep the fast one.
  gtest_discover_tests(vmkt_registry_linux_test
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT 120 LABELS linux ENVIRONMENT LSAN_OPTIONS=fast_unwind_on_malloc=1)
  # The sound output once on each sound server a desktop plays through:
  # pulseaudio.* and pipewire.* (PipeWire's pulse server).
  foreach(_vmkt_server pulseaudio pipewire)
    gtest_discover_tests(vmkt_sound_pulse_test
      DISCOVERY_MODE PRE_TEST
      TEST_PREFIX ${_vmkt_server}.
      PROPERTIES TIMEOUT 120 LABELS linux
                 ENVIRONMENT VMKT_SOUND_SERVER=${_vmkt_server})
  endforeach()
  target_link_libraries(vmkt_sound_pulse_test PRIVATE GTest::gtest_main)
  target_link_libraries(vmkt_registry_linux_test PRIVATE GTest::gtest_main)
  target_link_libraries(vmkt_test_support_test PRIVATE GTest::gtest_main)
  # The same for the scripts' test world (tests/lib/world.sh).
  add_test(NAME world_selftest COMMAND bash ${VMKT_SOURCE_ROOT}/tests/lib/world_selftest.sh)
  set_tests_properties(world_selftest PROPERTIES TIMEOUT 120 LABELS linux)
  # The commands of README.md and docs/ that can run here run as written.
  add_test(NAME docs_commands COMMAND bash ${VMKT_SOURCE_ROOT}/tests/docs/commands.sh
                                      ${VMKT_SOURCE_ROOT} ${CMAKE_BINARY_DIR})
  set_tests_properties(docs_commands PROPERTIES TIMEOUT 300)
  # Has a main of its own, with a Qt application object.
  target_link_libraries(vmkt_system_linux_test PRIVATE GTest::gtest PkgConfig::VMKT_XLIBS)

  # The fault test's sound cases once more, on PipeWire's pulse server (the
  # rest of tests/e2e/faults.sh, and the same cases on PulseAudio, run in
  # qt.faults_e2e beside the desktop program's other tests).
  if(EXISTS ${VMKT_SOURCE_ROOT}/cmake/QtDesktop.cmake)
    add_test(NAME qt.faults_pipewire_e2e
             COMMAND bash ${VMKT_SOURCE_ROOT}/tests/e2e/faults.sh $<TARGET_FILE:vmkt>
                     ${CMAKE_BINARY_DIR}/faults-pipewire-artifacts)
    set_tests_properties(qt.faults_pipewire_e2e PROPERTIES
      TIMEOUT 300 RUN_SERIAL TRUE ENVIRONMENT FAULTS_SOUND_SERVER=pipewire)
  endif()

  # Waking the machine: the kernel's alarm timer, KDE's power daemon and
  # logind's resume signal, with stand-ins on private buses.
  add_executable(vmkt_wake_linux_test ${VMKT_SOURCE_ROOT}/tests/linux/wake_linux_test.cpp)
  target_link_libraries(vmkt_wake_linux_test PRIVATE vmkt_linux vmkt_linux_test_support
                                                     GTest::gtest)
  target_compile_definitions(vmkt_wake_linux_test PRIVATE
    VMKT_TEST_SOURCE_DIR="${VMKT_SOURCE_ROOT}/tests/linux"
    VMKT_WAKE_HELPER="$<TARGET_FILE:vmkt-wake>")
  target_link_libraries(vmkt_wake_linux_test PRIVATE vmkt_headless ${CMAKE_DL_LIBS})
  # The clock that the helper test kills.
  add_executable(vmkt_wake_clock ${VMKT_SOURCE_ROOT}/tests/linux/wake_clock.cpp)
  target_link_libraries(vmkt_wake_clock PRIVATE vmkt_linux)
  add_dependencies(vmkt_wake_linux_test vmkt_wake_clock)
  target_compile_definitions(vmkt_wake_linux_test PRIVATE
    VMKT_WAKE_CLOCK="$<TARGET_FILE:vmkt_wake_clock>")
  # The real program on a stand-in systemd user manager: its start clears a
  # gone clock's timer and leaves a running clock's, --check-wake too, and
  # its own timer ends when it is killed.
  if(EXISTS ${VMKT_SOURCE_ROOT}/cmake/QtDesktop.cmake)
    add_test(NAME qt.wake_systemd_e2e
             COMMAND bash ${VMKT_SOURCE_ROOT}/tests/e2e/wake.sh $<TARGET_FILE:vmkt> systemd
                     $<TARGET_FILE:vmkt_wake_clock>)
    set_tests_properties(qt.wake_systemd_e2e PROPERTIES TIMEOUT 90 RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(vmkt_wake_linux_test DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 120 LABELS linux)
  # The helper's line protocol on its own.
  add_executable(vmkt_wake_line_test ${VMKT_SOURCE_ROOT}/tests/linux/wake_line_test.cpp
                                     ${VMKT_SOURCE_ROOT}/platform/linux/wake_line.cpp)
  target_include_directories(vmkt_wake_line_test PRIVATE ${VMKT_SOURCE_ROOT})
  target_link_libraries(vmkt_wake_line_test PRIVATE GTest::gtest_main)
  gtest_discover_tests(vmkt_wake_line_test DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 60 LABELS linux)

  # The timers, with timerfd_settime stood in for by the test itself.
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(vmkt_timers_linux_test ${VMKT_SOURCE_ROOT}/tests/linux/timers_linux_test.cpp)
  target_link_libraries(vmkt_timers_linux_test PRIVATE vmkt_linux GTest::gtest Qt6::Test
                                                       ${CMAKE_DL_LIBS})
  gtest_discover_tests(vmkt_timers_linux_test DISCOVERY_MODE PRE_TEST
                       PROPERTIES TIMEOUT 120 LABELS linux)

  # The victim of the interrupted-write test.
  add_executable(vmkt_registry_writer ${VMKT_SOURCE_ROOT}/tests/linux/registry_writer.cpp)
  target_link_libraries(vmkt_registry_writer PRIVATE vmkt_linux)
  add_dependencies(vmkt_registry_linux_test vmkt_registry_writer)
  target_compile_definitions(vmkt_registry_linux_test PRIVATE
    VMKT_REGISTRY_WRITER="$<TARGET_FILE:vmkt_registry_writer>")

  # In the sanitizer build only: the leak suppressions hide what the D-Bus
  # libraries keep at exit, and not a leak planted in a reply callback of a
  # test program of its own.
  if(VMKT_SANITIZE)
    add_executable(vmkt_dbus_reply_leak ${VMKT_SOURCE_ROOT}/tests/linux/dbus_reply_leak.cpp)
    set_target_properties(vmkt_dbus_reply_leak PROPERTIES AUTOMOC ON)
    target_link_libraries(vmkt_dbus_reply_leak PRIVATE Qt6::Core Qt6::DBus)
    add_test(NAME linux.lsan_suppressions
             COMMAND bash ${VMKT_SOURCE_ROOT}/tests/linux/lsan_supp_test.sh
                     $<TARGET_FILE:vmkt_dbus_reply_leak> ${VMKT_SOURCE_ROOT}/tests/lsan.supp)
    set_tests_properties(linux.lsan_suppressions PROPERTIES TIMEOUT 60 LABELS linux)
  endif()
endif()
