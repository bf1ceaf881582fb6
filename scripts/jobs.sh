# SPDX-License-Identifier: Apache-2.0
# Sourced by the scripts that build and test: $jobs, how many compilers or
# tests run at once. CMAKE_BUILD_PARALLEL_LEVEL (CMake's own) or JOBS where
# one is set, so that a shared machine can be spared; else every core.
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-${JOBS:-$(nproc)}}
if ! [[ $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "CMAKE_BUILD_PARALLEL_LEVEL or JOBS must be a number of jobs above 0, not '$jobs'" >&2
  exit 2
fi
