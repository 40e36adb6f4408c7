# Writes the window's scripts, one after the other, into a C++ source as bytes (any text can
# stand in them). SCRIPTS holds their paths separated by "|".
string(REPLACE "|" ";" scripts "${SCRIPTS}")
set(bytes "")
foreach(script ${scripts})
  file(READ ${script} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," part "${hex}")
  string(APPEND bytes "${part}0x0a,")
endforeach()
file(WRITE ${OUTPUT}.new "// Made at build time from the scripts in desktop_editor/.\nnamespace oz::editor {\nnamespace {\nconst unsigned char kBytes[] = {${bytes}0x00};\n}\nextern const char* const kEditorTcl;\nconst char* const kEditorTcl = reinterpret_cast<const char*>(kBytes);\n}  // namespace oz::editor\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
