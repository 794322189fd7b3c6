#pragma once

// Where the web view may go: it never leaves its own origin; web addresses open in the system
// browser; everything else is refused.

#include <QUrl>

namespace hushgate::shell {

enum class Navigation { Stay, OpenInBrowser, Refuse };

Navigation JudgeNavigation(const QUrl& url);

// True for an absolute http or https address with a host: the only kind handed to the system
// browser.
bool IsWebAddress(const QUrl& url);

}  // namespace hushgate::shell
