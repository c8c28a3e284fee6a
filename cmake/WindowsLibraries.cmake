# The third-party libraries of the Windows build. The compiled ones (SQLite, libmosquitto without
# TLS, hidapi's Windows backend, cairo, wxWidgets' MSW port) are static libraries under QTX_WIN_PREFIX,
# found through their pkg-config files there and linked with their static dependencies; the
# header-only ones (toml++, CLI11) come from Debian's packages as on Linux, without the rest of
# the host's /usr/include.
set(ENV{PKG_CONFIG_LIBDIR} "${QTX_WIN_PREFIX}/lib/pkgconfig:${QTX_WIN_PREFIX}/share/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

set(QTX_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${QTX_HOST_HEADERS})
foreach(header_dir toml++ CLI)
  if(NOT EXISTS ${QTX_HOST_HEADERS}/${header_dir})
    file(CREATE_LINK /usr/include/${header_dir} ${QTX_HOST_HEADERS}/${header_dir} SYMBOLIC)
  endif()
endforeach()
include_directories(SYSTEM ${QTX_HOST_HEADERS})
add_library(qtx_tomlplusplus INTERFACE)
target_compile_definitions(qtx_tomlplusplus INTERFACE TOML_HEADER_ONLY=1)
add_library(PkgConfig::TOMLPLUSPLUS ALIAS qtx_tomlplusplus)

# A static library from the prefix as an imported target with what it needs to link.
function(qtx_windows_library target module)
  pkg_check_modules(${target} QUIET ${module})
  if(NOT ${target}_FOUND)
    message(STATUS "Windows: ${module} not found under QTX_WIN_PREFIX (${QTX_WIN_PREFIX}); what needs it is left out")
    return()
  endif()
  add_library(PkgConfig::${target} INTERFACE IMPORTED GLOBAL)
  target_include_directories(PkgConfig::${target} INTERFACE ${${target}_STATIC_INCLUDE_DIRS})
  target_compile_options(PkgConfig::${target} INTERFACE ${${target}_STATIC_CFLAGS_OTHER})
  target_link_directories(PkgConfig::${target} INTERFACE ${${target}_STATIC_LIBRARY_DIRS})
  target_link_libraries(PkgConfig::${target} INTERFACE ${${target}_STATIC_LIBRARIES} ${ARGN})
endfunction()

qtx_windows_library(SQLITE3 sqlite3)
qtx_windows_library(MOSQUITTO libmosquitto ws2_32)
if(TARGET PkgConfig::MOSQUITTO)
  target_compile_definitions(PkgConfig::MOSQUITTO INTERFACE LIBMOSQUITTO_STATIC)
endif()
qtx_windows_library(HIDAPI hidapi setupapi)
# The plot's painter; a static cairo draws through GDI and needs CAIRO_WIN32_STATIC_BUILD (its .pc).
# Its build checks string calls (_FORTIFY_SOURCE), whose checking functions MinGW has in libssp.
qtx_windows_library(CAIRO cairo gdi32 msimg32 ssp)

# hidapi's header marks each of its functions dllexport, and its static archive keeps those marks
# as export directives: linked into AtUsbHid.dll they would be exported beside the eleven entry
# points (a module-definition file does not stop them). PkgConfig::HIDAPI links a copy of the
# archive without them, made by the target qtx_hidapi_unexported.
if(TARGET PkgConfig::HIDAPI)
  find_library(QTX_HIDAPI_ARCHIVE NAMES libhidapi.a PATHS ${HIDAPI_STATIC_LIBRARY_DIRS} NO_DEFAULT_PATH)
  if(NOT QTX_HIDAPI_ARCHIVE)
    message(FATAL_ERROR "hidapi's pkg-config file is under QTX_WIN_PREFIX, but not libhidapi.a")
  endif()
  set(QTX_HIDAPI_UNEXPORTED ${CMAKE_BINARY_DIR}/hidapi-archive/libhidapi.a)
  add_custom_command(OUTPUT ${QTX_HIDAPI_UNEXPORTED}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/hidapi-archive
    COMMAND ${CMAKE_OBJCOPY} --remove-section .drectve ${QTX_HIDAPI_ARCHIVE} ${QTX_HIDAPI_UNEXPORTED}
    DEPENDS ${QTX_HIDAPI_ARCHIVE}
    COMMENT "hidapi without its export directives")
  add_custom_target(qtx_hidapi_unexported DEPENDS ${QTX_HIDAPI_UNEXPORTED})
  list(REMOVE_ITEM HIDAPI_STATIC_LIBRARIES hidapi)
  set_target_properties(PkgConfig::HIDAPI PROPERTIES INTERFACE_LINK_LIBRARIES
    "${QTX_HIDAPI_UNEXPORTED};${HIDAPI_STATIC_LIBRARIES};setupapi")
endif()

# wxWidgets' MSW port through the wx-config the prefix's build installed.
if(EXISTS "${QTX_WIN_PREFIX}/bin/wx-config")
  set(wxWidgets_CONFIG_EXECUTABLE "${QTX_WIN_PREFIX}/bin/wx-config")
  set(wxWidgets_CONFIG_OPTIONS --static=yes)
  find_package(wxWidgets 3.2 COMPONENTS xml adv core base)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/WindowsResources.cmake)
