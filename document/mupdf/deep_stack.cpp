/*
 * Runs work on a joined pthread, passing any exception back through a struct both threads share.
 */
#include "document/mupdf/deep_stack.h"

#include <pthread.h>

#include <exception>

namespace oz {

namespace {

struct DeepWork {
  const std::function<void()>* work;
  std::exception_ptr failure;
};

void* run_deep(void* arg) {
  auto* deep = static_cast<DeepWork*>(arg);
  try {
    (*deep->work)();
  } catch (...) {
    // Escaping the thread's start function would terminate the process, so the exception is kept
    // for the caller.
    deep->failure = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void on_deep_stack(const std::function<void()>& work) {
  DeepWork deep{&work, nullptr};
  pthread_attr_t attr;
  bool made = false;
  pthread_t thread;
  if (pthread_attr_init(&attr) == 0) {
    made = pthread_attr_setstacksize(&attr, kDeepStackBytes) == 0 &&
           pthread_create(&thread, &attr, run_deep, &deep) == 0;
    pthread_attr_destroy(&attr);
  }
  if (!made) {
    work();
    return;
  }
  // The thread uses `deep` on this stack, so join before reading it or returning.
  pthread_join(thread, nullptr);
  if (deep.failure) std::rethrow_exception(deep.failure);
}

}  // namespace oz
