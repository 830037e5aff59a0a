# Warning flags for the project's own targets.
set(TESSARO_WARNINGS -Wall -Wextra)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 reports overlapping memcpy inside std::string concatenation at -O3
  # (a known false positive of its restrict analysis).
  list(APPEND TESSARO_WARNINGS -Wno-restrict)
endif()
if(TESSARO_WERROR)
  list(APPEND TESSARO_WARNINGS -Werror)
endif()

function(tessaro_target_defaults target)
  target_compile_options(${target} PRIVATE ${TESSARO_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
