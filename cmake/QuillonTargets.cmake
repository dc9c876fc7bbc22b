# Compile settings shared by every Quillon target.
function(quillon_defaults target)
  target_compile_options(${target} PRIVATE
    $<$<CXX_COMPILER_ID:GNU,Clang>:-Wall -Wextra -Wno-unused-parameter>
    $<$<CXX_COMPILER_ID:MSVC>:/W4 /utf-8>)
  target_compile_definitions(${target} PRIVATE
    QT_NO_CAST_FROM_ASCII
    QT_NO_CAST_TO_ASCII
    QT_NO_URL_CAST_FROM_STRING
    QT_NO_FOREACH
    QT_NO_KEYWORDS
    QT_DISABLE_DEPRECATED_BEFORE=0x060000)
endfunction()

# quillon_library(name [WIDGETS] SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
function(quillon_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_LIBS;PRIVATE_LIBS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_LIBS} PRIVATE ${ARG_PRIVATE_LIBS})
  quillon_defaults(${name})
endfunction()

# Reference data for tests: the official schemas and the IBGE list. They come from the shared folder
# beside the clone when it is there, else from the copies the program itself carries.
if(EXISTS ${PROJECT_SOURCE_DIR}/../shared/schemas/NFe/nfe_v4.00.xsd
   AND EXISTS ${PROJECT_SOURCE_DIR}/../shared/data/municipios_ibge.tsv)
  get_filename_component(QUILLON_SHARED_DIR ${PROJECT_SOURCE_DIR}/../shared ABSOLUTE)
else()
  set(QUILLON_SHARED_DIR ${CMAKE_BINARY_DIR}/shared)
  file(MAKE_DIRECTORY ${QUILLON_SHARED_DIR}/schemas ${QUILLON_SHARED_DIR}/data)
  file(COPY ${PROJECT_SOURCE_DIR}/resources/schemas/NFe DESTINATION ${QUILLON_SHARED_DIR}/schemas)
  file(COPY ${PROJECT_SOURCE_DIR}/data/municipios_ibge.tsv DESTINATION ${QUILLON_SHARED_DIR}/data)
endif()

# quillon_test(name SOURCES ... LIBS ... [LABELS ...] [TIMEOUT s] [ENVIRONMENT ...])
# A Qt Test program registered with CTest; widget tests run on the offscreen platform.
function(quillon_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;LIBS;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
  target_compile_definitions(${name} PRIVATE
    QUILLON_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QUILLON_SHARED_DIR="${QUILLON_SHARED_DIR}")
  quillon_defaults(${name})
  add_test(NAME ${name} COMMAND ${name})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES
    TIMEOUT ${ARG_TIMEOUT}
    LABELS "${ARG_LABELS}"
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;${ARG_ENVIRONMENT}")
endfunction()
