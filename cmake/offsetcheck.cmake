# Fails when a file outside the codecs reads or writes a byte buffer at a
# literal position. Run at build time:
#   cmake -DTOP=<source dir> -DDIRS=lib:sim:... -DDOC=<docs/architecture.md> -DSTAMP=<file> -P offsetcheck.cmake
#
# The codecs are the files named in the "Codecs" table of
# docs/architecture.md (a header stands for its .cpp too); only they spell
# byte positions. Everywhere else these count as a literal position:
#   - a byte-order helper at a literal offset: bo::get_be16(p + 4),
#     bo::put_be32(&b[6], v);
#   - an indexed byte: b[12] where b is declared in the file as a byte array
#     or pointer (uint8_t, unsigned char, std::byte);
#   - a literal offset into such a buffer handed on: memcpy(x, b + 48, n).
# A declaration (uint8_t b[8]) is not a read.
cmake_minimum_required(VERSION 3.20)

# The codec files, from the table.
file(STRINGS ${DOC} doc)
set(in_codecs OFF)
set(codecs "")
file(GLOB top_entries LIST_DIRECTORIES true RELATIVE ${TOP} ${TOP}/*)
foreach(line ${doc})
  if(line MATCHES "^## ")
    if(line MATCHES "^## Codecs")
      set(in_codecs ON)
    else()
      set(in_codecs OFF)
    endif()
    continue()
  endif()
  if(NOT in_codecs OR NOT line MATCHES "^\\|")
    continue()
  endif()
  string(REGEX MATCHALL "`[A-Za-z0-9_/]+\\.(h|cpp)" names "${line}")
  foreach(n ${names})
    string(SUBSTRING "${n}" 1 -1 n)
    string(REGEX MATCH "^[A-Za-z0-9_]+" first "${n}")
    if(first IN_LIST top_entries AND NOT EXISTS ${TOP}/lib/${n})
      set(path ${n})
    else()
      set(path lib/${n})
    endif()
    string(REGEX REPLACE "\\.(h|cpp)$" "" stem "${path}")
    list(APPEND codecs ${stem}.h ${stem}.cpp)
  endforeach()
endforeach()
if(NOT codecs)
  message(FATAL_ERROR "offsetcheck: no codec files found in the Codecs table of ${DOC}")
endif()

set(lit "(0x[0-9a-fA-F]+|[0-9]+)")
set(bytetype "(uint8_t|unsigned char|std::byte|u_char)")
string(REPLACE ":" ";" dirs "${DIRS}")
set(bad "")
foreach(d ${dirs})
  file(GLOB_RECURSE files RELATIVE ${TOP} ${TOP}/${d}/*.h ${TOP}/${d}/*.cpp)
  foreach(rel ${files})
    if(rel IN_LIST codecs OR rel MATCHES "/fuzz/")
      continue()
    endif()
    file(READ ${TOP}/${rel} text)
    # One list element per line: brackets and semicolons would keep CMake
    # from splitting it, so they are spelled out first.
    string(REPLACE "[" "<LB>" text "${text}")
    string(REPLACE "]" "<RB>" text "${text}")
    string(REPLACE ";" "<SC>" text "${text}")
    string(REPLACE "\\" "<BS>" text "${text}")
    # Byte arrays and byte pointers declared in the file.
    string(REGEX MATCHALL "${bytetype}[ \t]+(const[ \t]+)?([*][ \t]*(const[ \t]+)?)?[A-Za-z_][A-Za-z0-9_]*[ \t]*(<LB>|[*])?"
           decls "${text}")
    set(names "")
    foreach(decl ${decls})
      if(decl MATCHES "[*][ \t]*(const[ \t]+)?([A-Za-z_][A-Za-z0-9_]*)[ \t]*$")
        list(APPEND names ${CMAKE_MATCH_2})
      elseif(decl MATCHES "([A-Za-z_][A-Za-z0-9_]*)[ \t]*<LB>$")
        list(APPEND names ${CMAKE_MATCH_1})
      endif()
    endforeach()
    list(REMOVE_DUPLICATES names)
    list(REMOVE_ITEM names const)
    # A name that the file also declares with another type (a vector of
    # words, a text buffer) is not taken for a byte buffer.
    set(kept "")
    foreach(n ${names})
      if(NOT text MATCHES "(^|[^A-Za-z0-9_:])(char|int|long|short|bool|auto|string|Words|uint(16|32|64)_t|int(8|16|32|64)_t|size_t)[ \t]*[*&]?[ \t]*${n}[ \t]*(<LB>|[=;,)(])")
        list(APPEND kept ${n})
      endif()
    endforeach()
    set(names ${kept})
    set(idx_re "")
    if(names)
      list(JOIN names "|" alt)
      set(idx_re "(^|[^A-Za-z0-9_.>])(${alt})(<LB>[ \t]*${lit}[ \t]*<RB>|[ \t]*[+][ \t]*${lit}[ \t]*[,)])")
    endif()
    string(REPLACE "\n" " ;" lines "${text}")
    set(no 0)
    foreach(line ${lines})
      math(EXPR no "${no} + 1")
      string(REGEX REPLACE "//.*$" "" code "${line}")
      set(hit OFF)
      if(code MATCHES "bo::[a-z_0-9]+[(][^,)]*[+][ \t]*${lit}[ \t]*([,)+-]|<RB>)"
         OR code MATCHES "bo::[a-z_0-9]+[(][ \t]*&[A-Za-z_][A-Za-z0-9_.>-]*<LB>[ \t]*${lit}[ \t]*<RB>")
        set(hit ON)
      elseif(idx_re AND code MATCHES "${idx_re}")
        set(name ${CMAKE_MATCH_2})
        # A declaration is not a read.
        if(NOT code MATCHES "${bytetype}[ \t]+(const[ \t]+)?${name}[ \t]*<LB>")
          set(hit ON)
        endif()
      endif()
      if(hit)
        string(STRIP "${line}" shown)
        string(REPLACE "<LB>" "[" shown "${shown}")
        string(REPLACE "<RB>" "]" shown "${shown}")
        string(REPLACE "<SC>" ";" shown "${shown}")
        string(REPLACE "<BS>" "\\" shown "${shown}")
        string(APPEND bad "  ${rel}:${no}: ${shown}\n")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "Byte positions outside the codecs (read and write them through the block's codec, "
                      "see Codecs in docs/architecture.md):\n${bad}")
endif()
file(WRITE ${STAMP} "")
