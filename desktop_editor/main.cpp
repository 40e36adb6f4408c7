// orlenzo-editor: the standalone desktop editor. A first argument ending in ".pdf" opens.
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "desktop_editor/editor_program.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    oz::editor::EditorProgram program;
    program.start(args);
    program.run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orlenzo-editor: %s\n", e.what());
    return 1;
  }
  return 0;
}
