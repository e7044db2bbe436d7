/*
 * Exercises INI settings through the Windows profile functions, the helpers that return C++
 * values, and a parsed ProfileFile. The fixture supplies a temporary folder; a test puts exact
 * bytes there, calls the code on that path, then compares the answer or the raw bytes left behind.
 * The read tests cover trimming, quotes, truncation, lists and numbers, and the write tests cover
 * what must survive around an edit. Others use targets that give no settings: folders, FIFOs,
 * locked files and files above the size bound.
 */
#include "tq/win32/profile.h"
#include "tq/win32/regular_file.h"
#include "tq/fifo.h"
#include "tq/temp_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>

namespace {

using namespace tq::win32;
namespace fs = std::filesystem;

class profile : public ::testing::Test {
 protected:
  // Binary mode keeps "\r\n" and "\n" exactly as the test spells them. The stream is a temporary
  // that closes at the end of its statement, so the content is in the file before the path is
  // returned. A second call with the same name overwrites the file.
  std::string file(const std::string& name, const std::string& content) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Returns the raw bytes, line ends included, so a writer test can compare the whole file. A file
  // that cannot be opened gives an empty string.
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  // Suits single values only: the returned count must equal the length up to the first NUL, which
  // a list of names with NULs between them would not satisfy. Values must also fit in 255
  // characters plus the terminator.
  static std::string get(const char* section, const char* key, const char* def, const std::string& path) {
    char buffer[256];
    const auto n = GetPrivateProfileStringA(section, key, def, buffer, sizeof buffer, path.c_str());
    EXPECT_EQ(n, std::string(buffer).size());
    return buffer;
  }

  tq::testing::temp_folder folder_{"tq_win32_profile"};
  // Initialised from folder_, so it must stay declared after it: members are built in the order of
  // declaration.
  const fs::path dir_ = folder_.path();
};

// One text holds the awkward cases together: a key before any section, a repeated key, a repeated
// section in other case, CRLF and LF line ends, and a last line without an end. Several tests
// share it, so a changed line also changes the expected key and section lists.
const char* const kSample =
    "; leading comment\r\n"
    "orphan=before any section\r\n"
    "[Camera]\r\n"
    "  Name  =  tq720  \r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Single='x'\r\n"
    "Mixed=\"x'\r\n"
    "Empty=\r\n"
    "; Hidden=1\r\n"
    "NoEquals\r\n"
    "name=second wins never\r\n"
    "Count = 0x1F rest\r\n"
    "\r\n"
    "[ Other ]\n"
    "neg=-5\n"
    "[camera]\n"
    "extra=from duplicate section\n"
    "last=no final line end";

TEST_F(profile, reads_values_with_windows_semantics) {
  const std::string p = file("a.ini", kSample);
  const struct {
    const char* section;
    const char* key;
    const char* expected;
  } cases[] = {
      {"Camera", "Name", "tq720"},         // blanks trimmed
      {"CAMERA", "name", "tq720"},         // case-insensitive; first key wins
      {" camera ", " NAME ", "tq720"},     // names asked for are trimmed
      {"Camera", "Quoted", "  spaced  "},  // matching quotes removed, inside kept
      {"Camera", "Single", "x"},
      {"Camera", "Mixed", "\"x'"},  // unmatched quotes stay
      {"Camera", "Empty", ""},
      {"Camera", "; Hidden", "def"},  // comments are not keys
      {"Camera", "NoEquals", "def"},  // nor lines without '='
      {"Camera", "orphan", "def"},    // keys before any section are ignored
      {"Camera", "extra", "def"},     // only the first section of a name counts
      {"Other", "neg", "-5"},         // LF lines, trimmed section name
  };
  // The buffer function and the string helper must give the same answer for each case.
  for (const auto& c : cases) {
    EXPECT_EQ(get(c.section, c.key, "def", p), c.expected) << c.section << "/" << c.key;
    EXPECT_EQ(profile_string(c.section, c.key, "def", p), c.expected) << c.section << "/" << c.key;
  }
}

TEST_F(profile, defaults_for_missing_file_key_and_null_default) {
  const std::string p = file("a.ini", "[s]\nk=v\n");
  EXPECT_EQ(get("s", "missing", "dflt", p), "dflt");
  EXPECT_EQ(get("s", "missing", "dflt  \t", p), "dflt");  // trailing blanks of the default trimmed
  EXPECT_EQ(get("s", "missing", "  dflt", p), "  dflt");  // leading ones kept
  // A null default acts as an empty one.
  EXPECT_EQ(get("s", "missing", nullptr, p), "");
  EXPECT_EQ(get("nosection", "k", "d", p), "d");
  EXPECT_EQ(get("s", "k", "d", path("missing.ini")), "d");
  EXPECT_EQ(get("s", "k", "d", dir_.string()), "d");  // a folder as path
  EXPECT_EQ(get("s", "k", "d", dir_.string() + "\\missing\\x.ini"), "d");
  EXPECT_EQ(profile_string("s", "k", "d", path("missing.ini")), "d");
  EXPECT_TRUE(profile_sections(dir_.string()).empty());
  // Backslashes of a path text reach the file system as '/'.
  EXPECT_EQ(get("s", "k", "d", dir_.string() + "\\a.ini"), "v");
  // A null buffer or size 0 is answered with 0 and nothing written.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", nullptr, 0, p.c_str()), 0u);
  // Serves as a one-character buffer whose content shows whether a call with size 0 wrote
  // anything.
  char untouched = 'x';
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "d", &untouched, 0, p.c_str()), 0u);
  EXPECT_EQ(untouched, 'x');
}

