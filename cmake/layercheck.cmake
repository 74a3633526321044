# Fails when a file of a layer folder includes a header of a layer above it,
# of a folder that is not a layer, or declares a weak symbol. Run at build
# time:
#   cmake -DLIB=<lib dir> -DTOP=<source dir> -DLAYERS=platform:access:... -DSTAMP=<file> -P layercheck.cmake
#
# Every include form that can reach another folder is read: "dir/x.h",
# <dir/x.h> (for a layer or a folder of the source tree; system headers such
# as <sys/socket.h> are not the suite's) and "../dir/x.h". A weak symbol
# (__attribute__((weak)), [[gnu::weak]], #pragma weak) that nothing defines
# links as a null address, so a call into a layer above would pass the link
# check: a hook replaces it.
cmake_minimum_required(VERSION 3.20)
string(REPLACE ":" ";" layers "${LAYERS}")
file(GLOB top_entries LIST_DIRECTORIES true RELATIVE ${TOP} ${TOP}/*)
set(tree_dirs "")
foreach(e ${top_entries})
  if(IS_DIRECTORY ${TOP}/${e} AND NOT e MATCHES "^\\.")
    list(APPEND tree_dirs ${e})
  endif()
endforeach()
set(bad "")
list(LENGTH layers n)
math(EXPR last "${n} - 1")
foreach(i RANGE ${last})
  list(GET layers ${i} layer)
  file(GLOB_RECURSE files ${LIB}/${layer}/*.h ${LIB}/${layer}/*.cpp)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${LIB} ${f})
    file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]([.][.]/)*[A-Za-z0-9_]+/|weak")
    foreach(line ${lines})
      string(STRIP "${line}" line)
      if(line MATCHES "__attribute__[ \t]*\\(\\(.*weak|\\[\\[[ \t]*(gnu::)?weak|^#[ \t]*pragma[ \t]+weak")
        string(APPEND bad "  lib/${rel}: ${line}  (a weak symbol: use a hook)\n")
        continue()
      endif()
      if(NOT line MATCHES "^#[ \t]*include[ \t]*([\"<])(([.][.]/)*)([A-Za-z0-9_]+)/")
        continue()
      endif()
      set(form "${CMAKE_MATCH_1}")
      set(up "${CMAKE_MATCH_2}")
      set(dir "${CMAKE_MATCH_4}")
      list(FIND layers ${dir} j)
      if(up STREQUAL "../")
        # "../dir/..." from a layer folder names a sibling of the layer.
      elseif(up)
        # Climbing out of lib/: a folder of the source tree, never a layer.
        set(j -1)
      elseif(form STREQUAL "<" AND j EQUAL -1 AND NOT dir IN_LIST tree_dirs)
        continue()   # a system header
      endif()
      if(j EQUAL -1 OR j GREATER i)
        string(APPEND bad "  lib/${rel}: ${line}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "A layer includes a header of a layer above it or of a folder that is not a layer, "
                      "or declares a weak symbol (see docs/architecture.md):\n${bad}")
endif()
file(WRITE ${STAMP} "")
