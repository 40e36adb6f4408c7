// Which of my details a form box's label asks for.
#pragma once

#include <optional>
#include <string>

namespace oz::forms {

// Lower case, the marks "_-–—.:*()[]" as spaces, white space collapsed and trimmed.
std::string normal_form(const std::string& label);

// The detail key the first matching rule names; none for an empty label or one never filled
// (signatures, references, office use).
std::optional<std::string> match_label(const std::string& label);

// Whether the label is one never filled, whatever matches it (a signature must never get a name).
bool never_filled(const std::string& label);

// "firstName" and "first_name" as "first Name" and "first name".
std::string name_as_words(const std::string& field_name);

}  // namespace oz::forms
