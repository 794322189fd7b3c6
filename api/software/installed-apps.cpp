/*
 * Turns the Start-menu script's JSON output into the catalogue of installed programs. The raw text
 * passes through installedSoftwareFromOutput, which settles empty output, then
 * parseInstalledSoftwareJSON, which only decodes, then filterInstalledSoftware, which cleans,
 * removes repeats and sorts. Rows straight from the parser may therefore still be nameless,
 * repeated or in mixed capitals. Nothing here keeps state between calls, and encodeBase64 stands
 * apart from that path.
 */
#include "installed-apps.hpp"

#include <algorithm>

#include "api/common/json-store.hpp"
#include "api/common/text.hpp"
#include "api/common/utf8.hpp"
#include "process-name.hpp"

namespace hushgate::software {
namespace {

using common::Json;

// Lenient about what is absent, strict about what is wrong: a null row, a missing field or a null
// field leaves empty strings, while a number where text belongs is an error. The blank row a null
// gives has no name, so filterInstalledSoftware drops it later.
common::Expected<InstalledSoftware> DecodeRow(const Json& value) {
  InstalledSoftware row;
  if (value.is_null()) return row;
  if (!value.is_object())
    return common::Fail("expected an object, got " + std::string(value.type_name()));
  for (auto [key, field] :
       {std::pair{"name", &row.name}, std::pair{"processName", &row.processName},
        std::pair{"iconBase64", &row.iconBase64}}) {
    // The lookup accepts keys in other capitals, so "PROCESSNAME" fills processName too; members
    // not asked for are ignored.
    const Json* member = common::FindMember(value, key);
    if (member == nullptr || member->is_null()) continue;
    if (!member->is_string()) return common::Fail(std::string(key) + ": expected a string");
    *field = member->get<std::string>();
  }
  return row;
}

common::Expected<std::vector<InstalledSoftware>> DecodeRows(const Json& value) {
  if (!value.is_array()) return common::Fail("expected an array");
  std::vector<InstalledSoftware> rows;
  rows.reserve(value.size());
  for (const Json& element : value) {
    auto row = DecodeRow(element);
    // One undecodable element fails the whole array; no partial list is returned.
    if (!row) return std::unexpected(row.error());
    rows.push_back(std::move(*row));
  }
  return rows;
}

// Written for this program; single quotes only, so the text needs no escaping inside the one
// command-line argument that carries it.
constexpr std::string_view kListingScript = R"ps(
$ErrorActionPreference = 'SilentlyContinue'
[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false
Add-Type -AssemblyName System.Drawing

function Should-Skip([string]$target) {
  if ($target -notmatch '\.exe$') { return $true }
  $lower = $target.ToLowerInvariant()
  if ($lower -match '\\windows\\') { return $true }
  if ($lower.Contains('hushgate')) { return $true }
  return $false
}

function Get-IconBase64([string]$path) {
  try {
    $icon = [System.Drawing.Icon]::ExtractAssociatedIcon($path)
    if ($null -eq $icon) { return '' }
    $bitmap = $icon.ToBitmap()
    $stream = New-Object System.IO.MemoryStream
    $bitmap.Save($stream, [System.Drawing.Imaging.ImageFormat]::Png)
    $text = [Convert]::ToBase64String($stream.ToArray())
    $stream.Dispose(); $bitmap.Dispose(); $icon.Dispose()
    return $text
  } catch { return '' }
}

$roots = @([Environment]::GetFolderPath('CommonPrograms'), [Environment]::GetFolderPath('Programs'))
$seen = @{}
$rows = New-Object System.Collections.Generic.List[object]
$shell = New-Object -ComObject WScript.Shell
foreach ($root in $roots) {
  if (-not $root -or -not (Test-Path -LiteralPath $root)) { continue }
  foreach ($link in Get-ChildItem -LiteralPath $root -Filter '*.lnk' -Recurse -File) {
    $target = $shell.CreateShortcut($link.FullName).TargetPath
    if (Should-Skip $target) { continue }
    $process = ($target -split '[\\/:]')[-1].ToLowerInvariant()
    if (-not $process -or $seen.ContainsKey($process)) { continue }
    $name = [IO.Path]::GetFileNameWithoutExtension($link.BaseName)
    if (-not $name) { $name = [IO.Path]::GetFileNameWithoutExtension($process) }
    $seen[$process] = $true
    $rows.Add([pscustomobject]@{ name = $name; processName = $process; iconBase64 = (Get-IconBase64 $target) })
  }
}
$rows | Sort-Object -Property name | ConvertTo-Json -Compress
)ps";

}  // namespace

common::Expected<std::vector<InstalledSoftware>> ListInstalled(const IconRenderer& renderIcon) {
  return listInstalledSoftware(renderIcon);
}

// ConvertTo-Json writes a lone row as a bare object instead of an array of one, so text that does
// not decode as an array gets a second try as a single row. Syntax errors and wrong shapes come
// back under the same prefix, with the cause wrapped inside.
common::Expected<std::vector<InstalledSoftware>> parseInstalledSoftwareJSON(std::string_view text) {
  auto document = common::ParseJson(text);
  if (!document) return common::FailWrapped("parse installed software", document.error());
  if (auto rows = DecodeRows(*document)) return rows;
  auto row = DecodeRow(*document);
  if (!row) return common::FailWrapped("parse installed software", row.error());
  return std::vector<InstalledSoftware>{std::move(*row)};
}

// The order of steps matters: names are trimmed before the blank test, and process names are made
// canonical before they are compared, so "C:\Apps\Zed.EXE" and "zed.exe" count as one program.
std::vector<InstalledSoftware> filterInstalledSoftware(std::vector<InstalledSoftware> rows) {
  struct Kept {
    std::string sortKey;
    InstalledSoftware row;
  };
  std::vector<Kept> kept;
  for (auto& row : rows) {
    row.name = std::string(common::TrimSpace(row.name));
    row.processName = canonicalProcessName(row.processName);
    // Tested before the repeat check, so a nameless row does not claim its process: a later row
    // for the same program that has a name is still kept.
    if (row.name.empty()) continue;
    // Looks only at rows already kept, so the first named row of a process wins, along with its
    // icon. The scan is linear for each row, quadratic over the list.
    const bool seen = std::ranges::any_of(
        kept, [&](const Kept& k) { return k.row.processName == row.processName; });
    if (seen) continue;
    // Braced initialisers are evaluated left to right, so the sort key is built from the name
    // before the row is moved away. Swapping the two members of Kept would read a moved-from name.
    kept.push_back({common::ToLowerUnicode(row.name), std::move(row)});
  }
  // Sorting by the stored key lower-cases each name once instead of at every comparison. The sort
  // is not stable, so rows whose names differ only in capitals may come out in either order.
  std::ranges::sort(kept, {}, &Kept::sortKey);
  std::vector<InstalledSoftware> out;
  out.reserve(kept.size());
  for (auto& k : kept) out.push_back(std::move(k.row));
  return out;
}

common::Expected<std::vector<InstalledSoftware>> installedSoftwareFromOutput(
    std::string_view output) {
  // Trimming comes first because the output ends in a line break: "null\r\n" would not equal
  // "null", and the parser would turn it into one blank row.
  output = common::TrimSpace(output);
  if (output.empty() || output == "null") return std::vector<InstalledSoftware>{};
  auto rows = parseInstalledSoftwareJSON(output);
  if (!rows) return std::unexpected(rows.error());
  return filterInstalledSoftware(std::move(*rows));
}

std::string_view installedSoftwareScript() { return kListingScript; }

// The script travels as the single argument after -Command, with no script file on disk.
// -NoProfile keeps profile scripts from running first and adding their own text to the output that
// is parsed as JSON.
std::vector<std::string> installedSoftwareArguments() {
  return {"-NoProfile", "-ExecutionPolicy", "Bypass", "-Command", std::string(kListingScript)};
}

std::string encodeBase64(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Four characters for each started group of three bytes: 4 bytes give (4 + 2) / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Packs three bytes into 24 bits and cuts them into four 6-bit indexes: "foo" is 0x666F6F,
    // giving 25, 38, 61, 47, or "Zm9v". The casts matter where char is signed: a byte such as 0x89
    // would otherwise extend its sign over the higher bits and push the index out of range.
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One or two bytes are left; the missing ones count as zero bits and '=' fills the group to four
  // characters. "f" gives "Zg==", "fo" gives "Zm8=".
  if (const std::size_t rest = bytes.size() - i; rest > 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

}  // namespace hushgate::software
