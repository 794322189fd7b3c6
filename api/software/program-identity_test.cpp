// The headers of ELF files as the identity reads them, on files built by the test byte by byte.

#include "program-identity.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace hushgate::software {
namespace {

// One program header and the bytes it points to. The alignment is only written into the header;
// File packs the contents without gaps whatever it says.
struct Segment {
  std::uint32_t type;
  std::string content;
  std::uint64_t align = 4;
};

// Program header types from the ELF format: the loader's path, notes, and loadable content.
constexpr std::uint32_t kInterp = 3, kNote = 4, kLoad = 1;

// Builds small ELF images in memory for one class and byte order. Note makes the content of a note
// segment, and File lays out the header, the program headers and the contents; both write their
// numbers through Put, so one pair of flags governs the whole image.
class ElfWriter {
 public:
  ElfWriter(bool wide, bool bigEndian) : wide_(wide), bigEndian_(bigEndian) {}

  // Appends the low width bytes of the value. Big-endian order starts with the highest shift: 62
  // in two bytes becomes 00 3e, and 3e 00 in little-endian.
  void Put(std::string& out, std::uint64_t value, int width) const {
    for (int i = 0; i < width; ++i) {
      const int shift = 8 * (bigEndian_ ? width - 1 - i : i);
      out += static_cast<char>((value >> shift) & 0xff);
    }
  }
  // Offsets and addresses take eight bytes in a 64-bit file and four in a 32-bit one.
  void Word(std::string& out, std::uint64_t value) const { Put(out, value, wide_ ? 8 : 4); }

  // A note of the owner and type, padded to four bytes.
  std::string Note(std::string_view owner, std::uint32_t type, std::string_view desc) const {
    std::string note;
    std::string name(owner);
    // The recorded name size counts this terminating zero, so "GNU" is 4 and "Go" is 3.
    name += '\0';
    Put(note, name.size(), 4);
    Put(note, desc.size(), 4);
    Put(note, type, 4);
    // Negating the unsigned size and keeping two bits gives the distance to the next multiple of
    // four: 3 needs 1 byte, 4 none, and a 10-byte description 2. The size fields above hold the
    // unpadded lengths.
    note += name + std::string(-name.size() & 3, '\0');
    note += std::string(desc) + std::string(-desc.size() & 3, '\0');
    return note;
  }

  // The file header, the program headers from headersAt on (zeros in between) and the
  // segments' contents after them.
  std::string File(const std::vector<Segment>& segments, std::uint64_t headersAt = 0) const {
    const std::uint64_t headerSize = wide_ ? 64 : 52, entrySize = wide_ ? 56 : 32;
    if (headersAt == 0) headersAt = headerSize;
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    std::string file =
        "\x7f"
        "ELF";
    file += static_cast<char>(wide_ ? 2 : 1);
    file += static_cast<char>(bigEndian_ ? 2 : 1);
    file += '\1';
    file.resize(16, '\0');
    Put(file, 3, 2);   // a shared object, as position-independent programs are
    Put(file, 62, 2);  // machine
    Put(file, 1, 4);   // version
    Word(file, 0);     // entry
    Word(file, headersAt);
    Word(file, 0);  // section headers
    Put(file, 0, 4);
    Put(file, headerSize, 2);
    Put(file, entrySize, 2);
    Put(file, segments.size(), 2);
    Put(file, 0, 6);
    // A headersAt below the header size would cut off the header just written.
    file.resize(headersAt, '\0');
    std::uint64_t contentAt = headersAt + entrySize * segments.size();
    for (const auto& segment : segments) {
      const std::uint64_t size = segment.content.size();
      Put(file, segment.type, 4);
      // The two classes order the fields differently: flags follow the type in 64-bit headers, but
      // stand just before the alignment in 32-bit ones.
      if (wide_) {
        Put(file, 4, 4);  // flags
        for (std::uint64_t value : {contentAt, contentAt, contentAt, size, size, segment.align}) {
          Put(file, value, 8);
        }
      } else {
        for (std::uint64_t value :
             {contentAt, contentAt, contentAt, size, size, std::uint64_t{4}, segment.align}) {
          Put(file, value, 4);
        }
      }
      contentAt += size;
    }
    // Same order as the headers, since contentAt was advanced by each size in turn.
    for (const auto& segment : segments) file += segment.content;
    return file;
  }

