// The main of the tests that end real processes by name: they run in a PID namespace of their
// own, so that whatever they block, only processes inside it can be reached, and whatever they
// leave behind ends with it. A shell stays process 1 there, which keeps the test itself out of
// the way of orphaned children.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  if (std::getenv("HUSHGATE_TEST_PID_NAMESPACE") == nullptr) {
    ::setenv("HUSHGATE_TEST_PID_NAMESPACE", "1", 1);
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::vector<std::string> words = {"unshare",         "--pid", "--fork", "--mount-proc",
                                      "--kill-child",    "--",    "sh",     "-c",
                                      "\"$@\"; exit $?", "sh",    self};
    for (int i = 1; i < argc; ++i) words.emplace_back(argv[i]);
    std::vector<char*> args;
    for (auto& word : words) args.push_back(word.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    std::perror("start the tests in a PID namespace of their own: unshare");
    return 1;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
