#include "config/settings/settings.hpp"

#include <QHostAddress>
#include <QUrl>

#include "api/common/json-store.hpp"

namespace hushgate::settings {
namespace {

using common::Expected;

bool IsLoopbackHost(const QString& host) {
  if (host == QLatin1String("localhost")) return true;
  const QHostAddress address(host);
  return !address.isNull() && address.isLoopback();
}

Expected<std::string> FromSettingsFile(const std::filesystem::path& file) {
  const std::string context = "settings file " + file.string();
  auto content = common::ReadStoreFile(file);
  if (!content) return common::FailWrapped(context, content.error());
  if (!*content) return std::string(kDefaultServiceUrl);
  auto document = common::ParseJson(**content);
  if (!document) return common::FailWrapped(context, document.error());
  if (!document->is_object()) return common::Fail(context + ": not a JSON object");
  auto member = document->find("service-url");
  if (member == document->end()) return std::string(kDefaultServiceUrl);
  if (!member->is_string()) return common::Fail(context + ": \"service-url\" is not a text");
  auto url = CheckServiceUrl(member->get<std::string>());
  if (!url) return common::FailWrapped(context + ": \"service-url\"", url.error());
  return url;
}

}  // namespace

std::filesystem::path SettingsFile() { return common::StorePath("settings.json"); }

Expected<std::string> CheckServiceUrl(std::string_view text) {
  const std::string quoted = "\"" + std::string(text) + "\"";
  const QUrl url(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                 QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) return common::Fail(quoted + " is not a web address");
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    return common::Fail(quoted + ": only http:// and https:// addresses are accepted");
  }
  if (!url.userInfo().isEmpty()) {
    return common::Fail(quoted + ": the address must not carry a user name or password");
  }
  if (url.hasQuery() || url.hasFragment()) {
    return common::Fail(quoted + ": the address must not carry a query or a fragment");
  }
  // The page's Content-Security-Policy names the service, and its grammar has no IPv6
  // addresses: the page could not reach one.
  if (url.host().contains(QLatin1Char(':'))) {
    return common::Fail(quoted +
                        ": an IPv6 address cannot be used here; give a host name such as "
                        "localhost instead");
  }
  if (scheme == QLatin1String("http") && !IsLoopbackHost(url.host())) {
    return common::Fail(quoted +
                        ": plain http:// is only accepted on this computer (127.0.0.1, "
                        "localhost); a service elsewhere must use https://, so that passwords "
                        "never travel unencrypted");
  }
  std::string result = url.toString(QUrl::FullyEncoded).toStdString();
  while (result.ends_with('/')) result.pop_back();
  return result;
}

Expected<std::string> ServiceUrl(const std::vector<std::string>& args,
                                 std::optional<std::string_view> environment,
                                 const std::filesystem::path& settingsFile) {
  std::optional<std::string> option;
  const std::string withValue = std::string(kServiceUrlOption) + "=";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == kServiceUrlOption) {
      if (i + 1 == args.size()) {
        return common::Fail(std::string(kServiceUrlOption) + " needs an address");
      }
      option = args[++i];
    } else if (args[i].starts_with(withValue)) {
      option = args[i].substr(withValue.size());
    }
  }
  if (option) {
    auto url = CheckServiceUrl(*option);
    if (!url) return common::FailWrapped(kServiceUrlOption, url.error());
    return url;
  }
  if (environment && !environment->empty()) {
    auto url = CheckServiceUrl(*environment);
    if (!url) return common::FailWrapped(kServiceUrlVariable, url.error());
    return url;
  }
  return FromSettingsFile(settingsFile);
}

}  // namespace hushgate::settings
