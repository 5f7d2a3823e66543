# Compiler settings shared by every target.
add_compile_options(-Wall -Wextra)
# The decoder's float arithmetic must not be contracted into FMAs: outputs must be identical
# on every build and between scalar and vector code.
add_compile_options(-ffp-contract=off -fno-fast-math)

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0A00 WINVER=0x0A00)
endif()

# The one rule that picks platform halves: files named *.win32.cpp build only for Windows,
# *.posix.cpp only natively, so platform code stays in its own files. Filters the list in var.
function(tarvo_platform_sources var)
  set(sources ${${var}})
  if(WIN32)
    list(FILTER sources EXCLUDE REGEX "\\.posix\\.cpp$")
  else()
    list(FILTER sources EXCLUDE REGEX "\\.win32\\.cpp$")
  endif()
  set(${var} ${sources} PARENT_SCOPE)
endfunction()

# Adds a library whose sources are every .cpp in the listed folders, platform halves picked by
# tarvo_platform_sources.
function(tarvo_add_library name)
  cmake_parse_arguments(ARG "RECURSE" "" "DIRS;LINKS" ${ARGN})
  set(sources)
  foreach(dir IN LISTS ARG_DIRS)
    if(ARG_RECURSE)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${dir}/*.cpp)
    else()
      file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    endif()
    list(APPEND sources ${found})
  endforeach()
  tarvo_platform_sources(sources)
  # Instruction-set kernels: only their own file is built for the set, so the rest of the binary
  # runs on any x86-64 and the kernels are picked at run time. GCC does not align the Windows x64
  # stack for 32- or 64-byte spills, so the assembler turns aligned vector moves into unaligned ones
  # there.
  foreach(source IN LISTS sources)
    if(source MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(source MATCHES "_(avx2|avx512)\\.cpp$")
      if(source MATCHES "_avx2\\.cpp$")
        set(flags -mavx2)
      else()
        # GCC 12 warns of the intrinsics' own undefined start values (its bug 105593).
        set(flags -mavx512f -mavx512bw -mavx512dq -mavx512vl -Wno-maybe-uninitialized)
      endif()
      if(WIN32)
        list(APPEND flags -Wa,-muse-unaligned-vector-move)
      endif()
      set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "${flags}")
    endif()
  endforeach()
  if(sources)
    add_library(${name} STATIC ${sources})
    set(scope PUBLIC)
  else()
    # Headers only so far.
    add_library(${name} INTERFACE)
    set(scope INTERFACE)
  endif()
  target_include_directories(${name} ${scope} ${PROJECT_SOURCE_DIR})
  if(ARG_LINKS)
    target_link_libraries(${name} ${scope} ${ARG_LINKS})
  endif()
endfunction()

# Header-only libraries from Debian (JSON, fmt) serve both builds. For the cross-build only their
# own folders are exposed, never /usr/include as a whole.
set(TARVO_HDEPS "${CMAKE_BINARY_DIR}/header-deps")
file(MAKE_DIRECTORY "${TARVO_HDEPS}")
foreach(dep nlohmann fmt)
  if(EXISTS /usr/include/${dep} AND NOT EXISTS "${TARVO_HDEPS}/${dep}")
    file(CREATE_LINK /usr/include/${dep} "${TARVO_HDEPS}/${dep}" SYMBOLIC)
  endif()
endforeach()
add_library(tarvo_header_deps INTERFACE)
target_include_directories(tarvo_header_deps SYSTEM INTERFACE "${TARVO_HDEPS}")
target_compile_definitions(tarvo_header_deps INTERFACE FMT_HEADER_ONLY=1)
