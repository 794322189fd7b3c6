#include "api/website/elevation.hpp"

#include <gtest/gtest.h>

namespace hushgate::website {
namespace {

TEST(Elevation, QuotesPathsForPowerShell) {
  EXPECT_EQ(psSingleQuote("C:\\Users\\o'brien\\it''s"), "C:\\Users\\o''brien\\it''''s");
  EXPECT_EQ(elevationScriptText("C:\\Users\\o'brien\\Temp\\hushgate-hosts-1.tmp",
                                "C:\\Windows\\System32\\drivers\\etc\\hosts"),
            "Copy-Item -LiteralPath 'C:\\Users\\o''brien\\Temp\\hushgate-hosts-1.tmp' "
            "-Destination 'C:\\Windows\\System32\\drivers\\etc\\hosts' -Force\n"
            "ipconfig /flushdns | Out-Null\n");
  EXPECT_EQ(elevationArguments("C:\\Users\\o'brien\\Temp\\hushgate-apply-2.ps1"),
            (std::vector<std::string>{
                "-NoProfile", "-ExecutionPolicy", "Bypass", "-Command",
                "Start-Process -FilePath 'powershell.exe' -Verb RunAs -Wait -WindowStyle Hidden "
                "-ArgumentList '-NoProfile','-ExecutionPolicy','Bypass','-File',"
                "'C:\\Users\\o''brien\\Temp\\hushgate-apply-2.ps1'"}));
}

TEST(Elevation, ScriptFileIsUtf8WithAByteOrderMark) {
  const std::string temp = "C:\\Users\\Jos\xc3\xa9\\AppData\\Local\\Temp\\hushgate-hosts-1.tmp";
  const std::string hosts = "C:\\Windows\\System32\\drivers\\etc\\hosts";
  EXPECT_EQ(elevationScriptFile(temp, hosts), "\xEF\xBB\xBF" + elevationScriptText(temp, hosts));
}

}  // namespace
}  // namespace hushgate::website
