#include "shell/navigation.hpp"

#include "shell/shell.hpp"

namespace hushgate::shell {

bool IsWebAddress(const QUrl& url) {
  return url.isValid() &&
         (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https")) &&
         !url.host().isEmpty();
}

Navigation JudgeNavigation(const QUrl& url) {
  static const QUrl origin(QString::fromLatin1(kOrigin.data(), kOrigin.size()));
  if (url.scheme() == origin.scheme() && url.host() == origin.host() && url.port() == -1 &&
      url.userInfo().isEmpty()) {
    return Navigation::Stay;
  }
  // The page loads "about:blank" frames of its own, which carry no content from elsewhere.
  if (url.toString() == QLatin1String("about:blank")) return Navigation::Stay;
  return IsWebAddress(url) ? Navigation::OpenInBrowser : Navigation::Refuse;
}

}  // namespace hushgate::shell
