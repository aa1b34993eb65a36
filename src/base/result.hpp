#pragma once
// Errors are texts: a failing operation carries the exact message the page
// will show.
#include <expected>
#include <string>

namespace base {

template <class T>
using Result = std::expected<T, std::string>;

using Status = std::expected<void, std::string>;

inline std::unexpected<std::string> fail(std::string text) { return std::unexpected(std::move(text)); }

}  // namespace base
