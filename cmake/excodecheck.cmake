# Fails when a source file other than the table of result codes
# (lib/platform/excodes.h) defines an EX_ name of its own. Run at build time:
#   cmake -DTOP=<source dir> -DDIRS=lib:sim:... -DTABLE=lib/platform/excodes.h -DSTAMP=<file> -P excodecheck.cmake
#
# Every code has its one name in the table; a file that needs a code includes
# the table. Read as a definition, with comments and string and character
# literals left out:
#   - a macro: #define EX_X;
#   - a name given a value or a body: EX_X = -2 (also in a list after a comma,
#     and `using EX_X =`), EX_X{-2}, struct EX_X { ... };
#   - a name declared after a type word: int EX_X, const char *EX_X, enum EX_X;
#   - a member of an enumeration: enum { EX_A, EX_B };
#   - a name pasted together by the preprocessor: EX_##x.
# A comparison (rc == EX_X) and any use of a code are not definitions.
cmake_minimum_required(VERSION 3.20)

string(REPLACE ":" ";" dirs "${DIRS}")
set(b "(^|[^A-Za-z0-9_])")                      # the start of a word
set(name "EX_[A-Za-z0-9_]*")
set(types "int|long|short|char|bool|auto|unsigned|signed|size_t|ssize_t|u?int(8|16|32|64)_t|const|constexpr|static|inline|enum|class|struct|union|using|typedef|namespace")
set(forms
  "#[ \t]*define[ \t]+${name}"
  "${b}${name}[ \t\r\n]*(=[^=]|[{])"
  "${b}(${types})[ \t\r\n*&]+${name}"
  "${b}${name}[ \t]*##"
  "##[ \t]*${name}")
# Comments, string literals and character literals, in one pass from the left
# so that a quote inside a comment, or "//" inside a string, is read as such.
set(skip "\"([^\"\\\\\n]|\\\\.)*\"|'([^'\\\\\n]|\\\\.)*'|//[^\n]*|/[*]([^*]|[*]+[^*/])*[*]+/")

set(bad "")
foreach(d ${dirs})
  if(NOT IS_DIRECTORY ${TOP}/${d})
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${TOP} ${TOP}/${d}/*.h ${TOP}/${d}/*.hpp ${TOP}/${d}/*.c ${TOP}/${d}/*.cc
       ${TOP}/${d}/*.cpp ${TOP}/${d}/*.inc)
  foreach(rel ${files})
    if(rel STREQUAL TABLE)
      continue()
    endif()
    # Most files name no EX_ at all: a quick look first.
    file(STRINGS ${TOP}/${rel} seen REGEX "EX_" LIMIT_COUNT 1)
    if(NOT seen)
      continue()
    endif()
    file(READ ${TOP}/${rel} text)
    string(REGEX REPLACE "${skip}" " " code "${text}")
    # A line continued with a backslash is one line.
    string(REGEX REPLACE "\\\\\r?\n" " " code "${code}")
    set(hits "")
    foreach(form ${forms})
      string(REGEX MATCHALL "${form}" m "${code}")
      list(APPEND hits ${m})
    endforeach()
    # The members of each enumeration: a name right after "{" or ",".
    string(REGEX MATCHALL "${b}enum[^{;]*[{][^}]*[}]" enums "${code}")
    foreach(e ${enums})
      string(REGEX MATCHALL "[{,][ \t\r\n]*${name}" m "${e}")
      list(APPEND hits ${m})
    endforeach()
    # One line for each name, with the first form it was found in.
    set(named "")
    foreach(h ${hits})
      string(REGEX MATCH "${name}" word "${h}")
      if(word IN_LIST named)
        continue()
      endif()
      list(APPEND named ${word})
      string(REGEX REPLACE "[ \t\r\n]+" " " h "${h}")
      string(STRIP "${h}" h)
      string(APPEND bad "  ${rel}: ${word}  (${h})\n")
    endforeach()
  endforeach()
endforeach()
if(bad)
  message(FATAL_ERROR "A result code defined outside ${TABLE} (every code has its one name there: include it "
                      "and use that name):\n${bad}")
endif()
file(WRITE ${STAMP} "")
