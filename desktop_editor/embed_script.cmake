# Writes the window's script into a C++ source as bytes (any text can stand in it).
file(READ ${SCRIPT} hex HEX)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUTPUT}.new "// Made at build time from desktop_editor/editor.tcl.\nnamespace oz::editor {\nnamespace {\nconst unsigned char kBytes[] = {${bytes}0x00};\n}\nextern const char* const kEditorTcl;\nconst char* const kEditorTcl = reinterpret_cast<const char*>(kBytes);\n}  // namespace oz::editor\n")
file(COPY_FILE ${OUTPUT}.new ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.new)
