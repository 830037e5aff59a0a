# Build facts for the branding and provenance records (src/brand.cpp): the
# program version, the build date and the source revision, fixed when the
# build is configured. The date honours SOURCE_DATE_EPOCH; the revision is
# "unknown" outside a git checkout.
find_package(Git QUIET)
set(TESSARO_REVISION "unknown")
if(GIT_FOUND)
  execute_process(
    COMMAND ${GIT_EXECUTABLE} rev-parse --short=12 HEAD
    WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
    OUTPUT_VARIABLE git_rev
    OUTPUT_STRIP_TRAILING_WHITESPACE
    ERROR_QUIET
    RESULT_VARIABLE git_rc)
  if(git_rc EQUAL 0 AND git_rev)
    set(TESSARO_REVISION "${git_rev}")
  endif()
endif()
string(TIMESTAMP TESSARO_BUILD_DATE "%Y-%m-%d" UTC)
set_source_files_properties(
  ${PROJECT_SOURCE_DIR}/src/brand.cpp
  PROPERTIES COMPILE_DEFINITIONS
             "TESSARO_VERSION=\"${PROJECT_VERSION}\";TESSARO_BUILD_DATE=\"${TESSARO_BUILD_DATE}\";TESSARO_REVISION=\"${TESSARO_REVISION}\"")
