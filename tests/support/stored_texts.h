// What a PDF stores as text, read the way a person looking for a number would: the bytes of
// its qpdf --qdf form and every hex string in it decoded (UTF-16 too), in lower case with
// spaces, dashes, dots and slashes taken out.
#pragma once

#include <string>

namespace oz::test {

// From the output of `qpdf --qdf --object-streams=disable`.
std::string packed_stored_texts(const std::string& qdf);

// The text in the same form, to look for in packed_stored_texts.
std::string packed(const std::string& text);

}  // namespace oz::test
