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

# quillon_core_library(name SOURCES ... PUBLIC_LIBS ... PRIVATE_LIBS ...)
# A feature's core: services, data modules, records. It must never reach Qt Widgets (not even through
# another library); quillon_verifica_nucleos() checks that at configure time.
function(quillon_core_library name)
  quillon_library(${name} ${ARGN})
  set_property(GLOBAL APPEND PROPERTY QUILLON_NUCLEOS ${name})
endfunction()

# quillon_feature_libraries(prefix)
# The two libraries of a feature folder, from the files present: <prefix> (the core: every unit that
# is not a screen) and <prefix>_ui (Formulario.* units and the .ui files). A library with no source
# yet is not created. CORE_LIBS and UI_LIBS are what each links publicly.
function(quillon_feature_libraries prefix)
  cmake_parse_arguments(ARG "" "" "CORE_LIBS;UI_LIBS;CORE_PRIVATE_LIBS" ${ARGN})
  file(GLOB todos CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h
       ${CMAKE_CURRENT_SOURCE_DIR}/*.qrc)
  file(GLOB telas CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/Formulario.*.cpp
       ${CMAKE_CURRENT_SOURCE_DIR}/Formulario.*.h ${CMAKE_CURRENT_SOURCE_DIR}/*.ui)
  set(nucleo ${todos})
  if(telas)
    list(REMOVE_ITEM nucleo ${telas})
  endif()
  list(FILTER nucleo INCLUDE REGEX "\\.(cpp|qrc)$")
  set(fontes_nucleo)
  if(nucleo)
    set(fontes_nucleo ${todos})
    if(telas)
      list(REMOVE_ITEM fontes_nucleo ${telas})
    endif()
    quillon_core_library(${prefix}
      SOURCES ${fontes_nucleo}
      PUBLIC_LIBS ${ARG_CORE_LIBS}
      PRIVATE_LIBS ${ARG_CORE_PRIVATE_LIBS})
  endif()
  if(telas)
    set(ui_libs ${ARG_UI_LIBS})
    if(TARGET ${prefix})
      list(PREPEND ui_libs ${prefix})
    endif()
    quillon_library(${prefix}_ui SOURCES ${telas} PUBLIC_LIBS ${ui_libs})
    # Screens expose their generated form classes to the tests.
    target_include_directories(${prefix}_ui PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/${prefix}_ui_autogen/include)
  endif()
endfunction()

# Walks the link graph of every core library and stops the configure step at the first one that
# reaches Qt Widgets, naming the chain of libraries that leads there.
function(quillon_verifica_nucleos)
  get_property(nucleos GLOBAL PROPERTY QUILLON_NUCLEOS)
  foreach(nucleo IN LISTS nucleos)
    set(fila ${nucleo})
    set(vistos ${nucleo})
    string(MAKE_C_IDENTIFIER "${nucleo}" chave)
    set(pai_${chave} "")
    while(fila)
      list(POP_FRONT fila atual)
      set(dependencias)
      foreach(propriedade LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(valor ${atual} ${propriedade})
        if(valor)
          list(APPEND dependencias ${valor})
        endif()
      endforeach()
      foreach(dep IN LISTS dependencias)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
        if(dep MATCHES "^\\$<" OR dep MATCHES "^::@" OR NOT TARGET ${dep})
          continue()
        endif()
        get_target_property(real ${dep} ALIASED_TARGET)
        if(real)
          set(dep ${real})
        endif()
        if(dep IN_LIST vistos)
          continue()
        endif()
        list(APPEND vistos ${dep})
        string(MAKE_C_IDENTIFIER "${dep}" chave)
        set(pai_${chave} ${atual})
        if(dep MATCHES "^Qt6?::Widgets$")
          set(cadeia ${dep})
          set(elo ${atual})
          while(elo)
            list(PREPEND cadeia ${elo})
            string(MAKE_C_IDENTIFIER "${elo}" chave)
            set(elo "${pai_${chave}}")
          endwhile()
          list(JOIN cadeia " -> " texto)
          message(FATAL_ERROR "A biblioteca de núcleo ${nucleo} chega ao Qt Widgets: ${texto}\n"
                              "Telas e diálogos ficam na biblioteca _ui da pasta.")
        endif()
        list(APPEND fila ${dep})
      endforeach()
    endwhile()
  endforeach()
endfunction()

# Reference data for tests: the official schemas and the IBGE list. They come from the shared folder
# beside the clone when it is there, else from the copies the program itself carries.
if(NOT EXISTS ${PROJECT_SOURCE_DIR}/resources/schemas/NFe)
  # Not the program's own tree (the build checks build small projects with these functions).
elseif(EXISTS ${PROJECT_SOURCE_DIR}/../shared/schemas/NFe/nfe_v4.00.xsd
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
