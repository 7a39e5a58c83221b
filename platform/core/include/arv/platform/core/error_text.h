// How a function that returns a result reports a failure: the message goes into an optional
// std::string* error that the caller passes when it wants to know why.
#pragma once

#include <cstring>
#include <string>
#include <utility>

namespace arv {

// Puts message into *error when the caller asked for it; false, so that a check can return it.
inline bool Fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// The system's text for an errno value.
inline std::string ErrnoText(int err) {
  char buffer[256];
  // The GNU strerror_r: returns the text, which need not be in buffer.
  return ::strerror_r(err, buffer, sizeof buffer);
}

}  // namespace arv
