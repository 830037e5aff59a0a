# Each layer's sources are the files in its folder, so adding a module needs
# no edit here.
function(tessaro_glob out)
  file(GLOB files CONFIGURE_DEPENDS ${ARGN})
  list(SORT files)
  set(${out} ${files} PARENT_SCOPE)
endfunction()
