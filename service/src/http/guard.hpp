// Runs an asynchronous callback's work so that no exception leaves it: one escaping a callback
// would end the I/O loop and with it the process (a busy database, a full disk, bad_alloc).
#pragma once

#include <exception>
#include <iostream>
#include <string_view>

namespace zelto::http {

// Answers false (after logging `what` and the error) when `work` threw.
template <class Work>
bool guarded(std::string_view what, Work&& work) noexcept {
  try {
    work();
    return true;
  } catch (const std::exception& e) {
    std::cerr << "error: " << what << ": " << e.what() << std::endl;
  } catch (...) {
    std::cerr << "error: " << what << ": unknown exception" << std::endl;
  }
  return false;
}

}  // namespace zelto::http