 private:
  bool wide_, bigEndian_;
};

std::optional<ElfFacts> Facts(const std::string& file) {
  return readElfFacts([&](std::uint64_t offset, std::size_t size, std::string& out) {
    // Reading past the end succeeds with no bytes, as with a real file; the check also keeps
    // substr from throwing.
    out = offset < file.size() ? file.substr(offset, size) : std::string();
    return true;
  });
}

const std::string kId("\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc", 10);
constexpr std::string_view kIdHex = "0123456789abcdeffedc";
// Ends in a zero byte as in real files; the 32-bit case leaves it out, and both must yield the
// bare path.
const std::string kLoader = std::string("/lib64/ld-linux-x86-64.so.2") + '\0';

struct Case {
  const char* what;
  std::optional<ElfFacts> (*file)();
  bool elf;
  std::string_view buildId;
  std::string_view interpreter;
};

TEST(ElfFactsTest, BuildIdAndLoaderOfEachKindOfFile) {
  const Case cases[] = {
      {"64-bit with build-id and loader",
       [] {
         const ElfWriter w(true, false);
         return Facts(w.File({{kInterp, kLoader}, {kNote, w.Note("GNU", 3, kId)}}));
       },
       true, kIdHex, "/lib64/ld-linux-x86-64.so.2"},
      {"32-bit",
       [] {
         const ElfWriter w(false, false);
         return Facts(w.File({{kNote, w.Note("GNU", 3, kId)}, {kInterp, "/lib/ld-linux.so.2"}}));
       },
       true, kIdHex, "/lib/ld-linux.so.2"},
      {"big-endian",
       [] {
         const ElfWriter w(true, true);
         return Facts(w.File({{kNote, w.Note("GNU", 3, kId)}}));
       },
       true, kIdHex, ""},
      {"build-id after another note, in a segment aligned to 8",
       [] {
         const ElfWriter w(true, false);
         // The first note takes 12 + 4 + 16 = 32 bytes, so the second starts on a multiple of 8 as
         // well as of 4.
         return Facts(
             w.File({{kNote, w.Note("GNU", 1, std::string(16, '\0')) + w.Note("GNU", 3, kId), 8}}));
       },
       true, kIdHex, ""},
      {"no build-id: another owner's note of the same type and no note at all",
       [] {
         const ElfWriter w(true, false);
         // Type 3 means a build-id only under the owner "GNU", so the result is an ELF file with
         // empty facts.
         return Facts(w.File({{kLoad, "code"}, {kNote, w.Note("Go", 3, kId)}}));
       },
       true, "", ""},
      {"program headers past the first block",
       [] {
         const ElfWriter w(true, false);
         return Facts(w.File({{kNote, w.Note("GNU", 3, kId)}}, 9000));
       },
       true, kIdHex, ""},
      {"a note claiming more than its segment holds",
       [] {
         const ElfWriter w(true, false);
         std::string note = w.Note("GNU", 3, kId);
         // Lowest byte of the little-endian description size: it now claims 127 bytes where 12
         // remain. The file still counts as ELF, only without a build-id.
         note[4] = '\x7f';
         return Facts(w.File({{kNote, note}}));
       },
       true, "", ""},
      {"a script", [] { return Facts("#!/bin/sh\nexec sleep 60\n"); }, false, "", ""},
      {"a header cut short", [] { return Facts(ElfWriter(true, false).File({}).substr(0, 40)); },
       false, "", ""},
      {"program headers past the end of the file",
       [] {
         std::string file = ElfWriter(true, false).File({{kNote, "x"}});
         // Keeps the 64-byte file header but just 6 of the 56 bytes of the program header.
         return Facts(file.substr(0, 70));
       },
       false, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto facts = c.file();
    ASSERT_EQ(facts.has_value(), c.elf);
    if (!facts) continue;
    EXPECT_EQ(facts->buildId, c.buildId);
    EXPECT_EQ(facts->interpreter, c.interpreter);
  }
}

TEST(ElfFactsTest, AFailedReadIsNoElfFile) {
  // Unlike a short read, which returns true with fewer bytes.
  EXPECT_FALSE(readElfFacts([](std::uint64_t, std::size_t, std::string&) { return false; }));
}

TEST(BlockedIdentitiesTest, OnlySizesOfRecordedHashesAreHashed) {
  BlockedIdentities identities;
  identities.programs = {{"build-id:00ff", "a.exe"}, {"sha256:1234:abcd", "b.exe"}};
  identities.loaders = {"sha256:99:ef"};
  EXPECT_TRUE(identities.HashesSize(1234));
  EXPECT_TRUE(identities.HashesSize(99));
  // 123 and 12345 share leading digits with 1234, so the size must match as a whole number.
  EXPECT_FALSE(identities.HashesSize(123));
  EXPECT_FALSE(identities.HashesSize(12345));
}

}  // namespace
}  // namespace hushgate::software
