// The shell's calls on files outside the document: the recent-files list, the file and
// folder pickers, showing a file in its folder, opening it in its program, and a quick
// look at paths.
#pragma once

namespace oz {

class Bridge;

// Fills the recent-files hooks and adds the calls (owner "core").
void add_file_calls(Bridge& bridge);

}  // namespace oz
