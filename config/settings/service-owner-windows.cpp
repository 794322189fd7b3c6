#include "config/settings/settings.hpp"

namespace hushgate::settings {

// Windows does not tell a listening socket's owner to other users' programs the same way; the
// check is Linux's only.
common::Status CheckServiceOwner(std::string_view) { return {}; }

}  // namespace hushgate::settings
