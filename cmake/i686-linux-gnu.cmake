# 32-bit x86 Linux (i686) with Debian's cross compilers. The build machine
# (x86-64) runs the programs itself under the i386 loader, so no emulator
# is named; the i386 C and C++ runtimes (libc6:i386, libstdc++6:i386) and,
# for the render tool, FFmpeg's i386 development packages are installed
# beside the machine's own (multiarch).
#
# Only the target's libraries count: its multiarch folders and pkg-config
# folder, never the build machine's. A dependency whose i386 development
# package is absent is simply not found, and what needs it is not built.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
