// The page calls that start and stop the phone server of a scan session, given the pieces
// of the session they use.
#pragma once

#include <memory>

#include "base/record.h"
#include "scan/phone/phone_server.h"

namespace oz {

// The session's server when it runs (same url), else a new one in `phone`, which the log
// names by address only. {url, address, qr: the url's QR code as a PNG data URL}.
// UserError with the "no network" sentence. The caller clears the session's notice.
Record scan_phone_start(std::unique_ptr<PhoneLink>& phone, const PhoneTray& tray,
                        const PhoneServerOptions& options = PhoneServerOptions::from_environment());

// Stops and forgets the session's server, if any; the tray stays. Call it without holding
// the session's lock: the stop waits for uploads that may be handing a photo to the tray.
Record scan_phone_stop(std::unique_ptr<PhoneLink>& phone);

// The answer of `scan_phone_start` for a running server's url.
Record phone_answer(const std::string& url);

// Makes a phone server for a tray, named in the log by its address only.
std::shared_ptr<PhoneLink> start_phone_server(PhoneTray tray, const PhoneServerOptions& options);

// The QR picture of a url: 360 pixels, as a PNG data URL.
std::string phone_qr(const std::string& url);

}  // namespace oz