TEST_F(profile, truncates_like_windows) {
  const std::string p = file("a.ini", "[s]\nk=abcdef\n[Second]\nkey2=1\n");
  char buffer[8];
  std::fill(std::begin(buffer), std::end(buffer), '#');
  // The size includes the terminator while the result does not: size 4 holds "abc" and a NUL and
  // returns 3. Size 1 leaves room for the NUL alone and returns 0.
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 4, p.c_str()), 3u);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 1, p.c_str()), 0u);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(GetPrivateProfileStringA("s", "k", "", buffer, 7, p.c_str()), 6u);  // exactly fits
  EXPECT_STREQ(buffer, "abcdef");
  // A default is cut by the same rule as a stored value: size 5 keeps "long" and returns 4.
  EXPECT_EQ(GetPrivateProfileStringA("s", "missing", "long default", buffer, 5, p.c_str()), 4u);
  EXPECT_STREQ(buffer, "long");

  // Section list "s\0Second\0\0" needs 11 characters.
  char list[16];
  // Null section and key ask for the section names. The result counts each name with its own NUL,
  // 2 for "s" and 7 for "Second", but not the NUL that closes the list at index 9.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, p.c_str()), 9u);
  // The explicit lengths matter, because a plain C string comparison would stop at the NUL after
  // "s".
  EXPECT_EQ(std::string(list, 10), std::string("s\0Second\0", 10));
  EXPECT_EQ(list[9], '\0');
  std::fill(std::begin(list), std::end(list), '#');
  // A list that is cut must still end in two NULs, so size 6 keeps the four characters "s", NUL,
  // "S", "e" and returns 4.
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, 6, p.c_str()), 4u);  // size-2
  EXPECT_EQ(std::string(list, 6), std::string("s\0Se\0\0", 6));
  // A section with a null key asks for its key names. Size 4 leaves two characters of "key2"
  // before the two closing NULs.
  EXPECT_EQ(GetPrivateProfileStringA("Second", nullptr, nullptr, list, 4, p.c_str()), 2u);
  EXPECT_EQ(std::string(list, 4), std::string("ke\0\0", 4));
}

TEST_F(profile, enumerates_sections_and_keys) {
  const std::string p = file("a.ini", kSample);
  EXPECT_EQ(profile_sections(p), (std::vector<std::string>{"Camera", "Other"}));
  // Keys come in file order with the spelling of the file. The second "name", the comment, the
  // line without '=' and the "extra" key of the repeated section are all absent.
  EXPECT_EQ(profile_keys("camera", p),
            (std::vector<std::string>{"Name", "Quoted", "Single", "Mixed", "Empty", "Count"}));
  EXPECT_EQ(profile_keys("Other", p), (std::vector<std::string>{"neg"}));
  EXPECT_TRUE(profile_keys("nothing", p).empty());

  char list[128];
  const auto n = GetPrivateProfileStringA("Other", nullptr, "d", list, sizeof list, p.c_str());
  // Three letters and the NUL of the name are counted; the NUL that closes the list is not.
  EXPECT_EQ(n, 4u);
  EXPECT_EQ(std::string(list, 5), std::string("neg\0\0", 5));
  // A section without keys answers with the default.
  EXPECT_EQ(GetPrivateProfileStringA("nothing", nullptr, "d", list, sizeof list, p.c_str()), 1u);
  EXPECT_STREQ(list, "d");
  EXPECT_EQ(GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, path("none.ini").c_str()), 0u);
  EXPECT_EQ(list[0], '\0');
}

