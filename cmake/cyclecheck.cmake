# Fails when a library holds a weak reference, or when the modules of one
# library call one another in a cycle.
#
# A weak reference (an undefined symbol marked weak, "w" or "v" in nm's
# listing, however the source made it: an attribute, a pragma, an assembler
# ".weak") links as a null address when nothing defines it, so a call into a
# layer above would pass the link check: a hook takes its place.
#
# A module
# is one object of the library (one .cpp); module A uses module B when
# A leaves a symbol undefined that B defines (a function or a variable;
# inline functions and templates, which every user carries, do not count).
# Run at build time on each library of the tree (klivm_check_library):
#   cmake -DNM=<nm> -DARCHIVE=<lib.a> -DLAYER=<name> -DSTAMP=<file> -P cyclecheck.cmake
cmake_minimum_required(VERSION 3.20)
execute_process(COMMAND ${NM} -A -P ${ARCHIVE} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cyclecheck: ${NM} failed on ${ARCHIVE}: ${err}")
endif()
# "lib.a[module.cpp.o]: symbol T value size": brackets out first, since they
# would keep CMake from splitting the list.
string(REPLACE "[" " " out "${out}")
string(REPLACE "]" " " out "${out}")
string(REPLACE ";" "" out "${out}")
string(REPLACE "\n" ";" out "${out}")
set(modules "")
set(weak "")
foreach(line ${out})
  if(NOT line MATCHES "^[^ ]+ ([A-Za-z0-9_+-]+)\\.[A-Za-z0-9]+\\.o : ([^ ]+) ([A-Za-z])")
    continue()
  endif()
  set(m ${CMAKE_MATCH_1})
  set(sym ${CMAKE_MATCH_2})
  set(t ${CMAKE_MATCH_3})
  if(NOT m IN_LIST modules)
    list(APPEND modules ${m})
    set(uses_${m} "")
  endif()
  if(t MATCHES "^[wv]$")
    # The toolchain's own: the section bounds the linker defines, the
    # sanitizer and coverage runtimes' entry points, which instrumented builds
    # (the fuzz targets' coverage among them) reference weakly, and the C++
    # runtime's handlers of a call of a pure or deleted virtual function,
    # which the vtable of an abstract class names (weakly, where an unoptimized
    # build emits it).
    if(NOT sym MATCHES "^__(start|stop)_|^__(sanitizer|sancov|asan|lsan|tsan|ubsan|msan)_|^__cxa_(pure|deleted)_virtual$")
      string(APPEND weak "  ${m}: ${sym}\n")
    endif()
  elseif(t MATCHES "^[TDBR]$")
    set("def_${sym}" ${m})
  elseif(t STREQUAL "U")
    list(APPEND uses_${m} ${sym})
  endif()
endforeach()

if(weak)
  message(FATAL_ERROR "${LAYER} holds a weak reference, which links as a null address when nothing defines it "
                      "(use a hook; see docs/architecture.md):\n${weak}")
endif()

# Edges, each with the first symbol that makes it.
foreach(m ${modules})
  set(to_${m} "")
  foreach(sym ${uses_${m}})
    if(DEFINED "def_${sym}")
      set(d "${def_${sym}}")
      if(NOT d STREQUAL m AND NOT d IN_LIST to_${m})
        list(APPEND to_${m} ${d})
        set("why_${m}_${d}" ${sym})
      endif()
    endif()
  endforeach()
endforeach()

# A module is in a cycle when a path leads from it back to itself; the
# report shows that path with one symbol per step.
set(report "")
set(seen_in_cycle "")
foreach(start ${modules})
  if(start IN_LIST seen_in_cycle)
    continue()
  endif()
  set(queue ${to_${start}})
  set(visited ${to_${start}})
  foreach(d ${to_${start}})
    set(prev_${d} ${start})
  endforeach()
  set(found OFF)
  while(queue)
    list(POP_FRONT queue v)
    if(v STREQUAL start)
      set(found ON)
      break()
    endif()
    foreach(w ${to_${v}})
      if(NOT w IN_LIST visited)
        list(APPEND visited ${w})
        list(APPEND queue ${w})
        set(prev_${w} ${v})
      endif()
    endforeach()
  endwhile()
  if(found)
    set(path "")
    set(v ${start})
    while(TRUE)
      set(p ${prev_${v}})
      list(PREPEND path "    ${p} -> ${v}  (${why_${p}_${v}})")
      list(APPEND seen_in_cycle ${v})
      set(v ${p})
      if(v STREQUAL start)
        break()
      endif()
    endwhile()
    list(JOIN path "\n" path)
    string(APPEND report "  ${start}:\n${path}\n")
  endif()
  foreach(v ${visited})
    unset(prev_${v})
  endforeach()
endforeach()
if(report)
  # Readable names where c++filt is at hand.
  find_program(CXXFILT c++filt)
  if(CXXFILT)
    get_filename_component(tmp "${STAMP}.syms" ABSOLUTE)
    file(WRITE ${tmp} "${report}")
    execute_process(COMMAND ${CXXFILT} INPUT_FILE ${tmp} OUTPUT_VARIABLE report)
    file(REMOVE ${tmp})
  endif()
  message(FATAL_ERROR "The modules of ${LAYER} call one another in a cycle "
                      "(see the module order in docs/architecture.md):\n${report}")
endif()
file(WRITE ${STAMP} "")
