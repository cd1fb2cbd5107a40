# ctest shell.portableSources: the check that keeps the shell's portable sources free of Linux-only
# calls fires for each of them, and lets their portable forms through. Each case is compiled the way
# shell/CMakeLists.txt compiles a portable source: with platform/portableSources.h forced in and
# platform/portable/ on the include path.
#   cmake -DCOMPILER=... -DSOURCE_DIR=<shell/src> -DWORK_DIR=... -P portableCheck.cmake
set(refused_accept4 "#include <sys/socket.h>\nint f(int l) { return ::accept4(l, nullptr, nullptr, 0); }\n")
set(refused_pipe2 "#include <unistd.h>\nint f(int* fds) { return ::pipe2(fds, 0); }\n")
set(refused_SOCK_CLOEXEC "#include <sys/socket.h>\nint f() { return ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0); }\n")
set(refused_renameat2 "#include <stdio.h>\nint f() { return ::renameat2(0, \"a\", 0, \"b\", 0); }\n")
set(refused_RENAME_EXCHANGE "#include <fcntl.h>\n#include <stdio.h>\nint f() { return RENAME_EXCHANGE; }\n")
set(refused_malloc_trim "#include <cstdlib>\nextern \"C\" int malloc_trim(unsigned long);\nint f() { return malloc_trim(0); }\n")
set(refused_malloc_h "#include <malloc.h>\nint f() { return 0; }\n")
set(refused_signalfd "#include <csignal>\nint f(sigset_t* s) { return ::signalfd(-1, s, 0); }\n")
set(allowed "#include <fcntl.h>\n#include <stdio.h>\n#include <sys/socket.h>\n#include <unistd.h>\n#include <cstdlib>\n#include \"platform/system.h\"\nint f(int* fds) { return ::socket(AF_INET, SOCK_STREAM, 0) + ::pipe(fds) + ::accept(0, nullptr, nullptr) + ::rename(\"a\", \"b\") + zelto::sys::openSocket(AF_INET, SOCK_STREAM); }\n")

file(MAKE_DIRECTORY "${WORK_DIR}")
function(compile name text result)
  file(WRITE "${WORK_DIR}/${name}.cpp" "${text}")
  execute_process(
    COMMAND "${COMPILER}" -std=c++20 -fsyntax-only -Wall -Wextra -Werror
            -include "${SOURCE_DIR}/platform/portableSources.h" "-I${SOURCE_DIR}/platform/portable" "-I${SOURCE_DIR}"
            "${WORK_DIR}/${name}.cpp"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${result} "${status}" PARENT_SCOPE)
  set(output "${out}" PARENT_SCOPE)
endfunction()

set(failures "")
foreach(name accept4 pipe2 SOCK_CLOEXEC renameat2 RENAME_EXCHANGE malloc_trim malloc_h signalfd)
  compile("names_${name}" "${refused_${name}}" status)
  if(status EQUAL 0)
    list(APPEND failures "a source naming ${name} compiled")
  elseif(NOT output MATCHES "poison|Linux-only")
    list(APPEND failures "a source naming ${name} failed for another reason:\n${output}")
  endif()
endforeach()
compile(portable "${allowed}" status)
if(NOT status EQUAL 0)
  list(APPEND failures "the portable forms were refused:\n${output}")
endif()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the Linux-only calls are refused in portable sources, their portable forms accepted")
