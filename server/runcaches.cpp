// The caches of a run and the scope that makes them the run's.
#include "server/runcaches.h"

namespace norvo {

namespace {

ScopedRunCaches* g_current = nullptr;

}  // namespace

void TemplateCache::forget() {
  valid = false;
  path.clear();
  path.shrink_to_fit();
  bytes.clear();
  bytes.shrink_to_fit();
}

void StatCache::forget() {
  valid = false;
  stamp = plat::FileStamp{};
  index.clear();
  data.clear();
  data.shrink_to_fit();
  path.clear();
  path.shrink_to_fit();
  if (held != plat::kNoHandle) plat::close(held);
  held = plat::kNoHandle;
}

ScopedRunCaches::ScopedRunCaches() : outer_(g_current) { g_current = this; }

ScopedRunCaches::~ScopedRunCaches() {
  clear();
  g_current = outer_;
}

RunCaches& ScopedRunCaches::caches() {
  if (!caches_) caches_ = std::make_unique<RunCaches>();
  return *caches_;
}

RunCaches& run_caches() {
  if (g_current != nullptr) return g_current->caches();
  // Never destroyed: what it holds is let go with the process, as no run
  // owns it.
  static RunCaches* const standing = new RunCaches();
  return *standing;
}

}  // namespace norvo
