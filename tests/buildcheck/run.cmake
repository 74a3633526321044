# The structure checks of the build, each shown failing on a deliberate
# violation: a scratch tree with the project's CMakeLists.txt, cmake/ and the
# architecture document (its module order rows of the two layers are the
# scratch tree's), two small layers, configured once for all cases (the
# configure step is the dear part); then each case puts its bad file in, builds
# only the targets its check runs in and must see the build stop with the
# check's message, and must see it pass again once the file is mended. The
# cases share the tree one at a time (a resource lock in tests/CMakeLists.txt)
# and each first puts the clean files back.
#   cmake -DSRC=<source dir> -DWORK=<scratch dir>
#         -DCASE=configure|includes|offsets|cycles|excodes|subfolders|outside|order|remove -P run.cmake
cmake_minimum_required(VERSION 3.20)

set(tree ${WORK}/tree)

# Writes a file of the clean tree only when its text differs, so that an
# unchanged file does not make the next build redo its steps.
function(put path text)
  if(EXISTS ${path})
    file(READ ${path} have)
    if(have STREQUAL text)
      return()
    endif()
  endif()
  file(WRITE ${path} "${text}")
endfunction()

# The clean tree: two layers; platform's modules p < q call nothing of
# access; access has a and b, and c in a sub-folder (a, c < b). Files a case
# adds are removed.
function(clean_tree)
  file(REMOVE ${tree}/lib/access/r1.cpp ${tree}/lib/access/r2.cpp ${tree}/lib/access/r3.cpp
       ${tree}/lib/access/getldev.h ${tree}/lib/platform/byteorder.h ${tree}/lib/stray.cpp
       ${tree}/lib/access/sub/deeper/d.cpp ${tree}/lib/access/sub/deeper/a.cpp)
  file(REMOVE_RECURSE ${tree}/lib/platform/sub)
  put(${tree}/tests/CMakeLists.txt "")
  put(${tree}/tools/t.h "#pragma once\n")
  put(${tree}/lib/platform/p.h "#pragma once\n#include <cstdint>\n#include <sys/types.h>\nint p_one();\n")
  put(${tree}/lib/platform/p.cpp "#include \"platform/p.h\"\nint p_one() { return 1; }\n")
  put(${tree}/lib/platform/q.cpp "#include \"platform/p.h\"\nint q_two() { return p_one() + 1; }\n")
  put(${tree}/lib/access/a.h "#pragma once\nint a_one();\nint b_one();\n")
  put(${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\n")
  put(${tree}/lib/access/b.cpp "#include \"access/a.h\"\nint b_one() { return a_one() + 1; }\n")
  file(REMOVE ${tree}/lib/platform/excodes.h ${tree}/lib/access/codes.h ${tree}/tools/codes.h)
  put(${tree}/lib/access/sub/c.cpp "int c_one() { return 3; }\n")
endfunction()

if(CASE STREQUAL "configure")
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/lib/platform ${tree}/lib/access ${tree}/tests ${tree}/docs ${tree}/tools)
  file(COPY ${SRC}/CMakeLists.txt DESTINATION ${tree})
  file(COPY ${SRC}/cmake DESTINATION ${tree})
  # The module order of the scratch layers.
  file(READ ${SRC}/docs/architecture.md doc)
  string(REGEX REPLACE "\n\\| platform \\|[^\n]*" "\n| platform | `p` < `q` |" doc "${doc}")
  string(REGEX REPLACE "\n\\| access \\|[^\n]*" "\n| access | `a`, `c` (in a sub-folder) < `b` |" doc "${doc}")
  file(WRITE ${tree}/docs/architecture.md "${doc}")
  clean_tree()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G Ninja -DKLIVM_BENCH=OFF
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "the scratch tree does not configure:\n${out}")
  endif()
  return()
elseif(CASE STREQUAL "remove")
  file(REMOVE_RECURSE ${tree})
  return()
endif()
if(NOT EXISTS ${tree}/build/CMakeCache.txt)
  message(FATAL_ERROR "no configured scratch tree in ${tree}: run the case \"configure\" first")
endif()
clean_tree()

# The targets the case's check runs in: the include and offset checks run
# before any compile; the cycle check after the access library is archived,
# the order check after that.
if(CASE STREQUAL "cycles")
  set(targets klivm_platform klivm_access)
elseif(CASE STREQUAL "excodes")
  set(targets klivm_excodecheck)
