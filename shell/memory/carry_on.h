// "Carry on reading": the one record of the last document read (settings key carry_on),
// and the home screen's card made from it while the file is unchanged.
#pragma once

#include <filesystem>

#include "base/record.h"

namespace oz {

// Writes the record for this source file at the memory's page; nothing when the file's
// size and time can't be read.
void write_carry_on(const std::filesystem::path& source, const Record& memory, int pages);

// {path, name, page, pages}, or null: no record, page 0, or a file that is gone or changed.
Record carry_on_card();

void forget_carry_on();

}  // namespace oz
