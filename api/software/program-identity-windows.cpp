// Windows matches programs by name alone, as its process list reports them.

#include "program-identity.hpp"

namespace hushgate::software {

std::optional<RecordedProgram> readProgramFile(const std::filesystem::path&) {
  return std::nullopt;
}

std::optional<std::int64_t> fileChangeTime(const std::filesystem::path&) { return std::nullopt; }

std::vector<std::filesystem::path> programFilesNamed(std::string_view) { return {}; }

}  // namespace hushgate::software
