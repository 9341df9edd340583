# Sourced by scripts/test.sh and scripts/cross.sh: the CMake arguments of a
# self-contained build (yyjson compiled in, static C++ runtime). yyjson's
# source is KELVOR_YYJSON_SOURCE_DIR when it is set, else the unmodified
# 0.12.0 release in ../shared/yyjson-0.12.0 beside the project where a
# machine has it (CI's does), else CMake fetches the release.
self_contained_args() {
  local dir=${KELVOR_YYJSON_SOURCE_DIR:-}
  if [ -z "$dir" ] && [ -f "$PWD/../shared/yyjson-0.12.0/src/yyjson.c" ]; then
    dir=$(cd "$PWD/../shared/yyjson-0.12.0" && pwd)
  fi
  echo "-DKELVOR_SELF_CONTAINED=ON${dir:+ -DKELVOR_YYJSON_SOURCE_DIR=$dir}"
}
