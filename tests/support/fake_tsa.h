// A time-stamp service on loopback: good answers come from `openssl ts -reply` with a test
// TSA made for the server; the other ways fail as broken services do.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>

namespace oz::test {

enum class TsaMode {
  good,
  server_error,  // HTTP 500
  garbage,       // 200 with bytes that aren't a reply
  replayed,      // an earlier request's good reply (its nonce is not ours)
  forged,        // a good reply whose token signature is broken
  stall,         // answers after `stall_seconds`
};

// The optional fields a service may put in a good reply.
struct TsaFields {
  bool accuracy = false;
  bool tsa_name = false;    // the service's own name (its certificate's subject)
  bool ordering = false;
  bool extensions = false;  // a private, non-critical extension, the token signed again
};

class FakeTsa {
 public:
  explicit FakeTsa(const std::filesystem::path& folder, TsaMode mode = TsaMode::good, TsaFields fields = {});
  ~FakeTsa();
  FakeTsa(const FakeTsa&) = delete;
  FakeTsa& operator=(const FakeTsa&) = delete;

  std::string url() const;  // http://127.0.0.1:<port>/tsr
  // The TSA's CA certificate (PEM), for openssl ts -verify.
  std::filesystem::path ca_file() const;
  int requests() const;
  int stall_seconds = 30;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A URL on loopback where nothing listens.
std::string refused_url();

}  // namespace oz::test
