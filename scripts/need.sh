#!/usr/bin/env bash
# Installs what a make target needs when it is missing.
#   scripts/need.sh host     cmake, g++, GoogleTest, python3
#   scripts/need.sh win32    the MinGW cross compiler
#   scripts/need.sh wine     wine (32-bit)
#   scripts/need.sh clang    clang with libFuzzer
set -euo pipefail

missing=()
want() {  # want COMMAND-OR-FILE PACKAGE...
  local probe=$1; shift
  if [[ $probe == /* ]]; then [[ -e $probe ]] && return 0; else command -v "$probe" >/dev/null 2>&1 && return 0; fi
  missing+=("$@")
}

for what in "$@"; do
  case $what in
    host)
      want cmake cmake
      want g++ g++
      want make make
      want python3 python3
      want /usr/include/gtest/gtest.h libgtest-dev
      want /usr/src/googletest/CMakeLists.txt googletest
      ;;
    win32) want i686-w64-mingw32-g++ g++-mingw-w64-i686 ;;
    wine) want wine wine wine32:i386 ;;
    clang) want clang++ clang; want /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev ;;
    *) echo "need.sh: unknown group $what" >&2; exit 2 ;;
  esac
done

[[ ${#missing[@]} -eq 0 ]] && exit 0
if [[ $(id -u) -ne 0 ]]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them (as root: apt-get install ${missing[*]}) and run make again." >&2
  exit 1
fi
for p in "${missing[@]}"; do
  if [[ $p == *:i386 ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
done
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
