# Fails when a module of a layer uses a module that is not on a lower row of
# the layer's module order (the "Module order" table of
# docs/architecture.md), or when a module of the layer is not in the table or
# the table names one the layer does not have. A module is one source file of
# lib/<layer>/ (at any depth), named by its file name without the extension;
# module A uses module B when A's object leaves a function or variable
# undefined that B's defines (inline functions and templates, which every
# user carries, do not count). Run at build time on each layer's library:
#   cmake -DNM=<nm> -DARCHIVE=<lib.a> -DLAYER=<name> -DLIB=<lib dir> -DDOC=<architecture.md>
#         -DSTAMP=<file> -P modorder.cmake
cmake_minimum_required(VERSION 3.20)

# The layer's row of the table: "| <layer> | `a`, `b` < `c` (what c is) < ... |".
# Every name in backticks is a module; "<" separates the rows, lowest first.
set(in_section OFF)
set(row "")
file(STRINGS ${DOC} doc)
foreach(line ${doc})
  if(line MATCHES "^## ")
    if(line MATCHES "^## Module order")
      set(in_section ON)
    else()
      set(in_section OFF)
    endif()
  elseif(in_section AND line MATCHES "^\\| ${LAYER} \\|(.*)\\|[ \t]*$")
    set(row "${CMAKE_MATCH_1}")
  endif()
endforeach()
if(row STREQUAL "")
  message(FATAL_ERROR "modorder: the Module order table of ${DOC} has no row for layer ${LAYER}")
endif()
string(REPLACE " < " ";" levels "${row}")
set(level 0)
set(listed "")
set(bad "")
foreach(part ${levels})
  math(EXPR level "${level} + 1")
  string(REGEX MATCHALL "`[A-Za-z0-9_]+`" names "${part}")
  foreach(n ${names})
    string(REPLACE "`" "" n "${n}")
    if(n IN_LIST listed)
      string(APPEND bad "  ${n} is in the table twice\n")
    endif()
    list(APPEND listed ${n})
    set(row_${n} ${level})
  endforeach()
endforeach()

# The modules: the layer's sources.
file(GLOB_RECURSE srcs RELATIVE ${LIB}/${LAYER} ${LIB}/${LAYER}/*.cpp)
set(modules "")
foreach(s ${srcs})
  get_filename_component(m ${s} NAME_WE)
  list(APPEND modules ${m})
  set(path_${m} ${s})
  if(NOT m IN_LIST listed)
    string(APPEND bad "  lib/${LAYER}/${s}: the module ${m} is not in the table (put it on its row)\n")
  endif()
endforeach()
foreach(n ${listed})
  if(NOT n IN_LIST modules)
    string(APPEND bad "  ${n}: the table names a module that lib/${LAYER} does not have\n")
  endif()
endforeach()

# The symbols each object defines and leaves undefined: external ones only,
# and only the kinds that make an edge (the filter runs in nm's reader).
get_filename_component(syms "${STAMP}.nm" ABSOLUTE)
execute_process(COMMAND ${NM} -A -P -g ${ARCHIVE} OUTPUT_FILE ${syms} RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "modorder: ${NM} failed on ${ARCHIVE}: ${err}")
endif()
# "lib.a[module.cpp.o]: symbol T value size": the definitions first, then
# the uses.
set(obj "\\[([A-Za-z0-9_+-]+)\\.[A-Za-z0-9]+\\.o\\]: ([^ ]+)")
file(STRINGS ${syms} defs REGEX "${obj} [TDBR] ")
file(STRINGS ${syms} uses REGEX "${obj} U ")
file(REMOVE ${syms})
foreach(line ${defs})
  if(line MATCHES "${obj}")
    set("def_${CMAKE_MATCH_2}" ${CMAKE_MATCH_1})
  endif()
endforeach()
foreach(line ${uses})
  if(NOT line MATCHES "${obj}")
    continue()
  endif()
  set(m ${CMAKE_MATCH_1})
  set(sym ${CMAKE_MATCH_2})
  if(NOT DEFINED "def_${sym}")
    continue()
  endif()
  set(d "${def_${sym}}")
  if(d STREQUAL m OR DEFINED "seen_${m}_${d}" OR NOT DEFINED row_${m} OR NOT DEFINED row_${d})
    continue()
  endif()
  set("seen_${m}_${d}" 1)
  if(NOT row_${d} LESS row_${m})
    string(APPEND bad "  ${m} (row ${row_${m}}) uses ${d} (row ${row_${d}}): ${sym}\n")
  endif()
endforeach()

if(bad)
  find_program(CXXFILT c++filt)
  if(CXXFILT)
    get_filename_component(tmp "${STAMP}.syms" ABSOLUTE)
    file(WRITE ${tmp} "${bad}")
    execute_process(COMMAND ${CXXFILT} INPUT_FILE ${tmp} OUTPUT_VARIABLE bad)
    file(REMOVE ${tmp})
  endif()
  message(FATAL_ERROR "The modules of layer ${LAYER} break the module order of docs/architecture.md "
                      "(a module uses only modules of a lower row; one above it comes in through a hook):\n${bad}")
endif()
file(WRITE ${STAMP} "")
