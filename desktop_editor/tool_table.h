// The toolbar's tools in order, with the tip each shows when chosen.
#pragma once

#include <array>
#include <string>

namespace oz::editor {

struct Tool {
  const char* key;
  const char* label;
  int group;  // a bar stands between groups
  const char* tip;
};

extern const std::array<Tool, 20> TOOLS;

// The tool of this key, or null.
const Tool* find_tool(const std::string& key);

// The canvas pointer for the tool.
const char* tool_cursor(const std::string& key);

}  // namespace oz::editor
