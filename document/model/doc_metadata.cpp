/*
 * Reads and writes a PDF's information fields through MuPDF's metadata calls, with a fixed table
 * that pairs the model's key names with MuPDF's. Reading walks the table, so the result holds no
 * key outside it; writing looks each key up in it and makes all the changes in one undo step.
 */
#include "document/model/doc_metadata.h"

#include <array>
#include <cstring>
#include <utility>

#include "document/model/model_step.h"
#include "base/errors.h"

namespace oz {

namespace {

constexpr std::array<std::pair<const char*, const char*>, 8> KEYS = {{
    {"title", "info:Title"},
    {"author", "info:Author"},
    {"subject", "info:Subject"},
    {"keywords", "info:Keywords"},
    {"creator", "info:Creator"},
    {"producer", "info:Producer"},
    {"creationDate", "info:CreationDate"},
    {"modDate", "info:ModDate"},
}};

const char* mupdf_key(const std::string& key) {
  for (const auto& [ours, theirs] : KEYS)
    if (key == ours) return theirs;
  return nullptr;
}

std::string lookup(pdf_document* doc, const char* key) {
  // The size counts the closing zero: -1 means no such entry and 1 an empty value, and both give
  // an empty string.
  int size = mu_call([&](fz_context* ctx) noexcept { return fz_lookup_metadata(ctx, &doc->super, key, nullptr, 0); });
  if (size <= 1) return "";
  std::string value(size_t(size), '\0');
  mu_try([&](fz_context* ctx) noexcept { fz_lookup_metadata(ctx, &doc->super, key, value.data(), size); });
  // Cuts the closing zero off: "abc" is read into 4 bytes and becomes 3.
  value.resize(std::strlen(value.c_str()));
  return value;
}

}  // namespace

Metadata metadata(const PdfModel& model) {
  Metadata values;
  for (const auto& [ours, theirs] : KEYS) {
    std::string value = lookup(model.doc(), theirs);
    if (!value.empty()) values[ours] = value;
  }
  return values;
}

void set_metadata(PdfModel& model, const Metadata& values) {
  // All keys are checked before one_step takes its snapshot, so an unknown one leaves no undo step
  // behind either.
  for (const auto& [key, value] : values)
    if (!mupdf_key(key)) throw ValueError("Unknown document detail: " + key + ".");
  one_step(model, [&] {
    for (const auto& [key, value] : values) {
      const char* theirs = mupdf_key(key);
      mu_try([&](fz_context* ctx) noexcept { fz_set_metadata(ctx, &model.doc()->super, theirs, value.c_str()); });
    }
  });
}

}  // namespace oz
