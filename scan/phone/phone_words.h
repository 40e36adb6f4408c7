// The phone server's sentences, as the phone and the scan screen show them.
#pragma once

namespace oz::phone_words {

// These are passed through here() before anyone sees them.
inline constexpr const char* EXPIRED = "This link has expired. Scan the code on the PC again.";
inline constexpr const char* NOT_FOUND = "Not found.";
inline constexpr const char* NO_SIZE = "The phone didn't say how big the photo is.";
// Keep the number in step with kMaxUpload; bodies over kDrainCap get this sentence too.
inline constexpr const char* TOO_BIG = "That photo is too big (over 25 MB).";
inline constexpr const char* NOT_PHOTOS = "Only photos can be sent.";
// Also the answer when an upload breaks off or storing it fails unexpectedly.
inline constexpr const char* UNREADABLE = "That file isn't a photo the PC can read.";
inline constexpr const char* NO_NETWORK =
    "This PC doesn't seem to be on a Wi-Fi or home network, so the phone can't reach it.";
// The 20 minutes are kIdleStop, 1200 seconds.
inline constexpr const char* IDLE_NOTICE =
    "The phone connection was closed after 20 minutes without photos. Show the code again to carry on.";

}  // namespace oz::phone_words
