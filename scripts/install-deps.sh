#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only those that are missing.
set -euo pipefail
packages=(
  cmake ninja-build g++ clang-14 libclang-rt-14-dev   # compilers, sanitizers, libFuzzer
  libgtest-dev libgmock-dev libbenchmark-dev          # tests and benchmarks
  zlib1g-dev libicu-dev                               # zlib; ICU as a benchmark and test oracle
  libssl-dev                                          # OpenSSL 3 under the toolkit stand-in
  locales libc-bin                                    # localedef and glibc's iconv data
  zip unzip libxml2-utils openssl python3             # real peers used as test oracles
  tinyproxy curl                                      # HTTP proxy and client peers of the HTTP tests
  libzip-dev                                          # peer of the installer benchmark
  openjdk-17-jdk-headless                             # java.util.Properties as a reference reader
  libspdlog-dev liblog4cxx-dev                        # peers of the logging benchmark
  strace procps util-linux                            # what the agent program tests watch it with
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