TEST_F(profile, reads_integers_like_windows) {
  const std::string p = file("a.ini",
                             "[n]\ndec= 42 \nneg=-5\nhex=0x1F rest\nupper=0XfF\nplus=+3\njunk=abc\nempty=\n"
                             "big=4294967297\nquoted=\"12\"\nsuffix=12abc\n");
  // Results are unsigned 32-bit values, so -5 reads as 0xFFFFFFFB, and 4294967297, which is 2^32 +
  // 1, wraps to 1. Digits are read up to the first character that does not fit, so "12abc" gives
  // 12. Text without a number gives 0, while an empty value gives the default 77, just as a
  // missing key does.
  const struct {
    const char* key;
    std::uint32_t value;
  } cases[] = {{"dec", 42},   {"neg", 0xFFFFFFFBu}, {"hex", 31}, {"upper", 255}, {"plus", 3},   {"junk", 0},
               {"empty", 77}, {"missing", 77},      {"big", 1},  {"quoted", 12}, {"suffix", 12}};
  for (const auto& c : cases) {
    EXPECT_EQ(GetPrivateProfileIntA("n", c.key, 77, p.c_str()), c.value) << c.key;
  }
  // The helper returns the signed value, where the function above gives 0xFFFFFFFB for the same
  // key.
  EXPECT_EQ(profile_int("N", "NEG", 0, p), -5);
  EXPECT_EQ(profile_int("n", "x", -9, path("missing.ini")), -9);
}

TEST_F(profile, writer_replaces_in_place_and_keeps_the_rest) {
  const std::string original =
      "; settings\r\n[Camera]\r\nName = old ; kept?\r\n; note\r\nother=1\r\n\r\n[Next]\r\nx=2\r\n";
  const std::string p = file("w.ini", original);
  // Only the value part of the line changes: the spelling "Name" and the blanks around '=' stay,
  // although the call asks for "NAME". The text "; kept?" goes too, because a semicolon after a
  // value belongs to the value.
  ASSERT_TRUE(WritePrivateProfileStringA("camera", "NAME", "new", p.c_str()));
  EXPECT_EQ(read(p), "; settings\r\n[Camera]\r\nName = new\r\n; note\r\nother=1\r\n\r\n[Next]\r\nx=2\r\n");
  // A new key goes after the last filled line of its section, before the blank line that separates
  // it from [Next].
  ASSERT_TRUE(WritePrivateProfileStringA("Camera", "added", "3", p.c_str()));
  EXPECT_EQ(read(p), "; settings\r\n[Camera]\r\nName = new\r\n; note\r\nother=1\r\nadded=3\r\n\r\n[Next]\r\nx=2\r\n");
  ASSERT_TRUE(WritePrivateProfileStringA("Camera", "other", nullptr, p.c_str()));  // delete key
  // A new section is put at the end with a blank line before it.
  ASSERT_TRUE(WritePrivateProfileStringA("Third", "k", "v", p.c_str()));           // new section
  EXPECT_EQ(read(p),
            "; settings\r\n[Camera]\r\nName = new\r\n; note\r\nadded=3\r\n\r\n[Next]\r\nx=2\r\n\r\n[Third]\r\nk=v\r\n");
  // Deleting a section takes its header, its keys and the blank line after them, so that one blank
  // line is left between the neighbours.
  ASSERT_TRUE(WritePrivateProfileStringA("next", nullptr, nullptr, p.c_str()));  // delete section
  EXPECT_EQ(read(p), "; settings\r\n[Camera]\r\nName = new\r\n; note\r\nadded=3\r\n\r\n[Third]\r\nk=v\r\n");
  EXPECT_EQ(profile_string("Camera", "Name", "", p), "new");
  // Nothing else is left in the folder (the temp file was renamed).
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(profile, writer_keeps_lf_files_and_creates_crlf_files) {
  const std::string lf = file("lf.ini", "[s]\na=1");  // no final line end
  // The unfinished last line must get its line end first, or the new key would run into "a=1".
  // Both added line ends follow the LF style of the file.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "b", "2", lf.c_str()));
  EXPECT_EQ(read(lf), "[s]\na=1\nb=2\n");
  const std::string fresh = path("new.ini");
  // A file made by the writer uses CRLF. The blanks of the value are stored as given and are
  // trimmed only on reading.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "  v  ", fresh.c_str()));
  EXPECT_EQ(read(fresh), "[S]\r\nk=  v  \r\n");
  EXPECT_EQ(profile_string("s", "K", "", fresh), "v");
  // A line end in a name or value cannot inject a section or key.
  ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "x\r\ninjected=1", fresh.c_str()));
  EXPECT_EQ(profile_string("s", "injected", "no", fresh), "no");
  EXPECT_EQ(profile_string("s", "k", "", fresh), "x");
  // Section and key are cut in the same way, to "T]" and "a". The header then reads "[T]]".
  ASSERT_TRUE(WritePrivateProfileStringA("T]\n[U", "a\nb=1", "2", fresh.c_str()));
  EXPECT_EQ(profile_sections(fresh), (std::vector<std::string>{"S", "T]"}));  // the last ']' closes a header
  EXPECT_EQ(profile_keys("T]", fresh), (std::vector<std::string>{"a"}));
}

