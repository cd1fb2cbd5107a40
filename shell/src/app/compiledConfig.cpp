/*
 * Fills in the configuration and offers a way to run that work on a thread with a larger stack. A
 * Job in the caller's frame carries the function in and the result or exception out; it needs no
 * lock because the caller reads it only after joining the thread.
 */
#include "app/compiledConfig.h"

#include <pthread.h>

#include <exception>

#include "app/buildSettings.h"

namespace zelto {

CompiledConfig buildCompiledConfig() {
  CompiledConfig config;
  config.version = buildSettings().version;
  config.permissions = compiledPermissionTable();
  return config;
}

namespace {
struct Job {
  const std::function<CompiledConfig()>* build;
  std::optional<CompiledConfig> result;
  std::exception_ptr error;
};

void* runJob(void* raw) {
  auto* job = static_cast<Job*>(raw);
  try {
    job->result = (*job->build)();
  } catch (...) {
    // An exception leaving a thread's start function would end the process, so it is kept for the
    // caller to rethrow.
    job->error = std::current_exception();
  }
  return nullptr;
}
}  // namespace

std::optional<CompiledConfig> buildOnLargeStack(const std::function<CompiledConfig()>& build,
                                                bool* threadError) {
  Job job{&build, std::nullopt, nullptr};
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstacksize(&attributes, 8 * 1024 * 1024);
  pthread_t thread;
  const int created = pthread_create(&thread, &attributes, runJob, &job);
  pthread_attr_destroy(&attributes);
  if (created != 0) {
    *threadError = true;
    return std::nullopt;
  }
  *threadError = false;
  // The thread writes into this frame's Job, so the function must not return or read it before the
  // join.
  pthread_join(thread, nullptr);
  if (job.error) std::rethrow_exception(job.error);
  return std::move(job.result);
}

}  // namespace zelto
