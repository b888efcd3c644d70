# Third-party libraries, all from the packages of scripts/packages.txt. A folder names those it calls with qel_link().

find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)

function(qel_find name)
    pkg_check_modules(${name} REQUIRED QUIET IMPORTED_TARGET ${ARGN})
endfunction()

qel_find(Crypto libcrypto)
qel_find(Epoxy epoxy)
qel_find(Fmt fmt)
qel_find(Fontconfig fontconfig)
qel_find(FreeType freetype2)
qel_find(ICU icu-uc)
qel_find(JPEG libjpeg)
qel_find(Lua lua5.1-c++) # The C++ build raises errors as exceptions, so destructors run.
qel_find(PNG libpng)
qel_find(Pugixml pugixml)
qel_find(TBB tbb)
qel_find(TinyXML tinyxml)
qel_find(X11 x11)
qel_find(XCB xcb)
qel_find(Xerces xerces-c)
qel_find(Zip libzip)
qel_find(Zlib zlib)
