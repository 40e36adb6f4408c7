#include "document/mupdf/mu_context.h"

#include <cstdlib>
#include <mutex>

#include "document/mupdf/freed_memory.h"

namespace oz {

namespace {

// What MuPDF keeps of drawn pages for the next drawing (decoded pictures above all). Its own
// default of 256 MB would let a document of screenshots grow the process by as much.
constexpr size_t kStoreBytes = size_t(32) << 20;

// No single block MuPDF asks for may pass this: a picture of 629 bytes can declare 65535 x
// 65535 pixels, decoded whole on every drawing of its page. MuPDF meets a refusal as running
// out of memory and drops what it was making.
constexpr size_t kMaxBlock = size_t(1) << 30;

void* capped_malloc(void*, size_t size) { return size > kMaxBlock ? nullptr : std::malloc(size); }
void* capped_realloc(void*, void* old, size_t size) { return size > kMaxBlock ? nullptr : std::realloc(old, size); }
void capped_free(void*, void* block) { std::free(block); }

fz_alloc_context capped_alloc{nullptr, capped_malloc, capped_realloc, capped_free};

struct BaseContext {
  std::mutex locks[FZ_LOCK_MAX];
  fz_locks_context callbacks{};
  fz_context* ctx = nullptr;

  BaseContext() {
    tune_allocator();
    callbacks.user = this;
    callbacks.lock = [](void* user, int lock) { static_cast<BaseContext*>(user)->locks[lock].lock(); };
    callbacks.unlock = [](void* user, int lock) { static_cast<BaseContext*>(user)->locks[lock].unlock(); };
    ctx = fz_new_context(&capped_alloc, &callbacks, kStoreBytes);
    if (!ctx) throw MuError(FZ_ERROR_MEMORY, "cannot create the MuPDF context");
  }
};

// Lives for the whole process: clones and documents may be dropped during exit.
fz_context* base_context() {
  static BaseContext* base = new BaseContext;
  return base->ctx;
}

struct ThreadContext {
  fz_context* ctx = nullptr;
  ~ThreadContext() {
    if (ctx) fz_drop_context(ctx);
  }
};

}  // namespace

fz_context* mu_ctx() {
  thread_local ThreadContext mine;
  if (!mine.ctx) {
    mine.ctx = fz_clone_context(base_context());
    if (!mine.ctx) throw MuError(FZ_ERROR_MEMORY, "cannot create the MuPDF context");
  }
  return mine.ctx;
}

}  // namespace oz
