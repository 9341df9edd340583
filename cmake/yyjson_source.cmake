# yyjson compiled from its source into the static archive kelvor_yyjson,
# for the self-contained build (and for KELVOR_FETCH_YYJSON where no package
# is installed). The source is the folder KELVOR_YYJSON_SOURCE_DIR (a
# relative path is read from the project's root), else the 0.12.0 release
# fetched by CMake. Its functions are compiled hidden (yyjson_api names the
# visibility of every yyjson function): linked into the shared library they
# bind inside it and are not exported, so a host's own yyjson cannot take
# them over. Nothing of yyjson is installed.
if(KELVOR_YYJSON_SOURCE_DIR)
  file(REAL_PATH "${KELVOR_YYJSON_SOURCE_DIR}" kelvor_yyjson_dir BASE_DIRECTORY ${PROJECT_SOURCE_DIR})
else()
  include(FetchContent)
  FetchContent_Declare(kelvor_yyjson_release GIT_REPOSITORY https://github.com/ibireme/yyjson.git
    GIT_TAG 0.12.0 GIT_SHALLOW ON)
  FetchContent_GetProperties(kelvor_yyjson_release)
  if(NOT kelvor_yyjson_release_POPULATED)
    # Populated only, never added: yyjson's own install rules stay out.
    FetchContent_Populate(kelvor_yyjson_release)
  endif()
  set(kelvor_yyjson_dir ${kelvor_yyjson_release_SOURCE_DIR})
endif()
if(NOT EXISTS ${kelvor_yyjson_dir}/src/yyjson.c OR NOT EXISTS ${kelvor_yyjson_dir}/src/yyjson.h)
  message(FATAL_ERROR "KELVOR_YYJSON_SOURCE_DIR: ${kelvor_yyjson_dir} holds no src/yyjson.c and "
    "src/yyjson.h (give the folder of a yyjson 0.12 release)")
endif()
file(STRINGS ${kelvor_yyjson_dir}/src/yyjson.h kelvor_yyjson_version
  REGEX "^#define YYJSON_VERSION_STRING +\"[0-9.]+\"")
string(REGEX MATCH "\"([0-9]+)\\.([0-9]+)\\.[0-9]+\"" _ "${kelvor_yyjson_version}")
if(NOT CMAKE_MATCH_1 EQUAL 0 OR NOT CMAKE_MATCH_2 EQUAL 12)
  message(FATAL_ERROR "${kelvor_yyjson_dir} is yyjson ${kelvor_yyjson_version}, not 0.12")
endif()
message(STATUS "yyjson compiled in from ${kelvor_yyjson_dir}")

add_library(kelvor_yyjson STATIC ${kelvor_yyjson_dir}/src/yyjson.c)
target_include_directories(kelvor_yyjson SYSTEM PUBLIC ${kelvor_yyjson_dir}/src)
# Every file that includes yyjson.h declares its functions hidden too, so
# the library's calls go straight to them.
target_compile_definitions(kelvor_yyjson PUBLIC "yyjson_api=__attribute__((visibility(\"hidden\")))")
# Without the readers and writers of non-standard JSON (comments, trailing
# commas, Inf and NaN, ...), which nothing here asks for: the library reads
# and writes standard JSON only, and the reader is a tenth smaller.
target_compile_definitions(kelvor_yyjson PUBLIC YYJSON_DISABLE_NON_STANDARD=1)
# Its source as released: its warnings are not ours (the cross builds turn
# on -Wconversion).
target_compile_options(kelvor_yyjson PRIVATE -w)
set_target_properties(kelvor_yyjson PROPERTIES POSITION_INDEPENDENT_CODE ON
  C_VISIBILITY_PRESET hidden)
set(KELVOR_YYJSON kelvor_yyjson)
