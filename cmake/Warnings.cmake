# Warning flags for the project's own targets.
set(TESSARO_WARNINGS -Wall -Wextra)
if(TESSARO_WERROR)
  list(APPEND TESSARO_WARNINGS -Werror)
endif()

function(tessaro_target_defaults target)
  target_compile_options(${target} PRIVATE ${TESSARO_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
endfunction()
