// Which AI service and model translate, and whether picture pages go as pictures.
#pragma once

#include "ai/ai_settings.h"
#include "base/record.h"

namespace oz::translate {

// The settings' target with the model a translation uses; throws the settings' sentences when
// the service is not set up. The relay's configuration comes with it (fetched without any lock).
ai::AiTarget translate_target(const Record& cfg, bool pictures_involved, bool force = false);

// The model for these pages through the relay's configuration (unchanged without one).
std::string translate_model(const ai::AiTarget& target, bool pictures_involved);

// Picture pages go as pictures: there are some, the model sees them and the relay allows them.
bool pictures_seen(const ai::AiTarget& target, bool has_picture_pages);

}  // namespace oz::translate
