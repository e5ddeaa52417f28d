#pragma once
// One owner for every handle that a C library hands out: the library's release function is part
// of the owner's type, so each kind of handle is named in one line beside its library
// (`using CurlEasy = Owner<CURL, curl_easy_cleanup>`) and is released exactly once.
#include <memory>

namespace talvora {

// Calls `Release` on a handle that is not null. Also a deleter for std::shared_ptr, which,
// unlike std::unique_ptr, hands it a null pointer too.
template <auto Release>
struct Releaser {
  template <class T>
  void operator()(T* handle) const {
    if (handle) Release(handle);
  }
};

template <class T, auto Release>
using Owner = std::unique_ptr<T, Releaser<Release>>;

}  // namespace talvora
