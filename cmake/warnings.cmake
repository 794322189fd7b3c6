# Warnings and sanitizers apply to every target of this project.
if(MSVC)
  add_compile_options(/W4)
  if(HUSHGATE_WERROR)
    add_compile_options(/WX)
  endif()
else()
  add_compile_options(-Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Wcast-align
                      -Woverloaded-virtual -Wimplicit-fallthrough)
  if(HUSHGATE_WERROR)
    add_compile_options(-Werror)
  endif()
endif()

if(HUSHGATE_SANITIZE)
  add_compile_options(-fsanitize=${HUSHGATE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${HUSHGATE_SANITIZE})
endif()

# A fuzzing build instruments every target for libFuzzer's coverage; only the fuzz targets link
# its driver (fuzz/).
if(HUSHGATE_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Debian's libstdc++ marks a helper of std::stable_sort deprecated, which clang reports in C++23.
  add_compile_options(-Wno-deprecated-declarations)
endif()
