// Saving what the translation panel shows: as a text file, or as the translated A4 PDF.
#pragma once

#include "base/args.h"
#include "base/record.h"

namespace oz {

class Bridge;
class CallTable;

// translate_save (text, language, path or none): {saved, status}, {cancelled} or {error}.
Record translate_save(Bridge& bridge, const Args& args);
// translate_save_pdf (translations by page index, language, path or none): the same.
Record translate_save_pdf(Bridge& bridge, const Args& args);
// translate_save_name (language, "txt" or "pdf"): {path}, the name either save would propose,
// for a page that asks for the path itself.
Record translate_save_name(Bridge& bridge, const Args& args);

// The calls, as parts of TranslateMixin.
void add_translate_save_calls(CallTable& calls);

}  // namespace oz
