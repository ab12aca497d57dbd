# The layers of the libraries, which the build holds:
#   db/                                   the client library's wrappers, at the bottom
#   prep/ catalogue/ restore/ copy/ verify/ capture/   capabilities, each over db/ and the ones it names
#   online/                               the catch-up of a migration that the application
#                                         keeps writing to, over copy/ and catalogue/
#   cli/ ui/ app/                         the programs, on top
# A file that includes a header of a folder its library may not use, or a Firebird header
# outside db/, fails its library's build with the file and line named.

# The warnings every target of the project is built with.
add_library(vessora_warnings INTERFACE)
target_compile_options(vessora_warnings INTERFACE -Wall -Wextra -Wpedantic)
# g++ 12 at -O3 warns of an overlapping memcpy inside std::string's operator+(const char*,
# string&&) of its own headers (GCC bug 105329, fixed in 13): not ours to mend, and it hides
# real warnings in the Release build's log.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(vessora_warnings INTERFACE $<$<CONFIG:Release>:-Wno-restrict>)
endif()

# The include root of the libraries: "db/Connection.h", "copy/Copy.h", and the generated
# "vessora/Version.h". Every library and program reaches it through this target only.
add_library(vessora_source_root INTERFACE)
target_include_directories(vessora_source_root INTERFACE ${PROJECT_SOURCE_DIR}
                                                         ${PROJECT_BINARY_DIR}/generated)
target_compile_features(vessora_source_root INTERFACE cxx_std_20)

# The Firebird client's headers: private to db/. The libraries whose files still include a
# db/ header that shows a Firebird type (db/Bulk.h, db/Status.h) name this target themselves
# (PRIVATE), as do the tests that talk to the server directly.
add_library(vessora_firebird_headers INTERFACE)
target_include_directories(vessora_firebird_headers SYSTEM INTERFACE ${FIREBIRD_INCLUDE_DIR})

# The files above db/ that may include a Firebird header directly: none; db/ hands out typed
# messages.
set(VESSORA_FIREBIRD_ABOVE_DB)

set(VESSORA_LAYER_FOLDERS db prep catalogue restore copy verify capture online cli ui app)

# vessora_layer_check(TARGET FOLDER [USES FOLDER...]): checks, whenever a file of FOLDER
# changes, that its files include headers of FOLDER and the USES folders only (and no Firebird
# header outside db/); TARGET does not build until they do.
function(vessora_layer_check target folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "USES")
  file(GLOB files CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${folder}/*.h
                                    ${PROJECT_SOURCE_DIR}/${folder}/*.cpp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${target}.layers)
  string(REPLACE ";" "," allowed "${folder};${arg_USES}")
  string(REPLACE ";" "," layers "${VESSORA_LAYER_FOLDERS}")
  string(REPLACE ";" "," exempt "${VESSORA_FIREBIRD_ABOVE_DB}")
  add_custom_command(
    OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFOLDER=${folder}
            "-DALLOWED=${allowed}" "-DLAYERS=${layers}" "-DFIREBIRD_EXEMPT=${exempt}"
            -DSTAMP=${stamp} -P ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    DEPENDS ${files} ${PROJECT_SOURCE_DIR}/cmake/CheckLayers.cmake
    COMMENT "Checking the includes of ${folder}/"
    VERBATIM)
  target_sources(${target} PRIVATE ${stamp})
endfunction()

# vessora_library(NAME FOLDER [UNCHECKED] SOURCES... [USES TARGET...]): a static library of
# FOLDER's sources over the libraries USES names, its include root through vessora_source_root,
# the includes of FOLDER checked against the folders of those libraries (UNCHECKED: by another
# library of the same folder, which uses more).
function(vessora_library name folder)
  cmake_parse_arguments(PARSE_ARGV 2 arg "UNCHECKED" "" "SOURCES;USES")
  add_library(${name} STATIC ${arg_SOURCES})
  target_link_libraries(${name} PUBLIC vessora_source_root ${arg_USES} PRIVATE vessora_warnings)
  set(folders)
  foreach(used IN LISTS arg_USES)
    get_target_property(used_folder ${used} VESSORA_FOLDER)
    if(used_folder)
      list(APPEND folders ${used_folder})
    endif()
  endforeach()
  set_target_properties(${name} PROPERTIES VESSORA_FOLDER ${folder})
  if(NOT arg_UNCHECKED)
    vessora_layer_check(${name} ${folder} USES ${folders})
  endif()
endfunction()