elseif(CASE STREQUAL "order")
  set(targets klivm_modorder)
else()
  set(targets klivm_layercheck)
endif()

# Builds the scratch tree: expect "ok", or the texts the failure must show
# (each of them: one build shows every violation it meets).
function(build_expect what expect)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}/build --target ${targets} RESULT_VARIABLE rc
                  OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect STREQUAL "ok")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what}: the build should pass:\n${out}")
    endif()
  else()
    if(rc EQUAL 0)
      message(FATAL_ERROR "${what}: the build passed; the check should have refused it")
    endif()
    foreach(text ${expect} ${ARGN})
      string(FIND "${out}" "${text}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "${what}: the build failed without \"${text}\":\n${out}")
      endif()
    endforeach()
  endif()
  message(STATUS "${what}: as expected")
endfunction()

build_expect("the clean tree" ok)

if(CASE STREQUAL "includes")
  # Every form of reaching a layer above or a folder that is not a layer,
  # and a weak symbol; system headers in angle brackets stay allowed.
  # The check names every bad line of a run: all the forms in one build.
  set(p_h "#pragma once\n#include <cstdint>\n#include <sys/types.h>\nint p_one();\n")
  set(forms "#include \"access/a.h\"" "#include <access/a.h>" "#include \"../access/a.h\""
            "#include \"../../tools/t.h\"" "#include <tools/t.h>")
  set(all "${p_h}")
  foreach(bad ${forms})
    string(APPEND all "${bad}\n")
  endforeach()
  set(named "")
  foreach(bad ${forms})
    list(APPEND named "lib/platform/p.h: ${bad}")
  endforeach()
  file(WRITE ${tree}/lib/platform/p.h "${all}")
  build_expect("platform including each bad form" ${named})
  file(WRITE ${tree}/lib/platform/p.h "${p_h}int p_hook() __attribute__((weak));\n")
  build_expect("a weak symbol" "(a weak symbol: use a hook)")
  file(WRITE ${tree}/lib/platform/p.h "${p_h}")
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "offsets")
  # A byte position spelled outside the codec files, in each form the check
  # reads; the same line in a file the Codecs table lists passes.
  set(head "#include <cstdint>\n#include <cstring>\n#include \"platform/byteorder.h\"\n")
  file(WRITE ${tree}/lib/platform/byteorder.h
       "#pragma once\n#include <cstdint>\nnamespace bo { inline uint16_t get_be16(const uint8_t *p) { return uint16_t(p[0] << 8 | p[1]); } }\n")
  # Each form in a file of its own, all in one build.
  set(k 0)
  set(named "")
  foreach(bad "int f(const uint8_t *p) { return bo::get_be16(p + 4); }"
              "int f(const uint8_t *blk) { return blk[12]; }"
              "void f(uint8_t *out, const uint8_t *blk) { memcpy(out, blk + 48, 4); }")
    math(EXPR k "${k} + 1")
    file(WRITE ${tree}/lib/access/r${k}.cpp "${head}${bad}\n")
    list(APPEND named "lib/access/r${k}.cpp:4: ${bad}")
  endforeach()
  build_expect("each form of a byte position" ${named})
  file(REMOVE ${tree}/lib/access/r1.cpp ${tree}/lib/access/r2.cpp ${tree}/lib/access/r3.cpp)
  file(WRITE ${tree}/lib/access/getldev.h "#pragma once\n${head}inline int f(const uint8_t *p) { return bo::get_be16(p + 4); }\n")
  build_expect("the same read in a codec" ok)
