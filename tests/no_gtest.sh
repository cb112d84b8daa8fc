#!/bin/sh
# Without GoogleTest, natjoin still configures: configuring says in one line on
# standard error that the tests are off and how to get them, and running the
# tests fails with that same line. GoogleTest is hidden from a scratch build
# with CMAKE_DISABLE_FIND_PACKAGE_GTest.
# usage: no_gtest.sh CMAKE CTEST GENERATOR CXX SOURCE_DIR
cmake=$1
ctest=$2
generator=$3
cxx=$4
src=$5
. "$(dirname "$0")/check.sh"

"$cmake" -S "$src" -B "$tmp/build" -G "$generator" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON >"$tmp/out" 2>"$tmp/err"
expect "configuring without GoogleTest succeeds" [ $? -eq 0 ]
expect "configuring writes one line on standard error" [ "$(wc -l <"$tmp/err")" -eq 1 ]
line=$(cat "$tmp/err")
expect "the line says the tests are off" grep -q "tests are off" "$tmp/err"
expect "the line says how to get them" grep -q "apt-get install libgtest-dev" "$tmp/err"

"$ctest" --test-dir "$tmp/build" --output-on-failure >"$tmp/test" 2>&1
expect "the tests fail" [ $? -ne 0 ]
expect "the tests give that same line" grep -qxF "$line" "$tmp/test"
expect "no CMake error" sh -c '! grep -q "CMake Error" "$1"' _ "$tmp/test"
[ "$failed" -eq 0 ] || { echo "--- configure"; cat "$tmp/err"; echo "--- ctest"; cat "$tmp/test"; }
report no_gtest
