// A letter card's deadline as an all-day iCalendar event with a reminder two days before.
#pragma once

#include <filesystem>
#include <string>

#include "base/record.h"

namespace oz::ai::card {

// The iCalendar text (CRLF line ends) for a card whose deadline has a real date; today is the
// local date as YYYYMMDD. UserError "This letter has no deadline to add." otherwise.
std::string calendar_file(const Record& card, const std::string& document_name, const std::string& today);

// The file name for a document's calendar file: its stem made safe, " - deadline.ics".
std::string calendar_file_name(const std::string& document_name);

// Writes the card's calendar file into a new temporary folder and answers its path.
std::filesystem::path write_calendar_file(const Record& card, const std::string& document_name);

}  // namespace oz::ai::card
