# The Windows program's own parts, included by src/app for the quorvent
# target: a window program (no console), its icon and version resource, and
# an install tree that runs as it is: the program, the DLLs it loads, Qt's
# Windows platform plugin and Japanese catalogue, the licence.
# QUORVENT_WINDOWS_QT is the cross-built Qt and QScintilla; the MinGW runtime
# DLLs come from Debian's MinGW-w64.
set(_windows ${PROJECT_SOURCE_DIR}/desktop/windows)
set(_icons ${PROJECT_SOURCE_DIR}/desktop/icons)

# The .ico is made from the same PNGs the window's icon uses.
find_program(QUORVENT_CONVERT convert REQUIRED)
set(QUORVENT_ICO ${PROJECT_BINARY_DIR}/quorvent.ico)
set(_icon_pngs)
foreach(_size 16 24 32 48 64 128 256)
  list(APPEND _icon_pngs ${_icons}/${_size}x${_size}/quorvent.png)
endforeach()
add_custom_command(OUTPUT ${QUORVENT_ICO} COMMAND ${QUORVENT_CONVERT} ${_icon_pngs} ${QUORVENT_ICO}
                   DEPENDS ${_icon_pngs} VERBATIM)
configure_file(${_windows}/quorvent.rc.in ${CMAKE_CURRENT_BINARY_DIR}/quorvent.rc @ONLY)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/quorvent.rc PROPERTIES OBJECT_DEPENDS ${QUORVENT_ICO})
target_sources(quorvent PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/quorvent.rc)
set_target_properties(quorvent PROPERTIES WIN32_EXECUTABLE ON)

if(NOT QUORVENT_WINDOWS_QT)
  message(FATAL_ERROR "QUORVENT_WINDOWS_QT: the cross-built Qt's folder (scripts/cross-windows.sh sets it)")
endif()
# Where MinGW-w64's POSIX-thread runtime keeps its DLLs on Debian.
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE _libstdcxx OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libgcc_s_seh-1.dll
                OUTPUT_VARIABLE _libgcc OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
set(_runtime ${_libstdcxx} ${_libgcc} /usr/${QUORVENT_MINGW_PREFIX}/lib/libwinpthread-1.dll)
foreach(_dll ${_runtime})
  if(NOT IS_ABSOLUTE ${_dll} OR NOT EXISTS ${_dll})
    message(FATAL_ERROR "MinGW-w64 runtime DLL not found: ${_dll}")
  endif()
endforeach()

set(_qt ${QUORVENT_WINDOWS_QT})
install(TARGETS quorvent RUNTIME DESTINATION .)
install(FILES ${_runtime} ${_qt}/bin/Qt6Core.dll ${_qt}/bin/Qt6Gui.dll ${_qt}/bin/Qt6Widgets.dll
              ${_qt}/bin/qscintilla2_qt6.dll
        DESTINATION .)
# Qt looks for its plugins and catalogues beside the program when it finds
# no qt.conf: platforms/ (the one it cannot start without), styles/ (the
# native look) and translations/.
install(FILES ${_qt}/plugins/platforms/qwindows.dll DESTINATION platforms)
install(DIRECTORY ${_qt}/plugins/styles/ DESTINATION styles OPTIONAL FILES_MATCHING PATTERN "*.dll")
install(FILES ${_qt}/translations/qtbase_ja.qm DESTINATION translations)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${QUORVENT_ICO} DESTINATION .)
