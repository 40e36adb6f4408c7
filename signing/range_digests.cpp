/*
 * Computes the digests while reading the source once from front to back. Each digest kind has a
 * trunk that hashes from byte 0; where a signature's hole begins, its job copies the trunk and
 * later adds only its own tail. Chunks are split at the ranges' edges, so no piece is ever partly
 * wanted.
 */
#include "signing/range_digests.h"

#include <algorithm>
#include <map>

#include "signing/ossl_handles.h"

namespace oz {

namespace {

struct Job {
  const SignedRange* range;
  MdCtxPtr ctx;  // set at the hole
};

std::string finish(EVP_MD_CTX* ctx) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned n = 0;
  if (EVP_DigestFinal_ex(ctx, out, &n) != 1) return {};
  return std::string(reinterpret_cast<char*>(out), n);
}

}  // namespace

std::vector<std::string> range_digests(const ByteSource& source, const std::vector<SignedRange>& ranges) {
  std::vector<Job> jobs;
  std::map<const EVP_MD*, MdCtxPtr> trunks;  // every byte from 0, one per digest kind
  std::map<const EVP_MD*, uint64_t> trunk_end;
  std::vector<uint64_t> cuts;
  uint64_t end = 0;
  for (const SignedRange& r : ranges) {
    // A skipped range keeps its empty string in the result.
    if (!r.md || r.a == 0 || r.b <= r.a || r.b + r.c > source.size()) continue;
    jobs.push_back({&r, nullptr});
    if (!trunks.count(r.md)) {
      trunks[r.md].reset(EVP_MD_CTX_new());
      EVP_DigestInit_ex(trunks[r.md].get(), r.md, nullptr);
    }
    trunk_end[r.md] = std::max(trunk_end[r.md], r.a);
    // Ranges (100, 200, 50) and (300, 400, 20) give the cuts 100, 200, 250, 300, 400 and 420.
    cuts.insert(cuts.end(), {r.a, r.b, r.b + r.c});
    end = std::max(end, r.b + r.c);
  }
  std::sort(cuts.begin(), cuts.end());
  // Jobs fork in the order of their holes, so one index is enough to find the next.
  std::sort(jobs.begin(), jobs.end(), [](const Job& x, const Job& y) { return x.range->a < y.range->a; });

  // Between two cuts every job either wants all the bytes or none of them.
  uint64_t pos = 0;
  size_t next_cut = 0, next_fork = 0;
  auto feed = [&](const char* p, size_t n) {
    // Forking comes before the update, while the trunk holds exactly the bytes [0, a).
    while (next_fork < jobs.size() && jobs[next_fork].range->a == pos) {
      Job& job = jobs[next_fork++];
      job.ctx.reset(EVP_MD_CTX_new());
      EVP_MD_CTX_copy_ex(job.ctx.get(), trunks[job.range->md].get());
    }
    for (auto& [md, trunk] : trunks)
      if (pos + n <= trunk_end[md]) EVP_DigestUpdate(trunk.get(), p, n);
    for (Job& job : jobs)
      if (job.ctx && pos >= job.range->b && pos + n <= job.range->b + job.range->c) EVP_DigestUpdate(job.ctx.get(), p, n);
    pos += n;
  };
  source.each_chunk(0, end, [&](const char* p, size_t n) {
    while (n > 0) {
      while (next_cut < cuts.size() && cuts[next_cut] <= pos) ++next_cut;
      size_t take = next_cut < cuts.size() ? static_cast<size_t>(std::min<uint64_t>(n, cuts[next_cut] - pos)) : n;
      feed(p, take);
      p += take;
      n -= take;
    }
  });

  std::vector<std::string> out(ranges.size());
  for (Job& job : jobs)
    if (job.ctx) out[static_cast<size_t>(job.range - ranges.data())] = finish(job.ctx.get());
  return out;
}

}  // namespace oz