elseif(CASE STREQUAL "cycles")
  # a calls b and b calls a: a cycle inside the access layer.
  file(WRITE ${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\nint a_two() { return b_one() * 2; }\n")
  build_expect("a cycle between a and b, and its report" "call one another in a cycle" "a -> b  (b_one())")
  file(WRITE ${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\n")
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "excodes")
  # A result code defined outside its table, in each form the check reads, in
  # a layer and in a program folder; the table itself, uses of its codes, and
  # the words in comments and texts pass.
  file(WRITE ${tree}/lib/platform/excodes.h "#pragma once\nconstexpr int EX_COMERR = -1;\n")
  string(CONCAT uses "#pragma once\n#include \"platform/excodes.h\"\n"
         "// EX_OLD = -1 was the former name\n"
         "inline int u1(int rc) { return rc == EX_COMERR ? 1 : 0; }\n"
         "inline const char *u2() { return \"[EX_COMERR] = -1 \\\" EX_X = 2\"; }\n"
         "inline char u3() { return '\"'; }   // EX_Y = 3\n"
         "/* EX_Z = 4 */\n")
  string(CONCAT all "${uses}"
         "constexpr int EX_REQARG = -2;\n"
         "constexpr int A_ONE = 1,\n              EX_INVARG = -3;\n"
         "enum : int { EX_UNWOPT = -4 };\n"
         "enum {\n    A_TWO,\n    EX_ATTHOR\n};\n"
         "#define EX_ATTDBG (-6)\n"
         "static const int EX_INVNAM{-7};\n"
         "int EX_OPTINV;\n"
         "using EX_ENOENT = int;\n"
         "#define CODE(w) EX_##w\n")
  file(WRITE ${tree}/lib/access/codes.h "${all}")
  file(WRITE ${tree}/tools/codes.h "#pragma once\nconstexpr int EX_ENODEV = -10;\n")
  build_expect("each form of a code defined outside the table"
               "lib/access/codes.h: EX_REQARG" "lib/access/codes.h: EX_INVARG" "lib/access/codes.h: EX_UNWOPT"
               "lib/access/codes.h: EX_ATTHOR" "lib/access/codes.h: EX_ATTDBG" "lib/access/codes.h: EX_INVNAM"
               "lib/access/codes.h: EX_OPTINV" "lib/access/codes.h: EX_ENOENT" "lib/access/codes.h: EX_  (EX_##)"
               "tools/codes.h: EX_ENODEV")
  file(WRITE ${tree}/lib/access/codes.h "${uses}")
  file(REMOVE ${tree}/tools/codes.h)
  build_expect("the table and the uses of its codes" ok)
elseif(CASE STREQUAL "subfolders")
  # A layer's sub-folders are the layer's: a header there is read by the
  # include check, a source there is built into the layer's library and
  # read by the cycle check.
  file(MAKE_DIRECTORY ${tree}/lib/platform/sub)
  file(WRITE ${tree}/lib/platform/sub/s.h "#pragma once\n#include \"access/a.h\"\n")
  build_expect("a header in a sub-folder including a layer above" "lib/platform/sub/s.h: #include \"access/a.h\"")
  file(REMOVE_RECURSE ${tree}/lib/platform/sub)
  set(targets klivm_platform klivm_access)
  file(WRITE ${tree}/lib/access/sub/c.cpp "#include \"access/a.h\"\nint c_one() { return a_one() + 3; }\n")
  file(WRITE ${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint c_one();\nint a_one() { return p_one(); }\nint a_two() { return c_one() * 2; }\n")
  build_expect("a cycle through a module of a sub-folder" "call one another in a cycle" "a -> c  (c_one())"
               "c -> a  (a_one())")
  clean_tree()
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "outside")
  # A source under lib/ outside the layers' folders stops the configure step
  # (which the build runs again when lib/ gains a file), and so does a second
  # source of a layer with a module's name.
  file(WRITE ${tree}/lib/stray.cpp "int stray() { return 0; }\n")
  build_expect("a source outside the layers" "lib/stray.cpp is outside the layers")
  file(REMOVE ${tree}/lib/stray.cpp)
  build_expect("the tree without it" ok)
  file(MAKE_DIRECTORY ${tree}/lib/access/sub/deeper)
  file(WRITE ${tree}/lib/access/sub/deeper/a.cpp "int a_three() { return 3; }\n")
  build_expect("two modules of one name" "lib/access/sub/deeper/a.cpp: another source of lib/access is named a too")
  file(REMOVE ${tree}/lib/access/sub/deeper/a.cpp)
  build_expect("the tree without it" ok)
elseif(CASE STREQUAL "order")
  # c (row 1) calling b (row 2) breaks the order without a cycle; a module
  # that is not in the table is refused too, however deep its folder.
  file(WRITE ${tree}/lib/access/sub/c.cpp "#include \"access/a.h\"\nint c_one() { return b_one() + 3; }\n")
  file(MAKE_DIRECTORY ${tree}/lib/access/sub/deeper)
  file(WRITE ${tree}/lib/access/sub/deeper/d.cpp "int d_one() { return 4; }\n")
  build_expect("a module using one of a higher row, and one not in the table" "break the module order"
               "c (row 1) uses b (row 2): b_one()" "lib/access/sub/deeper/d.cpp: the module d is not in the table")
  clean_tree()
  build_expect("the mended tree" ok)
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
clean_tree()
