// The page call that proposes where to sign, and the gathering of one page for its rules.
#pragma once

#include "base/args.h"
#include "base/record.h"
#include "document/model/pdf_model.h"
#include "editing/places/find_places.h"

namespace oz {

class Bridge;
class CallTable;

// One page's places, everything gathered in display points.
std::vector<Place> sign_places_on(const PdfModel& model, int i);

// {places: [{page, kind, rect, label, source}]}: the first 40 in page order.
Record sign_places(Bridge& bridge, const Args& args);

void add_sign_places_call(CallTable& calls);

}  // namespace oz
