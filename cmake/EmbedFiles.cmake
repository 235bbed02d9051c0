# quillon_embed_files(<target> <set> BASE <folder> FILES <files>...)
#
# Embeds the files in <target> at build time: a generated source holds their
# bytes under their names relative to <folder> ("forms/test.rc") and registers
# them with EmbeddedFiles (src/platform/EmbeddedFiles.h). Link the generated
# source into an executable, never into a static library, so the registration
# is always kept. The same file run with cmake -P writes the source.
if(CMAKE_SCRIPT_MODE_FILE)
  # Script mode: OUTPUT, SET, BASE and FILES (names joined by |) come with -D.
  string(REPLACE "|" ";" FILES "${FILES}")
  set(body "")
  set(table "")
  set(index 0)
  foreach(path IN LISTS FILES)
    file(RELATIVE_PATH name "${BASE}" "${path}")
    file(READ "${path}" hex HEX)
    string(LENGTH "${hex}" digits)
    math(EXPR size "${digits} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
    string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
    string(APPEND body "const uint8_t f${index}[] = {\n${bytes}0};\n")
    string(APPEND table "    {\"${name}\", f${index}, ${size}},\n")
    math(EXPR index "${index} + 1")
  endforeach()
  if(index EQUAL 0)
    set(table "    {\"\", nullptr, 0},\n")
  endif()
  set(source "// Generated from the files of ${SET}; do not edit.\n#include \"platform/EmbeddedFiles.h\"\n\nnamespace {\n${body}\nconst EmbeddedFile kFiles[] = {\n${table}};\nconst EmbeddedFileRegistrar kRegistrar(kFiles, ${index});\n} // namespace\n")
  file(WRITE "${OUTPUT}.tmp" "${source}")
  file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${OUTPUT}.tmp")
  return()
endif()

set(QUILLON_EMBED_SCRIPT ${CMAKE_CURRENT_LIST_FILE})

function(quillon_embed_files target set)
  cmake_parse_arguments(ARG "" "BASE" "FILES" ${ARGN})
  set(output ${CMAKE_CURRENT_BINARY_DIR}/embedded_${set}.cpp)
  string(REPLACE ";" "|" files "${ARG_FILES}")
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DOUTPUT=${output} -DSET=${set} -DBASE=${ARG_BASE} "-DFILES=${files}"
            -P ${QUILLON_EMBED_SCRIPT}
    DEPENDS ${ARG_FILES} ${QUILLON_EMBED_SCRIPT}
    COMMENT "Embedding the files of ${set}"
    VERBATIM)
  # Each set names its arrays alike: never two in one unity batch.
  set_source_files_properties(${output} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
  target_sources(${target} PRIVATE ${output})
  target_link_libraries(${target} PRIVATE platform)
endfunction()
