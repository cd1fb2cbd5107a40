/*
 * Blocks the signals while saving the caller's mask, which a fork handler puts back in the child.
 */
#include "app/signalMask.h"

#include <pthread.h>

namespace zelto {

namespace {

sigset_t maskBefore;

void restoreMaskInChild() { pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr); }

}  // namespace

void blockInThisProcessOnly(const sigset_t& blocked) {
  // A static, so repeated calls register the handler once.
  static const bool registered = pthread_atfork(nullptr, nullptr, restoreMaskInChild) == 0;
  (void)registered;
  pthread_sigmask(SIG_BLOCK, &blocked, &maskBefore);
}

}  // namespace zelto
