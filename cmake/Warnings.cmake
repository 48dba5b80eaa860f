# One interface target carries the project's compile options; every target links it.
add_library(korvex_options INTERFACE)
target_compile_options(korvex_options INTERFACE -Wall -Wextra)
if(KORVEX_WERROR)
  target_compile_options(korvex_options INTERFACE -Werror)
endif()
