# The structure checks of the build, each shown failing on a deliberate
# violation in every form it reads: a scratch tree with the project's
# CMakeLists.txt and cmake/, a small codec list with the architecture
# document's table of it and the module order rows of the scratch layers,
# two small layers and a side library on the lower one, configured once for
# all cases with the source checker this build made (SRCCHECK); then each
# case puts its bad files in, builds only the targets its check runs in and
# must see the build stop with the check's message naming each bad line,
# and must see it pass again once the files are mended. The cases share the
# tree one at a time (a resource lock in tests/CMakeLists.txt) and each
# first puts the clean files back.
#   cmake -DSRC=<source dir> -DWORK=<scratch dir> -DSRCCHECK=<klivm_srccheck>
#         -DCASE=configure|includes|codecs|hooks|links|cycles|excodes|subfolders|outside|order|side|remove
#         -P run.cmake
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

set(codec_list "# the scratch tree's codecs\nlib/platform/wireblock.h  the wire block\nlib/platform/byteorder.h  byte order\nlib/access/getldev.h  a block\n")
string(CONCAT scratch_doc "# Architecture\n\n## Codecs\n\n| block | codec |\n|---|---|\n"
       "| the wire block | `platform/wireblock.h` |\n| byte order | `platform/byteorder.h` |\n| a block | `access/getldev.h` |\n\n"
       "## Module order\n\n| layer | modules |\n|---|---|\n| platform | `p` < `q` |\n"
       "| access | `a`, `c` (in a sub-folder) < `b` |\n\n"
       "## Hooks\n\n| layer | installed from above | inside the layer | test seams |\n|---|---|---|---|\n"
       "| platform | `p_set_source` | | |\n| access | | | |\n\n## Checks\n")
# The scratch tree's table of result codes.
string(CONCAT excodes_table "#pragma once\nconstexpr int EX_COMERR = -1;\nconstexpr int EX_REQARG = -2;\n"
       "constexpr int EX_INVARG = -3;\nconstexpr int EX_ENOMEM = -11;\nconstexpr int EX_NOTYET = -255;\n"
       "constexpr int EX_TABLE_SIZE = 128;\n")
set(p_hooks "#pragma once\n// ---- Hooks the layers above install ----\n\n// The source of p.\n// Installed by: access.\n// Default: -26.\ntypedef int (*p_source_fn)();\nvoid p_set_source(p_source_fn fn);\n")

