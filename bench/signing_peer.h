// Poppler's signing as the signing benchmarks' peer: an NSS database holding a self-signed
// key "bench", and the pdfsig run that signs with it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "bench/bench_util.h"

namespace oz::bench {

inline std::filesystem::path nss_signer(const std::filesystem::path& folder) {
  std::filesystem::path db = folder / "nss";
  std::filesystem::create_directories(db);
  run({"sh", "-c", "head -c 64 /dev/urandom > '" + (db / "noise").string() + "'"});
  run({"certutil", "-N", "-d", "sql:" + db.string(), "--empty-password"});
  run({"certutil", "-S", "-d", "sql:" + db.string(), "-n", "bench", "-s", "CN=Bench Signer", "-x", "-t", "CT,C,C", "-k",
       "rsa", "-g", "2048", "-z", (db / "noise").string(), "-v", "12"});
  return db;
}

// pdfsig -add-signature of input into output (removed first), through sh.
inline std::vector<std::string> pdfsig_signing(const std::filesystem::path& db, const std::filesystem::path& input,
                                               const std::filesystem::path& output) {
  auto q = [](const std::filesystem::path& p) { return "'" + p.string() + "'"; };
  return {"sh", "-c",
          "rm -f " + q(output) + " && exec pdfsig -nssdir sql:" + q(db) +
              " -add-signature -nick bench -new-signature-field-name S " + q(input) + " " + q(output)};
}

}  // namespace oz::bench
