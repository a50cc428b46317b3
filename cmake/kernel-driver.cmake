# vantrel_kernel_driver(<target> OUTPUT_NAME <name> [OUTPUT_DIRECTORY <dir>] DESCRIPTION <text>
#                       SOURCES <c files> [SEH_SOURCES <c files>] [DEFINITIONS <defs>] [INCLUDES <dirs>])
#
# Builds a kernel-mode driver <name>.sys against ntoskrnl with a version resource
# that changes with every build. SEH_SOURCES are compiled with clang, which has
# structured exception handling (gcc has no __try).
set(VANTREL_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})
set(VANTREL_DDK_INCLUDE /usr/x86_64-w64-mingw32/include/ddk)

function(vantrel_kernel_driver target)
  cmake_parse_arguments(D "" "OUTPUT_NAME;OUTPUT_DIRECTORY;DESCRIPTION" "SOURCES;SEH_SOURCES;DEFINITIONS;INCLUDES" ${ARGN})
  set(objects)
  foreach(source ${D_SEH_SOURCES})
    get_filename_component(stem ${source} NAME_WE)
    set(object ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}.obj)
    add_custom_command(OUTPUT ${object}
      COMMAND clang --target=x86_64-w64-windows-gnu -fms-extensions -fno-builtin -O2 -Wall -Wextra -Werror
              -c ${source} -o ${object}
      DEPENDS ${source}
      COMMENT "Compiling ${stem}.c with exception handling"
      VERBATIM)
    list(APPEND objects ${object})
  endforeach()

  set(version_rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  add_custom_target(${target}_version
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${version_rc} -DNAME=${D_OUTPUT_NAME}.sys "-DDESCRIPTION=${D_DESCRIPTION}"
            -P ${VANTREL_CMAKE_DIR}/driver-version.cmake
    BYPRODUCTS ${version_rc}
    VERBATIM)

  add_library(${target} SHARED ${D_SOURCES} ${objects} ${version_rc})
  add_dependencies(${target} ${target}_version)
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".sys" OUTPUT_NAME ${D_OUTPUT_NAME} C_STANDARD 11 C_EXTENSIONS ON)
  if(D_OUTPUT_DIRECTORY)
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${D_OUTPUT_DIRECTORY})
  endif()
  target_compile_definitions(${target} PRIVATE ${D_DEFINITIONS})
  # Unwind data for every routine: on x64 an exception can only be dispatched through
  # frames that the image's .pdata describes.
  target_compile_options(${target} PRIVATE -O2 -Wall -Wextra -fno-stack-protector -mno-stack-arg-probe
                         -fasynchronous-unwind-tables -Wno-unknown-pragmas
                         # the headers read the thread block through gs:0, which gcc takes for an empty array
                         -Wno-array-bounds)
  target_include_directories(${target} PRIVATE ${VANTREL_DDK_INCLUDE} ${D_INCLUDES})
  target_link_options(${target} PRIVATE -nostdlib -Wl,--subsystem,native -Wl,--entry,DriverEntry
                      -Wl,--image-base,0x140000000 -Wl,--exclude-all-symbols)
  target_link_libraries(${target} PRIVATE ntoskrnl hal)
endfunction()