# The clean tree: two layers; platform's modules p < q call nothing of
# access, p offers one hook; access has a and b, and c in a sub-folder
# (a, c < b); one codec; the side library of tools/inqarr on platform (the
# project's KLIVM_SIDE_LIBS), whose j uses i and i uses p. Files a case adds
# are removed.
function(clean_tree)
  file(REMOVE_RECURSE ${tree}/lib/platform/sub ${tree}/lib/access/top ${tree}/sim ${tree}/frontend ${tree}/adapter)
  file(GLOB case_files ${tree}/lib/access/r*.cpp ${tree}/lib/access/v*.cpp)
  if(case_files)
    file(REMOVE ${case_files})
  endif()
  file(REMOVE ${tree}/lib/access/r1.cpp ${tree}/lib/access/r2.cpp ${tree}/lib/access/r3.cpp
       ${tree}/lib/access/r4.cpp ${tree}/lib/access/r5.cpp ${tree}/lib/access/r6.cpp ${tree}/lib/access/r7.cpp
       ${tree}/lib/access/r8.cpp ${tree}/lib/access/r9.cpp ${tree}/lib/platform/w.h ${tree}/lib/stray.cpp
       ${tree}/lib/access/sub/s.h ${tree}/lib/access/sub/s.cpp
       ${tree}/lib/access/sub/deeper/d.cpp ${tree}/lib/access/sub/deeper/a.cpp ${tree}/lib/access/hooks.h
       ${tree}/lib/access/h1.h ${tree}/lib/access/h3.h ${tree}/lib/access/h5.h ${tree}/lib/access/h7.h
       ${tree}/tools/inqarr/s.h ${tree}/tools/x.cpp ${tree}/lib/access/x.h
       ${tree}/lib/access/sub/h.h ${tree}/lib/access/sub/h.cpp ${tree}/lib/access/sub/codes.h
       ${tree}/lib/access/getldev.cpp ${tree}/lib/access/sub/vsub.cpp)
  put(${tree}/cmake/codecs.list "${codec_list}")
  put(${tree}/docs/architecture.md "${scratch_doc}")
  put(${tree}/tests/CMakeLists.txt "")
  put(${tree}/tools/t.h "#pragma once\n")
  # The byte order and the wire block of the project, which the case of the
  # codecs compiles against.
  file(READ ${SRC}/lib/platform/byteorder.h text)
  put(${tree}/lib/platform/byteorder.h "${text}")
  file(READ ${SRC}/lib/platform/wireblock.h text)
  put(${tree}/lib/platform/wireblock.h "${text}")
  put(${tree}/lib/platform/p.h "#pragma once\n#include <cstdint>\n#include <sys/types.h>\nint p_one();\n")
  put(${tree}/lib/platform/p.cpp "#include \"platform/p.h\"\n#include \"platform/hooks.h\"\nnamespace {\np_source_fn g_source = nullptr;\n}\nint p_one() { return g_source ? g_source() : 1; }\nvoid p_set_source(p_source_fn fn) { g_source = fn; }\n")
  put(${tree}/lib/platform/hooks.h "${p_hooks}")
  put(${tree}/lib/platform/q.cpp "#include \"platform/p.h\"\nint q_two() { return p_one() + 1; }\n")
  put(${tree}/lib/access/a.h "#pragma once\nint a_one();\nint b_one();\n")
  put(${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\n")
  put(${tree}/lib/access/b.cpp "#include \"access/a.h\"\nint b_one() { return a_one() + 1; }\n")
  put(${tree}/lib/access/getldev.h
      "#pragma once\n#include <cstdint>\n#include \"platform/wireblock.h\"\nstruct reply_t { wire_block<512> reply; be16_list<64> ldevs; };\ninline int reply_mode(wire_cref b) { return wire_bytes(b)[19]; }\n")
  put(${tree}/lib/platform/excodes.h "${excodes_table}")
  file(REMOVE ${tree}/lib/access/codes.h ${tree}/lib/access/alias.h
       ${tree}/lib/access/sub/bare.cpp ${tree}/tools/codes.h)
  file(REMOVE_RECURSE ${tree}/tests/unit)
  put(${tree}/lib/access/sub/c.cpp "int c_one() { return 3; }\n")
  put(${tree}/tools/CMakeLists.txt "add_library(klivm_inqarr STATIC inqarr/i.cpp inqarr/j.cpp)
target_link_libraries(klivm_inqarr PUBLIC klivm_platform)\nklivm_check_library(klivm_inqarr)\n")
  put(${tree}/tools/inqarr/i.h "#pragma once\nint i_one();\nint j_one();\n")
  put(${tree}/tools/inqarr/i.cpp "#include \"i.h\"\n#include \"platform/p.h\"\nint i_one() { return p_one(); }\n")
  put(${tree}/tools/inqarr/j.cpp "#include \"i.h\"\nint j_one() { return i_one() + 1; }\n")
endfunction()

if(CASE STREQUAL "configure")
  file(REMOVE_RECURSE ${tree})
  file(MAKE_DIRECTORY ${tree}/lib/platform ${tree}/lib/access ${tree}/tests ${tree}/docs ${tree}/tools/inqarr)
  file(COPY ${SRC}/CMakeLists.txt DESTINATION ${tree})
  file(COPY ${SRC}/cmake DESTINATION ${tree})
  clean_tree()
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build -G Ninja -DKLIVM_BENCH=OFF
                          -DKLIVM_SRCCHECK=${SRCCHECK}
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

# The targets the case's check runs in: the source checks run before any
# compile; the link check links a layer whole; the cycle and weak-reference
# check runs once a library is archived, the order check after that.
if(CASE STREQUAL "cycles")
  set(targets klivm_platform klivm_access)
elseif(CASE STREQUAL "excodes")
  set(targets klivm_excodecheck)
elseif(CASE STREQUAL "order")
  set(targets klivm_modorder)
elseif(CASE STREQUAL "links")
  set(targets klivm_platform_linkcheck)
else()
  set(targets klivm_layercheck)
endif()

# Builds the scratch tree: expect "ok", or the texts the failure must show
# (each of them: one build shows every violation it meets).
function(build_expect what expect)
  # Every check runs again on every build, on what it reads made afresh: a
  # file changed in the same tick of the file system's clock as the last
  # stamp of a source check, or as the last object, library or order stamp
  # made from it, looks unchanged to ninja, and the case would read the
  # verdict of the files before it. So the stamps of the source checks, and
  # the objects, libraries, link checks and order stamps of the scratch
  # layers and the side library, go first.
  file(GLOB_RECURSE made ${tree}/build/*.cpp.o ${tree}/build/*.a)
  file(GLOB checks ${tree}/build/layercheck/*.order ${tree}/build/layercheck/*_linkcheck)
  file(REMOVE ${made} ${checks} ${tree}/build/layercheck.stamp ${tree}/build/codeccheck.stamp
       ${tree}/build/hookcheck.stamp ${tree}/build/excodecheck.stamp)
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${tree}/build --target ${targets} ${build_args} RESULT_VARIABLE rc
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
  by_hand("${what}")
endfunction()

# The source checks as a maintainer runs them by hand, the build's own
# command lines taken from the top with "--top ." and every path relative,
# give the same findings and exit status as with the absolute top: on the
# clean tree and on each refused form.
function(by_hand what)
  if(NOT targets MATCHES "klivm_layercheck|klivm_excodecheck")
    return()
  endif()
  file(STRINGS ${tree}/build/build.ninja cmds REGEX "klivm_srccheck (layers|codecs|hooks|excodes) ")
  foreach(cmd ${cmds})
    string(REGEX REPLACE "^.* && " "" cmd "${cmd}")
    string(REGEX REPLACE "--stamp [^ ]+" "--stamp ${tree}/build/byhand.stamp" cmd "${cmd}")
    string(REPLACE "--top ${tree} " "--top . " rel "${cmd}")
    string(REPLACE "${tree}/" "./" rel "${rel}")
    separate_arguments(abs_args UNIX_COMMAND "${cmd}")
    separate_arguments(rel_args UNIX_COMMAND "${rel}")
    execute_process(COMMAND ${abs_args} WORKING_DIRECTORY ${tree}/build RESULT_VARIABLE abs_rc OUTPUT_VARIABLE abs_out
                    ERROR_VARIABLE abs_out)
    execute_process(COMMAND ${rel_args} WORKING_DIRECTORY ${tree} RESULT_VARIABLE rel_rc OUTPUT_VARIABLE rel_out
                    ERROR_VARIABLE rel_out)
    if(NOT abs_rc STREQUAL rel_rc OR NOT abs_out STREQUAL rel_out)
      message(FATAL_ERROR "${what}: by hand with --top . the check answers otherwise than with the absolute top:\n"
                          "${cmd}\n(${abs_rc})\n${abs_out}\n${rel}\n(${rel_rc})\n${rel_out}")
    endif()
  endforeach()
  list(LENGTH cmds n)
  message(STATUS "${what}: the ${n} checks by hand with --top . and with the absolute top agree")
endfunction()

# Writes <file> from <head> and a list of bad lines, one after the other,
# and sets <named> to the texts the check must show: "<rel>:<line>: <text>".
# A line given as "a|b" is written as two physical lines (a backslash-newline
# form) and named by its first; "@SC@" stands for a semicolon (which would
# split the list).
function(put_lines file rel head named)
  set(text "${head}")
  string(REGEX MATCHALL "\n" nl "${head}")
  list(LENGTH nl no)
  set(names "")
  foreach(bad ${ARGN})
    math(EXPR no "${no} + 1")
    string(REPLACE "@SC@" ";" bad "${bad}")
    string(REPLACE "|" "\n" written "${bad}")
    string(REGEX REPLACE "\\|.*" "" first "${bad}")
    string(APPEND text "${written}\n")
    list(APPEND names "${rel}:${no}: ${first}")
    string(REGEX MATCHALL "\n" extra "${written}")
    list(LENGTH extra k)
    math(EXPR no "${no} + ${k}")
  endforeach()
  get_filename_component(dir ${tree}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${dir})
  file(WRITE ${tree}/${rel} "${text}")
  set(${named} ${names} PARENT_SCOPE)
endfunction()

build_expect("the clean tree" ok)

if(CASE STREQUAL "includes")
  # Every form of reaching a layer above or a folder that is not a layer;
  # system headers in angle brackets stay allowed. The check names every bad
  # line of a run: all the forms in one build.
  set(p_h "#pragma once\n#include <cstdint>\n#include <sys/types.h>\nint p_one();\n")
  put_lines(lib/platform/p.h lib/platform/p.h "${p_h}" named
    "#include \"access/a.h\""
    "#include <access/a.h>"
    "#include \"../access/a.h\""
    "#include \"../../tools/t.h\""
    "#include <tools/t.h>"
    "#include \"platform/../access/a.h\""
    "#include \"./../access/a.h\""
    "#include /**/ \"access/a.h\""
    "#  /* a comment */ include \"access/a.h\""
    "#include \\|\"access/a.h\""
    "%:include \"access/a.h\""
    "#include_next <access/a.h>"
    "#import \"access/a.h\""
    "#define P_HEADER \"access/a.h\""
    "#include P_HEADER")
  # The define names no header; the macro include is refused as such.
  list(FILTER named EXCLUDE REGEX "#define")
  # A header in a sub-folder of the layer, by the root and by its own folder.
  put_lines(lib/platform/sub/s.h lib/platform/sub/s.h "#pragma once\n" sub
    "#include \"access/a.h\""
    "#include \"../../access/a.h\"")
  build_expect("platform including each bad form" ${named} ${sub} "an include through a macro")
  file(REMOVE_RECURSE ${tree}/lib/platform/sub)
  # The same paths that stay in the layer or below it pass.
  file(WRITE ${tree}/lib/platform/p.h "${p_h}#include \"platform/./byteorder.h\"\n#include \"byteorder.h\"\n")
  file(MAKE_DIRECTORY ${tree}/lib/access/sub)
  file(WRITE ${tree}/lib/access/sub/s.h "#pragma once\n#include \"../a.h\"\n#include \"platform/p.h\"\n#include \"../../platform/p.h\"\n")
  build_expect("includes of the own layer and below, from a sub-folder too" ok)
  file(REMOVE ${tree}/lib/access/sub/s.h)
  # Weak symbols in every spelling.
  put_lines(lib/platform/w.h lib/platform/w.h "#pragma once\n" weak
    "int p_hook() __attribute__((weak))@SC@"
    "int p_hook2() __attribute__((__weak__))@SC@"
    "[[gnu::weak]] int p_hook3()@SC@"
    "#pragma weak p_hook4"
    "_Pragma(\"weak p_hook5\")"
    "asm(\".weak p_hook6\")@SC@"
    "static int p_hook7() __attribute__((weakref(\"p_one\")))@SC@")
  build_expect("a weak symbol in each spelling" ${weak} "(a weak symbol: use a hook)")
  file(REMOVE ${tree}/lib/platform/w.h)
  file(WRITE ${tree}/lib/platform/p.h "${p_h}")
  # The program folders include their own files and what they use: the
  # simulator the byte order and the opcode names, arrcmd and the adapter the
  # platform layer, the other programs every layer; never another program
  # folder.
  file(WRITE ${tree}/sim/w.h "#pragma once\n")
  put_lines(sim/s.h sim/s.h "#pragma once\n#include \"w.h\"\n#include \"platform/byteorder.h\"\n" simulated
    "#include \"access/a.h\""
    "#include \"platform/p.h\"")
  put_lines(frontend/f.h frontend/f.h "#pragma once\n#include \"platform/p.h\"\n" front
    "#include \"access/a.h\""
    "#include <access/a.h>")
  put_lines(adapter/a.h adapter/a.h "#pragma once\n#include \"platform/p.h\"\n" adapted
    "#include \"access/a.h\""
    "#include \"../sim/w.h\""
    "#include \"sim/w.h\""
    "#include \"../frontend/f.h\"")
  build_expect("program folders including what they do not use" ${simulated} ${front} ${adapted}
               "lib/access/a.h is not for sim" "lib/access/a.h is not for frontend" "sim/w.h is not for adapter"
               "lib/access/a.h is not for adapter")
  # manager/, commands/ and tools/ use every layer.
  file(WRITE ${tree}/tools/u.h "#pragma once\n#include \"access/a.h\"\n#include \"platform/p.h\"\n")
  file(REMOVE_RECURSE ${tree}/sim ${tree}/frontend ${tree}/adapter)
  build_expect("the mended tree, and a tool that uses every layer" ok)
  file(REMOVE ${tree}/tools/u.h)
elseif(CASE STREQUAL "codecs")
  # A block that a record keeps is a wire block: the compiler refuses each
  # form of a byte position on it, and of a pointer to its bytes taken from
  # it as it stands (it converts to none). Every row is a function on a line
  # of one file, compiled by the command the build compiles a file of the
  # layer with (the compiler's verdict alone); each row's line must have its
  # diagnostic.
  set(type_rows
      "int f1(rec_t &cb) { return cb.reply[19]@SC@ }"
      "const uint8_t *f2(rec_t &cb) { return cb.reply + 19@SC@ }"
      "const uint8_t *f3(rec_t &cb) { return 19 + cb.reply@SC@ }"
      "const uint8_t *f3m(rec_t &cb) { return cb.reply - 1@SC@ }"
      "int f4(rec_t &cb) { return *cb.reply@SC@ }"
      "int f5(rec_t &cb) { auto &r = cb.reply@SC@ return r[19]@SC@ }"
      "int f6(rec_t &cb) { return cb.reply.at(19)@SC@ }"
      "int f7(rec_t &cb) { return reinterpret_cast<const uint8_t *>(&cb.reply)[19]@SC@ }"
      "int f8(rec_t &cb) { const uint8_t *p = cb.reply@SC@ return p[19]@SC@ }"
      "int f9(rec_t &cb) { return (reinterpret_cast<const uint8_t *>(cb.reply))[19]@SC@ }"
      "int f10(rec_t &cb) { const char *s = (const char *)cb.reply@SC@ return s[19]@SC@ }"
      "int f11(rec_t &cb) { const int8_t *v = reinterpret_cast<const int8_t *>(cb.reply)@SC@ return v[19]@SC@ }"
      "int f12(rec_t &cb) { const uint16_t *v = reinterpret_cast<const uint16_t *>(cb.reply)@SC@ return v[9]@SC@ }"
      "int f13(rec_t &cb) { const uint8_t *p = cb.reply@SC@ return p[1 + 18]@SC@ }"
      "int f14(rec_t &cb) { const uint8_t *p = cb.reply@SC@ return 19[p]@SC@ }"
      "int f15(rec_t &cb, bool x) { const uint8_t *p = cb.reply@SC@ return (x ? p : p)[19]@SC@ }"
      "int f16(rec_t &cb) { const uint8_t *p = cb.reply@SC@ return *std::next(p, 19)@SC@ }"
      "int f17(rec_t &cb) { return AT(cb.reply, 19)@SC@ }"
      "int f18(rec_t &cb) { return [](const auto *b) { return b[19]@SC@ }(cb.reply)@SC@ }"
      "const uint8_t *f19(wire_cref r) { return r@SC@ }"
      "int f20(wire_ref r) { return r[3]@SC@ }")
  set(form_head "#include <cstdint>\n#include <iterator>\n#include \"platform/wireblock.h\"\n#define AT(b, n) ((b)[n])\n")
  put_lines(lib/access/v.cpp lib/access/v.cpp "${form_head}struct rec_t { wire_block<512> reply; };\n" typed ${type_rows})
  file(READ ${tree}/build/compile_commands.json commands)
  string(JSON n LENGTH "${commands}")
  math(EXPR n "${n} - 1")
  foreach(i RANGE ${n})
    string(JSON src GET "${commands}" ${i} file)
    if(src STREQUAL "${tree}/lib/access/a.cpp")
      string(JSON command GET "${commands}" ${i} command)
      string(JSON dir GET "${commands}" ${i} directory)
    endif()
  endforeach()
  separate_arguments(command UNIX_COMMAND "${command}")
  list(FIND command "-o" at)
  list(REMOVE_AT command ${at})
  list(REMOVE_AT command ${at})
  list(FIND command "-c" at)
  math(EXPR at "${at} + 1")
  list(REMOVE_AT command ${at})
  execute_process(COMMAND ${command} ${tree}/lib/access/v.cpp -fsyntax-only WORKING_DIRECTORY ${dir}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(passed "")
  foreach(row ${typed})
    string(REGEX MATCH "^lib/access/v.cpp:[0-9]+:" where "${row}")
    string(FIND "${out}" "${where}" hit)
    if(hit EQUAL -1)
      string(APPEND passed "\n  ${row}")
    endif()
  endforeach()
  if(rc EQUAL 0 OR passed)
    message(FATAL_ERROR "the compiler takes these forms of a byte position in a wire block:${passed}\n${out}")
  endif()
  message(STATUS "each form of a byte position in a wire block, by type: refused")
  # The rule: the name wire_bytes only in the files of the codec list (a
  # header with its .cpp). Each row spells it in a file of no codec: a
  # layer's source and header, a sub-folder's, the program folders'; split
  # over a backslash-newline, in a macro, a generic helper, each form that
  # reads through the pointer it gives. All in one build.
  string(CONCAT head "#include <cstdint>\n#include <iterator>\n#include \"access/getldev.h\"\n"
         "#define AT(b, n) ((b)[n])\nstruct rec_t { wire_block<512> reply; };\n")
  set(name_rows
    "int g1(rec_t &cb) { return wire_bytes(cb.reply)[19]@SC@ }"
    "int g2(rec_t &cb) { const uint8_t *p = wire_bytes(cb.reply)@SC@ return p[19]@SC@ }"
    "int g3(rec_t &cb) { return (reinterpret_cast<const uint8_t *>(wire_bytes(cb.reply)))[19]@SC@ }"
    "int g4(rec_t &cb) { const char *s = (const char *)wire_bytes(cb.reply)@SC@ return s[19]@SC@ }"
    "int g5(rec_t &cb) { auto *v = reinterpret_cast<const uint16_t *>(wire_bytes(cb.reply))@SC@ return v[9]@SC@ }"
    "int g6(rec_t &cb, bool x) { const uint8_t *p = wire_bytes(cb.reply)@SC@ return (x ? p : p)[1 + 18]@SC@ }"
    "int g7(rec_t &cb) { const uint8_t *p = wire_bytes(cb.reply)@SC@ return 19[p] + *std::next(p, 19)@SC@ }"
    "int g8(rec_t &cb) { return AT(wire_bytes(cb.reply), 19)@SC@ }"
    "int g9(rec_t &cb) { return [](const auto *b) { return b[19]@SC@ }(wire_bytes(cb.reply))@SC@ }"
    "const uint8_t *g10(wire_cref r) { return wire_bytes(r)@SC@ }"
    "int g11(reply_t &cb) { return wire_bytes(cb.ldevs)[3]@SC@ }"
    "int g12(wire_cref r) { return wire_\\|bytes(r)[3]@SC@ }"
    "#define BYTES_OF(b) wire_bytes(b)"
    "auto g13 = [](auto &b) { return wire_bytes(b)@SC@ }@SC@")
  put_lines(lib/access/r1.cpp lib/access/r1.cpp "${head}" named ${name_rows})
  put_lines(lib/access/x.h lib/access/x.h "#pragma once\n#include \"access/getldev.h\"\n" header
    "inline int x1(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  set(one "#include \"platform/wireblock.h\"\n")
  put_lines(lib/access/sub/s.cpp lib/access/sub/s.cpp "${one}" sub "int s1(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  put_lines(sim/x.cpp sim/x.cpp "${one}" simulated "int s2(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  put_lines(adapter/x.cpp adapter/x.cpp "${one}" adapted "int s3(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  put_lines(frontend/x.cpp frontend/x.cpp "${one}" front "int s4(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  put_lines(tools/x.cpp tools/x.cpp "${one}" tooled "int s5(wire_cref r) { return wire_bytes(r)[3]@SC@ }")
  build_expect("wire_bytes outside the codecs, in each form and folder" ${named} ${header} ${sub} ${simulated}
               ${adapted} ${front} ${tooled} "wire_bytes outside the codecs")
  clean_tree()
  # What passes: the same forms in the codec's header (inline, also where a
  # file of no codec includes it, by a path through "..") and in its .cpp, a
  # block copied whole anywhere, the name in comments and texts and as a part
  # of another name, and the tests' folder.
  set(in_codec "")
  foreach(row ${name_rows})
    string(REPLACE "@SC@" ";" row "${row}")
    if(row MATCHES "^int g[0-9]+\\(rec_t")
      string(REPLACE "rec_t" "codec_rec_t" row "${row}")
      string(REPLACE "int g" "inline int g" row "${row}")
      string(APPEND in_codec "${row}\n")
    endif()
  endforeach()
  file(APPEND ${tree}/lib/access/getldev.h "#include <iterator>\n#define AT(b, n) ((b)[n])\n"
       "struct codec_rec_t { wire_block<512> reply; };\n${in_codec}")
  string(REPLACE "inline int g" "int h" in_cpp "${in_codec}")
  file(WRITE ${tree}/lib/access/getldev.cpp "#include \"access/getldev.h\"\n${in_cpp}")
  file(WRITE ${tree}/lib/access/v1.cpp "#include \"access/getldev.h\"\n"
       "// wire_bytes(cb.reply) is for the codec alone\nconst char *said = \"wire_bytes\";\nint wire_bytes_seen = 0;\n"
       "int f(reply_t &cb, uint8_t *out) { reply_t c = cb; c.reply.clear(); "
       "cb.reply.load(c.reply, 20); cb.reply.store(out, 8); return reply_mode(cb.reply) + cb.ldevs[3]; }\n")
  file(WRITE ${tree}/lib/access/sub/vsub.cpp
       "#include \"../getldev.h\"\nint s(codec_rec_t &cb) { return g1(cb) + g8(cb); }\n")
  file(MAKE_DIRECTORY ${tree}/tests/unit)
  file(WRITE ${tree}/tests/unit/t.cpp "#include \"platform/wireblock.h\"\nint t(wire_cref r) { return wire_bytes(r)[3]; }\n")
  set(targets klivm_layercheck klivm_access)
  build_expect("the forms in the codec, a block copied whole, the name in texts, and the tests" ok)
  file(REMOVE_RECURSE ${tree}/tests/unit)
  # The codec list and the document's table name the same files.
  file(APPEND ${tree}/cmake/codecs.list "lib/access/a.h  another block\n")
  build_expect("a codec the document does not name" "lib/access/a.h: listed, not in the document's table")
  file(WRITE ${tree}/cmake/codecs.list "${codec_list}")
  string(REPLACE "| a block | `access/getldev.h` |" "| a block | `access/getldev.h` |\n| another block | `access/a.h` |"
         doc "${scratch_doc}")
  file(WRITE ${tree}/docs/architecture.md "${doc}")
  build_expect("a codec of the document that the list does not name" "lib/access/a.h: in the document's table, not listed")
  file(WRITE ${tree}/docs/architecture.md "${scratch_doc}")
  # A listed codec that is gone.
  file(APPEND ${tree}/cmake/codecs.list "lib/access/gone.h  a block no more\n")
  build_expect("a codec list that names a file no more there" "names files that do not exist" "lib/access/gone.h")
  file(WRITE ${tree}/cmake/codecs.list "${codec_list}")
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "hooks")
  # A hook (a function of a layer whose name says it installs, taking a
  # function pointer or a table of them, or a variable of such a type that
  # others can set) declared anywhere but its layer's hooks header, in each
  # form the check reads, all in one build.
  put_lines(lib/access/h1.h lib/access/h1.h "#pragma once\n" own
    "typedef int (*a_source_fn)(int)@SC@"
    "void a_set_source(a_source_fn fn)@SC@"
    "void a_hook_filler(void (*fill)(), int when)@SC@")
  list(REMOVE_AT own 0)
  file(WRITE ${tree}/lib/access/r1.cpp
       "#include \"access/h1.h\"\nvoid a_set_source(a_source_fn) {}\nvoid a_hook_filler(void (*)(), int) {}\n")
  # The platform's hook declared again in a file of access.
  put_lines(lib/access/r2.cpp lib/access/r2.cpp "" again "void p_set_source(int (*fn)())@SC@")
  # A hook that only its definition declares (a layer above reaches it by a
  # declaration of its own).
  put_lines(lib/access/r3.cpp lib/access/r3.cpp "" undeclared "void a_seam_clock(long (*now)()) {}")
  # A hook through an alias of a function pointer, one taking a
  # std::function.
  put_lines(lib/access/h7.h lib/access/h7.h "#pragma once\n#include <functional>\nusing a_cb_t = void (*)(int);\n" more
    "void a_register_cb(a_cb_t cb)@SC@"
    "void a_install_fn(std::function<int()> fn)@SC@")
  file(WRITE ${tree}/lib/access/r7.cpp
       "#include \"access/h7.h\"\nvoid a_register_cb(a_cb_t) {}\nvoid a_install_fn(std::function<int()>) {}\n")
  # A table of functions, and a variable that another file sets.
  put_lines(lib/access/h5.h lib/access/h5.h
    "#pragma once\nstruct a_ops_t { int (*open)(const char *); void (*close)(int); };\n" table
    "void a_install_ops(const a_ops_t *ops)@SC@"
    "extern int (*a_probe_hook)(int)@SC@")
  file(WRITE ${tree}/lib/access/r5.cpp
       "#include \"access/h5.h\"\nvoid a_install_ops(const a_ops_t *) {}\nint (*a_probe_hook)(int) = nullptr;\n")
  # An entry of a hooks header without its default, under no section; one
  # under a section without who installs it.
  file(WRITE ${tree}/lib/platform/hooks.h
       "#pragma once\n// The source of p.\n// Installed by: access.\ntypedef int (*p_source_fn)();\nvoid p_set_source(p_source_fn fn);\n"
       "\n// ---- Hooks the layers above install ----\n\n// The sink of p.\n// Default: none.\nvoid p_set_sink(void (*fn)(int));\n")
  build_expect("a hook declared outside its layer's hooks header, in each form" ${own} ${again} ${undeclared} ${table}
               ${more}
               "the hook a_set_source of access is declared outside lib/access/hooks.h"
               "the hook a_hook_filler of access is declared outside lib/access/hooks.h"
               "the hook p_set_source of access is declared outside lib/access/hooks.h"
               "the hook a_seam_clock of access is not declared in lib/access/hooks.h"
               "the hook a_install_ops of access is declared outside lib/access/hooks.h"
               "the hook a_probe_hook of access is declared outside lib/access/hooks.h"
               "lib/platform/hooks.h:5: p_set_source" "the hook sits under no section of the header"
               "does not say its default" "lib/platform/hooks.h:11: p_set_sink" "does not say who installs it"
               "the hook a_register_cb of access is declared outside lib/access/hooks.h"
               "the hook a_install_fn of access is declared outside lib/access/hooks.h")
  # The same hooks declared in the header pass, and so does what is no hook:
  # a walker that calls back what it is handed, a setter of a value or of a
  # record, a member that sets one object's function, a table that cannot
  # change, what its file keeps to itself.
  file(REMOVE ${tree}/lib/access/r2.cpp ${tree}/lib/access/r3.cpp ${tree}/lib/access/h7.h ${tree}/lib/access/r7.cpp)
  file(WRITE ${tree}/lib/platform/hooks.h "${p_hooks}")
  string(CONCAT a_hooks "#pragma once\n// ---- Hooks inside the layer ----\n\n"
         "// The source of a.\n// Installed by: b.\n// Default: none (-1).\n"
         "typedef int (*a_source_fn)(int);\nvoid a_set_source(a_source_fn fn);\n\n"
         "// The filler of a.\n// Installed by: b.\n// Default: nothing filled.\n"
         "void a_hook_filler(void (*fill)(), int when);\n\n"
         "// ---- Test seams: nothing installs them outside the tests ----\n\n"
         "// The table of a and its probe. Default: none; every call fails.\n"
         "struct a_ops_t;\nvoid a_install_ops(const a_ops_t *ops);\nextern int (*a_probe_hook)(int);\n")
  file(WRITE ${tree}/lib/access/hooks.h "${a_hooks}")
  file(WRITE ${tree}/lib/access/h1.h
       "#pragma once\n#include \"access/hooks.h\"\nint a_each(int (*fn)(int));\nvoid a_set_count(int n);\n"
       "struct rec_t { int n; int (*cb)(int); };\nvoid a_set_rec(rec_t *r);\n"
       "class a_clock {\n  public:\n    static void set_clock(long n);\n    void set_hook(int (*f)());\n"
       "  private:\n    static void set_source(int (*f)());\n};\n")
  file(WRITE ${tree}/lib/access/h5.h
       "#pragma once\n#include \"access/hooks.h\"\nstruct a_ops_t { int (*open)(const char *); void (*close)(int); };\n")
  file(WRITE ${tree}/lib/access/r2.cpp
       "#include \"access/h5.h\"\nnamespace {\nint (*g_probe)(int) = nullptr;\nvoid set_probe(int (*f)(int)) { g_probe = f; }\n"
       "const a_ops_t NONE = {nullptr, nullptr};\n}\nstatic void a_set_local(void (*f)()) { f(); }\n"
       "const a_ops_t *const a_table = &NONE;\nint (*const a_fixed)(int) = nullptr;\n")
  # The headers right, the document's table not: it lacks the hooks of
  # access; then it names one in another section's column and one that no
  # header declares.
  build_expect("hooks that the document's table does not list"
               "a_set_source: in lib/access/hooks.h, not in the Hooks table of docs/architecture.md (row access)"
               "a_probe_hook: in lib/access/hooks.h, not in the Hooks table")
  string(REPLACE "| access | | | |"
         "| access | `a_set_source` | `a_hook_filler` | `a_install_ops`, `a_probe_hook`, `a_set_gone` |"
         doc "${scratch_doc}")
  file(WRITE ${tree}/docs/architecture.md "${doc}")
  build_expect("a Hooks table that differs from the headers"
               "a_set_source: in the section \"inside\" of lib/access/hooks.h, in the column \"above\""
               "a_set_gone: in the Hooks table of docs/architecture.md (row access), not a hook of lib/access/hooks.h")
  string(REPLACE "| access | | | |"
         "| access | | `a_set_source`, `a_hook_filler` | `a_install_ops`, `a_probe_hook` |"
         doc "${scratch_doc}")
  file(WRITE ${tree}/docs/architecture.md "${doc}")
  build_expect("the hooks in their header and in the table, and what is no hook" ok)
elseif(CASE STREQUAL "links")
  # A call into a layer above through a declaration of its own (no include
  # the source check would see) stays undefined when the layer links alone.
  file(WRITE ${tree}/lib/platform/q.cpp "#include \"platform/p.h\"\nint b_one();\nint q_two() { return b_one() + 1; }\n")
  build_expect("platform calling into access" "klivm_platform_linkcheck" "b_one")
  # Made weak in a form the source check does not read (the directive's text
  # split in two), the call links as a null address: the weak reference left
  # in the library fails it.
  file(WRITE ${tree}/lib/platform/q.cpp
       "#include \"platform/p.h\"\nint b_one();\nasm(\".we\" \"ak _Z5b_onev\");\nint q_two() { return b_one() + 1; }\n")
  build_expect("a weak reference into access" "klivm_platform holds a weak reference" "q: _Z5b_onev")
  file(WRITE ${tree}/lib/platform/q.cpp "#include \"platform/p.h\"\nint q_two() { return p_one() + 1; }\n")
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "cycles")
  # a calls b and b calls a: a cycle inside the access layer.
  file(WRITE ${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\nint a_two() { return b_one() * 2; }\n")
  build_expect("a cycle between a and b, and its report" "call one another in a cycle" "a -> b  (b_one())")
  file(WRITE ${tree}/lib/access/a.cpp "#include \"access/a.h\"\n#include \"platform/p.h\"\nint a_one() { return p_one(); }\n")
  build_expect("the mended tree" ok)
  # Every library of the tree, a program folder's too (the adapter's here):
  # its modules in a cycle are refused; a library that the checks do not
  # read stops the configure step.
  set(targets klivm_adapter)
  string(CONCAT adapter_lib "add_library(klivm_adapter STATIC sra1.cpp sra2.cpp sra3.cpp)\n"
         "target_link_libraries(klivm_adapter PUBLIC klivm_platform)\n")
  file(WRITE ${tree}/adapter/CMakeLists.txt "${adapter_lib}klivm_check_library(klivm_adapter)\n")
  file(WRITE ${tree}/adapter/sra1.cpp "int sra_two();\nint sra_one() { return 1; }\nint sra_three() { return sra_two() + 1; }\n")
  file(WRITE ${tree}/adapter/sra2.cpp "int sra_one();\nint sra_two() { return sra_one() + 1; }\n")
  file(WRITE ${tree}/adapter/sra3.cpp "int sra3_one() { return 3; }\n")
  build_expect("a cycle in a program folder's library" "The modules of klivm_adapter call one another in a cycle"
               "sra1 -> sra2  (sra_two())" "sra2 -> sra1  (sra_one())")
  file(WRITE ${tree}/adapter/CMakeLists.txt "${adapter_lib}")
  build_expect("a library left out of the checks"
               "klivm_adapter (adapter/CMakeLists.txt) is a library" "add klivm_check_library(klivm_adapter)")
  file(REMOVE_RECURSE ${tree}/adapter)
  set(targets klivm_platform klivm_access)
  build_expect("the tree without it" ok)
elseif(CASE STREQUAL "excodes")
  # A result code outside its table: an EX_ name defined in each form the
  # check reads, in a layer and in a program folder; an alias of a code (a
  # constant of its value or of its name); a bare negative literal of a code
  # where a value stands. The table itself, uses of its names, -1, numbers
  # that are no whole value, the words in comments and texts, a line that
  # says it holds no result code, and the tests' folder pass.
  string(CONCAT uses "#pragma once\n#include \"platform/excodes.h\"\n"
         "// EX_OLD = -1 was the former name; return -3 once\n"
         "inline int u1(int rc) { return rc == EX_REQARG ? 1 : 0; }\n"
         "inline const char *u2() { return \"[EX_COMERR] = -1 \\\" EX_X = 2 return -3;\"; }\n"
         "inline char u3() { return '\"'; }   // EX_Y = 3\n"
         "/* EX_Z = 4 */\n"
         "inline int u4(int x) { if (x < 0) return -1; return x - 3 + -3 * x + EX_NOTYET; }\n"
         "inline int u5() { return -300; }\n"
         "constexpr int DAY = 86400, AGO = -30 * DAY;\n"
         "inline int u6(int &pending) { pending = -2;   // not a result code: none read ahead\n  return 0; }\n")
  put_lines(lib/access/codes.h lib/access/codes.h "${uses}" defined
    "constexpr int EX_REQARG = -2@SC@"
    "constexpr int A_ONE = 1, EX_INVARG =|    -3@SC@"
    "enum : int { EX_UNWOPT = -4 }@SC@"
    "enum { A_TWO, EX_ATTHOR }@SC@"
    "#define EX_ATTDBG (-6)"
    "static const int EX_INVNAM{-7}@SC@"
    "int EX_OPTINV@SC@"
    "using EX_ENOENT = int@SC@"
    "#define CODE(w) EX_##w")
  put_lines(lib/access/alias.h lib/access/alias.h "#pragma once\n#include \"platform/excodes.h\"\n" alias
    "constexpr int CFG_EX_ENOMEM = -11@SC@"
    "constexpr int TEST_FAILED = -255@SC@"
    "enum : int { MEX_ENOMEM = -11, MEX_OK = 0 }@SC@"
    "#define BUSY (-255)"
    "constexpr int NOMEM = EX_ENOMEM@SC@"
    "static const int BAD_ARG{-3}@SC@")
  put_lines(lib/access/sub/bare.cpp lib/access/sub/bare.cpp "#include \"platform/excodes.h\"\nvoid keep(int)@SC@\nstruct row_t { int n, rc@SC@ const char *msg@SC@ }@SC@\n" bare
    "int b1() { return -3@SC@ }"
    "int b2() { return (-2)@SC@ }"
    "int b3(int rc) { rc = -11@SC@ return rc@SC@ }"
    "bool b4(int rc) { return rc == -255@SC@ }"
    "void b5() { keep(-2)@SC@ }"
    "int b6(bool x) { return x ? 0 : -3@SC@ }"
    "const row_t kRows[] = {{1, -2, \"msg\"}}@SC@"
    "int b7(int rc) { switch (rc) { case -3: return 1@SC@ default: return 0@SC@ } }")
  file(WRITE ${tree}/tools/codes.h "#pragma once\nconstexpr int EX_ENODEV = -10;\n")
  file(MAKE_DIRECTORY ${tree}/tests/unit)
  file(WRITE ${tree}/tests/unit/t.cpp "int t() { return -3; }\nconstexpr int kBusy = -255;\n")
  # The adapter's response codes, a table of their own: a bare one there,
  # also one the table spells as its base and a program's exit status.
  file(WRITE ${tree}/adapter/sracodes.h
       "#pragma once\n#include \"platform/excodes.h\"\nconstexpr int sra_exit_of(int ex) { return ex & 0xff; }\n"
       "enum sra_code_t : int { SRA_RC_OK = 0, SRA_RC_BASE = 1000, SRA_RC_ARG = SRA_RC_BASE + sra_exit_of(EX_REQARG),\n"
       "  SRA_RC_SMPL = 1256, SRA_RC_REQ_NOMEM = 1300 };\n")
  set(adapter_uses "#include \"sracodes.h\"\nint a0(int x) { char b[1300]; return x ? 0 : sizeof b + 1300 * x + SRA_RC_SMPL; }\n")
  put_lines(adapter/x.cpp adapter/x.cpp "${adapter_uses}" adapted
    "int a1() { return 1256@SC@ }"
    "int a2(int rc) { return rc == 1300@SC@ }"
    "int a3() { return 1254@SC@ }")
  build_expect("each form of a code outside the table" ${defined} ${alias} ${bare} ${adapted} "1256 is SRA_RC_SMPL"
               "1254 is SRA_RC_ARG"
               "tools/codes.h:2: constexpr int EX_ENODEV = -10;" "is defined outside lib/platform/excodes.h"
               "CFG_EX_ENOMEM stands for EX_ENOMEM" "NOMEM stands for EX_ENOMEM" "-255 is EX_NOTYET")
  file(WRITE ${tree}/lib/access/codes.h "${uses}")
  file(REMOVE ${tree}/lib/access/alias.h ${tree}/lib/access/sub/bare.cpp ${tree}/tools/codes.h)
  file(WRITE ${tree}/adapter/x.cpp "${adapter_uses}")
  build_expect("the table, the uses of its codes, what is no code, and the tests" ok)
  file(REMOVE_RECURSE ${tree}/tests/unit)
elseif(CASE STREQUAL "subfolders")
  # A layer's sub-folders are the layer's: a header there is read by the
  # include check and the hook check, a file there by the result-code check,
  # a source there is built into the layer's library and read by the cycle
  # check (the codec and order cases have theirs in a sub-folder too).
  file(MAKE_DIRECTORY ${tree}/lib/platform/sub)
  file(WRITE ${tree}/lib/platform/sub/s.h "#pragma once\n#include \"access/a.h\"\n")
  build_expect("a header in a sub-folder including a layer above" "lib/platform/sub/s.h:2: #include \"access/a.h\"")
  file(REMOVE_RECURSE ${tree}/lib/platform/sub)
  file(WRITE ${tree}/lib/access/sub/h.h "#pragma once\nvoid a_set_sub(int (*fn)());\n")
  file(WRITE ${tree}/lib/access/sub/h.cpp "#include \"h.h\"\nvoid a_set_sub(int (*)()) {}\n")
  build_expect("a hook declared in a sub-folder" "lib/access/sub/h.h:2: void a_set_sub(int (*fn)());"
               "the hook a_set_sub of access is declared outside lib/access/hooks.h")
  file(REMOVE ${tree}/lib/access/sub/h.h ${tree}/lib/access/sub/h.cpp)
  set(targets klivm_excodecheck)
  file(WRITE ${tree}/lib/access/sub/codes.h "#pragma once\nconstexpr int EX_REQARG = -2;\n")
  build_expect("a result code defined in a sub-folder" "lib/access/sub/codes.h:2: constexpr int EX_REQARG = -2;")
  file(REMOVE ${tree}/lib/access/sub/codes.h)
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
  # Where the row names folders, each is one band of rows: a module outside
  # the folder of its band is refused, and so is a folder named twice.
  string(REPLACE "| access | `a`, `c` (in a sub-folder) < `b` |" "| access | `a` < `b` < `sub/`: `c` |" banded "${scratch_doc}")
  put(${tree}/docs/architecture.md "${banded}")
  build_expect("the folders as bands of rows" ok)
  string(REPLACE "| access | `a`, `c` (in a sub-folder) < `b` |" "| access | `sub/`: `a`, `c` < `b` < `sub/`: |" banded "${scratch_doc}")
  put(${tree}/docs/architecture.md "${banded}")
  build_expect("a module outside the folder of its band, a folder named twice" "break the module order"
               "lib/access/a.cpp: the module a is not in lib/access/sub/, the folder of its rows"
               "sub/ is in the table twice")
  # A file of a folder including a header of a folder after its own.
  string(REPLACE "| access | `a`, `c` (in a sub-folder) < `b` |" "| access | `a` < `b` < `sub/`: `c` < `top/`: `t` |" banded "${scratch_doc}")
  put(${tree}/docs/architecture.md "${banded}")
  file(MAKE_DIRECTORY ${tree}/lib/access/top)
  file(WRITE ${tree}/lib/access/top/t.h "#pragma once\nint t_one();\n")
  file(WRITE ${tree}/lib/access/top/t.cpp "#include \"access/top/t.h\"\nint t_one() { return 5; }\n")
  build_expect("the folders in the order of their rows" ok)
  file(WRITE ${tree}/lib/access/sub/c.cpp "#include \"access/top/t.h\"\n#include \"../top/t.h\"\nint c_one() { return 3; }\n")
  build_expect("a file including a header of a folder after its own" "break the module order"
               "lib/access/sub/c.cpp: #include \"access/top/t.h\": top/ comes after"
               "lib/access/sub/c.cpp: #include \"../top/t.h\": top/ comes after")
  clean_tree()
  build_expect("the mended tree" ok)
elseif(CASE STREQUAL "side")
  # The side library (a folder outside lib/ on a layer: tools/inqarr on
  # platform) is held to the direction of its layer: none of its files
  # reaches a layer above, in any form the include check reads, or declares
  # a weak symbol, and no layer reaches it; its own headers and the layer
  # below pass (the clean tree's i.cpp). All in one build.
  put_lines(tools/inqarr/s.h tools/inqarr/s.h "#pragma once\n#include \"i.h\"\n#include \"platform/p.h\"\n" side
    "#include \"access/a.h\""
    "#include <access/a.h>"
    "#include \"../../lib/access/a.h\""
    "#include /**/ \"access/a.h\""
    "asm(\".weak i_hook\")@SC@")
  put_lines(lib/platform/sub/s.h lib/platform/sub/s.h "#pragma once\n" reach
    "#include \"../../../tools/inqarr/i.h\"")
  build_expect("the side library reaching above its layer, and a layer reaching it" ${side} ${reach}
               "lib/access/a.h: access is above platform" "tools/inqarr/i.h is in no layer"
               "(a weak symbol: use a hook)")
  file(REMOVE ${tree}/tools/inqarr/s.h)
  file(REMOVE_RECURSE ${tree}/lib/platform/sub)
  # Its modules in a cycle (i and j call one another), then a call into a
  # layer above through a declaration of its own, which its link check
  # leaves undefined.
  set(targets klivm_inqarr)
  file(WRITE ${tree}/tools/inqarr/i.cpp
       "#include \"i.h\"\n#include \"platform/p.h\"\nint i_one() { return p_one(); }\nint i_two() { return j_one() * 2; }\n")
  build_expect("a cycle between the side library's modules" "klivm_inqarr" "call one another in a cycle"
               "i -> j  (j_one())" "j -> i  (i_one())")
  clean_tree()
  set(targets klivm_inqarr_linkcheck)
  file(WRITE ${tree}/tools/inqarr/j.cpp "#include \"i.h\"\nint a_one();\nint j_one() { return i_one() + a_one(); }\n")
  build_expect("the side library calling into access" "klivm_inqarr_linkcheck" "a_one")
  clean_tree()
  set(targets klivm_layercheck klivm_inqarr klivm_inqarr_linkcheck)
  build_expect("the mended tree" ok)
else()
  message(FATAL_ERROR "unknown case ${CASE}")
endif()
clean_tree()
