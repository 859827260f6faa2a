# Run by tandrel_embed_files at build time: cmake -DNAME=... -DOUTPUT=... -DFILES=a;b -P this.
set(body "#include \"${NAME}.h\"\n\nnamespace {\n\n")
set(entries "")
set(index 0)
foreach(path IN LISTS FILES)
  get_filename_component(base "${path}" NAME)
  file(READ "${path}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  math(EXPR size "${hex_length} / 2")
  # Sixteen bytes a line keeps the generated file readable in a debugger.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  # (CMake's regular expressions have no counted repeats.)
  string(REPEAT "0x[0-9a-f][0-9a-f]," 16 sixteen)
  string(REGEX REPLACE "(${sixteen})" "\\1\n    " bytes "${bytes}")
  # An empty file still needs one element; its size says it holds none.
  if(size EQUAL 0)
    set(bytes "0x00,")
  endif()
  string(APPEND body "const unsigned char kFile${index}[] = {\n    ${bytes}\n};\n\n")
  string(APPEND entries
    "      {\"${base}\", {reinterpret_cast<const char*>(kFile${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
string(APPEND body "}  // namespace\n\n"
  "std::span<const EmbeddedFile> ${NAME}() {\n"
  "  static const EmbeddedFile files[] = {\n${entries}  };\n"
  "  return files;\n}\n")
file(WRITE "${OUTPUT}" "${body}")
