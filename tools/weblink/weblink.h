// PDFs from web links: what a pasted link leads to, and the PDF downloaded from it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace oz::weblink {

inline constexpr uint64_t MAX_BYTES = 104857600;  // largest PDF downloaded (100 MiB)
inline constexpr std::chrono::milliseconds TIMEOUT{30000};  // each connection attempt and each read
inline constexpr size_t PEEK = 262144;  // more of a webpage read to find its title
inline constexpr size_t HEAD = 1024;    // the first bytes that say what an answer is

// How names become addresses and which addresses count as private. Tests swap these in
// process (a test name on loopback counted public); the program always uses the system's.
struct Network {
  // The host's addresses as numeric text; none when it can't be found.
  std::function<std::vector<std::string>(const std::string& host)> lookup;
  std::function<bool(const std::string& address)> private_address;
  // The port actually connected to for a scheme and port (tests: both schemes on loopback).
  std::function<int(const std::string& scheme, int port)> port_for;
  std::string ca_file;  // empty: the system's CA store
  std::chrono::milliseconds timeout = TIMEOUT;

  Network();
};

// The web address to open (UserError with a sentence for anything else).
std::string normalise(std::string_view text);

// A host of this computer or its network: by name, else by every address it has.
bool is_private(const std::string& host, const Network& net = Network());

// The title of a webpage's bytes, possibly empty.
std::string page_title(std::string_view html);

// The Downloads folder when it is a folder, else Documents, else the home folder.
std::filesystem::path downloads_dir();

struct FetchOptions {
  std::filesystem::path dest_dir;  // empty: downloads_dir()
  bool allow_private = false;
  uint64_t max_bytes = MAX_BYTES;
  Network net;
};

struct Fetched {
  std::string kind;  // "pdf" or "webpage"
  std::filesystem::path path;
  std::string url;  // the final address, after redirects
  uint64_t bytes = 0;
  std::string title;
  std::vector<std::string> private_hosts;  // private hosts met (allowed) on the way
};

// Fails with UserError or PrivateAddress; a failed download leaves no file.
Fetched fetch(std::string_view text, const FetchOptions& options = FetchOptions());

}  // namespace oz::weblink
