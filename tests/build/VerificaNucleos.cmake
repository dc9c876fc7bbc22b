# Configures two small projects with the build's own functions: one whose core library reaches Qt
# Widgets through a screen library must be refused, naming the chain; one whose core links only Qt Core
# must configure.
function(projeto nome corpo)
  set(dir ${PASTA}/${nome})
  file(REMOVE_RECURSE ${dir})
  file(MAKE_DIRECTORY ${dir}/src)
  file(WRITE ${dir}/src/a.cpp "int a() { return 1; }\n")
  file(WRITE ${dir}/src/CMakeLists.txt
    "cmake_minimum_required(VERSION 3.25)\n"
    "project(${nome} LANGUAGES CXX)\n"
    "list(APPEND CMAKE_MODULE_PATH ${QUILLON_CMAKE_DIR})\n"
    "find_package(Qt6 REQUIRED COMPONENTS Core Gui Widgets PrintSupport)\n"
    "include(QuillonTargets)\n"
    "${corpo}\n"
    "quillon_verifica_nucleos()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${dir}/src -B ${dir}/build -G ${GERADOR}
    RESULT_VARIABLE resultado OUTPUT_VARIABLE saida ERROR_VARIABLE saida)
  set(resultado_${nome} ${resultado} PARENT_SCOPE)
  # CMake wraps long messages: compare with the whitespace folded.
  string(REGEX REPLACE "[ \t\r\n]+" " " saida "${saida}")
  set(saida_${nome} "${saida}" PARENT_SCOPE)
endfunction()

projeto(ruim [[
quillon_library(tela SOURCES a.cpp PUBLIC_LIBS Qt6::Widgets)
quillon_library(meio SOURCES a.cpp PRIVATE_LIBS tela)
quillon_core_library(servicos SOURCES a.cpp PUBLIC_LIBS Qt6::Core meio)
]])
if(resultado_ruim EQUAL 0)
  message(FATAL_ERROR "Um núcleo que chega ao Qt Widgets foi aceito:\n${saida_ruim}")
endif()
if(NOT saida_ruim MATCHES "servicos -> meio -> tela -> Qt6::Widgets")
  message(FATAL_ERROR "A recusa não nomeia a cadeia até o Qt Widgets:\n${saida_ruim}")
endif()

# PrintSupport brings Widgets with it: a core that prints is refused too.
projeto(impressao [[
quillon_core_library(servicos SOURCES a.cpp PUBLIC_LIBS Qt6::PrintSupport)
]])
if(resultado_impressao EQUAL 0)
  message(FATAL_ERROR "Um núcleo com Qt PrintSupport foi aceito:\n${saida_impressao}")
endif()

projeto(bom [[
quillon_library(tela SOURCES a.cpp PUBLIC_LIBS servicos Qt6::Widgets)
quillon_core_library(servicos SOURCES a.cpp PUBLIC_LIBS Qt6::Core Qt6::Gui)
]])
if(NOT resultado_bom EQUAL 0)
  message(FATAL_ERROR "Um núcleo sem widgets foi recusado:\n${saida_bom}")
endif()
message(STATUS "Núcleos verificados")