TEST_F(profile, writer_round_trips_and_refuses_bad_targets) {
  const std::string p = path("rt.ini");
  const struct {
    const char* section;
    const char* key;
    // The third and fourth writes name existing sections in other case: "a"/"ONE" must replace the
    // value of "one", and "b" must add to [B] instead of starting another section.
    const char* value;
  } writes[] = {{"A", "one", "1"}, {"B", "two", "\"quoted\""}, {"a", "ONE", "uno"}, {"b", "three", "3"}};
  for (const auto& w : writes) ASSERT_TRUE(WritePrivateProfileStringA(w.section, w.key, w.value, p.c_str()));
  EXPECT_EQ(profile_string("a", "one", "", p), "uno");
  // The quotes are written to the file, and reading removes the matching pair.
  EXPECT_EQ(profile_string("b", "two", "", p), "quoted");
  EXPECT_EQ(profile_sections(p), (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(profile_keys("B", p), (std::vector<std::string>{"two", "three"}));
  // Deleting what is not there changes nothing and creates no file.
  EXPECT_TRUE(WritePrivateProfileStringA("A", "zzz", nullptr, path("absent.ini").c_str()));
  EXPECT_FALSE(fs::exists(path("absent.ini")));
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", dir_.string().c_str()));  // a folder
  EXPECT_FALSE(WritePrivateProfileStringA("A", "k", "v", path("no/such/dir.ini").c_str()));
  EXPECT_FALSE(WritePrivateProfileStringA(nullptr, "k", "v", p.c_str()));
}

TEST_F(profile, writer_never_replaces_an_unreadable_file_and_follows_links) {
  const std::string p = file("locked.ini", "[s]\nkeep=1\n");
  fs::permissions(p, fs::perms::none);
  if (::access(p.c_str(), R_OK) != 0) {  // root reads anything: then there is nothing to test
    EXPECT_EQ(profile_string("s", "keep", "d", p), "d");
    EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", p.c_str()));
  }
  // Access has to come back before the test can read the file and compare its bytes.
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(read(p), "[s]\nkeep=1\n");

  const std::string link = path("link.ini");
  fs::create_symlink(p, link);
  // Writing through a link must change the file it names. Replacing the name itself would leave a
  // regular file at the link and the old text in the target.
  ASSERT_TRUE(WritePrivateProfileStringA("s", "k", "v", link.c_str()));
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(read(p), "[s]\nkeep=1\nk=v\n");
}

// A plain open of a FIFO for reading waits until a writer appears, so code that opens first and
// looks at the file type later would hang here. The trace adds the name of the tried function to a
// failure message.
void expect_no_block_on_fifo(const std::string& fifo, const char* what, const std::function<void()>& call) {
  SCOPED_TRACE(what);
  tq::testing::call_past_fifo(fifo, call, std::chrono::seconds(10));
}

TEST_F(profile, fifo_answers_at_once_as_a_missing_file) {
  const std::string fifo = path("pipe.ini");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  expect_no_block_on_fifo(fifo, "GetPrivateProfileStringA", [&] { EXPECT_EQ(get("s", "k", "d", fifo), "d"); });
  expect_no_block_on_fifo(fifo, "GetPrivateProfileIntA",
                          [&] { EXPECT_EQ(GetPrivateProfileIntA("s", "k", 7, fifo.c_str()), 7u); });
  expect_no_block_on_fifo(fifo, "ProfileFile", [&] {
    const ProfileFile parsed(fifo);
    EXPECT_FALSE(parsed.readable());
    EXPECT_TRUE(parsed.sections().empty());
  });
  // The writer never replaces what is not a regular file.
  expect_no_block_on_fifo(fifo, "WritePrivateProfileStringA",
                          [&] { EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", fifo.c_str())); });
  // A writer that renamed a new file over the name would have turned the FIFO into a regular file.
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(profile, binary_junk_and_huge_lines_give_defaults) {
  static const char tail[] = "\0\xFF[\r\r\n=\n[]\n]=[\n\0";
  std::string junk(1 << 19, 'x');  // half the bound of settings files
  // The length is passed because the tail contains NULs that a C string append would stop at. The
  // subtraction drops just the terminator the compiler adds to the literal.
  junk.append(tail, sizeof tail - 1);
  const std::string p = file("junk.ini", junk);
  EXPECT_EQ(profile_string("s", "k", "d", p), "d");
  EXPECT_EQ(profile_keys("", p), (std::vector<std::string>{"]"}));  // section "[]", key "]"
  char list[4];
  GetPrivateProfileStringA(nullptr, nullptr, nullptr, list, sizeof list, p.c_str());
  EXPECT_EQ(list[0], '\0');
}

// Past 4 GiB: refused from its size, unread, as an unreadable file: the
// defaults, and the writer keeps the file as it is.
TEST_F(profile, file_above_the_bound_is_refused_unread) {
  const std::string huge = folder_.sparse("huge.ini", tq::testing::past_4_gib).string();
  // The bound is inclusive: a file of exactly this many bytes is still read, as the checks below
  // expect.
  const std::string at_bound = folder_.sparse("at_bound.ini", max_settings_file_bytes).string();
  EXPECT_EQ(get("s", "k", "d", huge), "d");
  EXPECT_EQ(GetPrivateProfileIntA("s", "k", 7, huge.c_str()), 7u);
  EXPECT_FALSE(ProfileFile(huge).readable());
  EXPECT_TRUE(ProfileFile(at_bound).readable());
  EXPECT_FALSE(WritePrivateProfileStringA("s", "k", "v", huge.c_str()));
  EXPECT_EQ(fs::file_size(huge), tq::testing::past_4_gib);

  std::string bytes;
  // Here the reason for the refusal is visible, whereas ProfileFile reports a file above the bound
  // merely as not readable.
  EXPECT_EQ(read_regular_file(huge, bytes, max_settings_file_bytes), file_read::too_large);
  EXPECT_EQ(read_regular_file(at_bound, bytes, max_settings_file_bytes), file_read::ok);
  EXPECT_EQ(bytes.size(), max_settings_file_bytes);
}

TEST_F(profile, parsed_file_answers_like_the_functions_and_reads_once) {
  const std::string p = file("a.ini", kSample);
  // Parses the file once, so that several lookups share one read; the profile functions take the
  // path again on each call.
  const ProfileFile parsed(p);
  EXPECT_TRUE(parsed.readable());
  EXPECT_EQ(parsed.sections(), profile_sections(p));
  EXPECT_EQ(parsed.keys("CAMERA"), profile_keys("camera", p));
  for (const char* key : {"name", "Quoted", "Single", "Mixed", "Empty", "Count", "missing"}) {
    // The blanks after the default show that both ways trim it alike.
    EXPECT_EQ(parsed.string("camera", key, "dflt  "), get("camera", key, "dflt  ", p)) << key;
    // The parsed file returns a signed integer and the function an unsigned one, so the cast
    // compares the same 32 bits.
    EXPECT_EQ(static_cast<std::uint32_t>(parsed.integer("camera", key, 7)),
              GetPrivateProfileIntA("camera", key, 7, p.c_str()))
        << key;
  }
  // An empty optional tells a missing key apart from a key with an empty value, with no default
  // needed.
  EXPECT_FALSE(parsed.value("camera", "Hidden").has_value());

  // Later changes to the file are not seen: it was read once.
  file("a.ini", "[Camera]\nName=changed\n");
  EXPECT_EQ(parsed.string("camera", "name", ""), "tq720");

  for (const std::string& unreadable : {path("none.ini"), dir_.string()}) {
    const ProfileFile nothing(unreadable);
    EXPECT_FALSE(nothing.readable()) << unreadable;
    EXPECT_EQ(nothing.string("camera", "name", "d"), "d");
    EXPECT_TRUE(nothing.sections().empty());
  }
}

}  // namespace
