# SPDX-License-Identifier: MIT
# Cross-building for arm64 with Debian's cross toolchain
# (crossbuild-essential-arm64) and the :arm64 development packages; the built
# program runs on the build machine through QEMU's user-mode emulator
# (qemu-user-static), which CMake puts in front of it for the build steps and
# the tests that run it. scripts/build-arm64 uses this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(PKG_CONFIG_EXECUTABLE aarch64-linux-gnu-pkg-config CACHE FILEPATH "pkg-config for arm64")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
