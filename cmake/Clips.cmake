# The sound clips are made by the build: tools/gen_clips.cpp writes them as
# C++ source into the build tree, and the core compiles that file. The tree
# holds the generator only, so the data cannot drift from it.
#
# The generator runs on the machine that builds. A cross build makes it with
# that machine's own compiler, as a project of its own (tools/CMakeLists.txt),
# unless VMKT_HOST_GEN_CLIPS names one built already.
# Included by the top-level CMakeLists.txt before the core; sets
# VMKT_CLIPS_CPP (the generated file) and VMKT_GEN_CLIPS (the generator to run).

set(VMKT_CLIPS_CPP ${CMAKE_CURRENT_BINARY_DIR}/generated/audio/clips.cpp)

if(CMAKE_CROSSCOMPILING)
  set(VMKT_HOST_GEN_CLIPS "" CACHE FILEPATH
      "The clips' generator built for the building machine; empty: the build makes it")
  if(VMKT_HOST_GEN_CLIPS)
    set(VMKT_GEN_CLIPS ${VMKT_HOST_GEN_CLIPS})
    set(_vmkt_gen_depends ${VMKT_HOST_GEN_CLIPS})
  else()
    include(ExternalProject)
    set(_vmkt_host_tools ${CMAKE_CURRENT_BINARY_DIR}/host-tools)
    # Configured with no toolchain file: CMake takes the building machine's
    # compiler. Built on every build, so that an edit of the generator
    # reaches the clips; its own build does nothing when nothing changed.
    ExternalProject_Add(vmkt_host_tools
      SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/tools
      BINARY_DIR ${_vmkt_host_tools}
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DVMKT_WERROR=${VMKT_WERROR}
      INSTALL_COMMAND ""
      BUILD_ALWAYS ON
      LOG_CONFIGURE ON
      LOG_BUILD ON
      LOG_OUTPUT_ON_FAILURE ON
      BUILD_BYPRODUCTS ${_vmkt_host_tools}/vmkt-gen-clips)
    set(VMKT_GEN_CLIPS ${_vmkt_host_tools}/vmkt-gen-clips)
    set(_vmkt_gen_depends vmkt_host_tools ${VMKT_GEN_CLIPS})
  endif()
else()
  add_executable(vmkt-gen-clips tools/gen_clips.cpp)
  set(VMKT_GEN_CLIPS $<TARGET_FILE:vmkt-gen-clips>)
  set(_vmkt_gen_depends vmkt-gen-clips)
endif()

add_custom_command(
  OUTPUT ${VMKT_CLIPS_CPP}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/generated/audio
  COMMAND ${VMKT_GEN_CLIPS} ${VMKT_CLIPS_CPP}
  DEPENDS ${_vmkt_gen_depends}
  COMMENT "Generating the sound clips"
  VERBATIM)
