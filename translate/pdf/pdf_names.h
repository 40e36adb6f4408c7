// The names a translated PDF carries: its title, its footer and its file name.
#pragma once

#include <string>
#include <string_view>

namespace oz::translate {

// The document's name without an extension of 1-5 letters or digits and one "_edited".
std::string title(std::string_view name);
// "{title} - {language} · translated by AI".
std::string footer(std::string_view name, std::string_view language);
// "{title} - {language}.pdf" safe as one file name, at most 200 bytes before ".pdf".
std::string file_name(std::string_view name, std::string_view language);

}  // namespace oz::translate
