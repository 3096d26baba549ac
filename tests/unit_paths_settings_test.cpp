// The settings readers, the info file and the climb prefix, on real files in a temporary directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "support/file_bytes.h"
#include "support/temp_dir.h"
#include "zel/paths.h"

#ifndef _WIN32
#include "platform/posix/fault_table.h"
#endif

namespace zel {
namespace {

using test::ScopedWorkingDirectory;
using test::TempDir;
using test::write_bytes;

#ifdef _WIN32
constexpr bool platform_is_windows = true;
#else
constexpr bool platform_is_windows = false;
#endif
constexpr const char* names_encoding = platform_is_windows ? "code page 1252" : "UTF-8";  // under the tests
constexpr std::size_t detail_max_utf16 = 1024 * 1024;  // the most bytes of UTF-16 settings read

struct ReaderCase {
  const char* name;
  std::optional<std::string> settings;  // nullopt: no settings file
  std::string (*reader)();
  std::string expected;
};

class SettingsReaders : public ::testing::Test {
 protected:
  TempDir dir;
  ScopedWorkingDirectory cwd{dir.path()};
};

TEST_F(SettingsReaders, FindTheFirstKeyLineOrTheDefault) {
  // The longest value a line may carry, placed so that it spans the reader's blocks.
  const std::string long_value(max_settings_line - 4, 'v');
  const ReaderCase cases[] = {
      {"no file: zel root", std::nullopt, get_zel_root, "/zel/"},
      {"no file: data root", std::nullopt, get_data_root, "/zeldata/"},
      {"no file: qrd", std::nullopt, get_qrd_dir, "./"},
      {"no file: main", std::nullopt, get_main_dir, "/mpx/mp001/cgi-bin/"},
      {"no file: loom", std::nullopt, get_loom_dir, "/cgi-bin/"},
      {"no file: style page", std::nullopt, get_style_manager_page, "/StyleManger.htm"},
      {"no file: pattern page", std::nullopt, get_pattern_manager_page, "/PatternManager.htm"},
      {"each key", "ZEL=/a/\nZELDATA=/d/\nQRDDIR=q/\nMAINDIR=/m/\nLOOMDIR=/l/\n", get_main_dir, "/m/"},
      {"qrd", "QRDDIR=q/\r\n", get_qrd_dir, "q/"},
      {"loom", "LOOMDIR=/l/", get_loom_dir, "/l/"},
      {"CR LF removed", "ZEL=/a/\r\n", get_zel_root, "/a/"},
      {"LF removed", "ZEL=/a/\nZELDATA=/x/", get_zel_root, "/a/"},
      {"a lone CR stays", "ZEL=/a\r/\n", get_zel_root, "/a\r/"},
      {"a CR at the end of the file stays", "ZEL=/a/\r", get_zel_root, "/a/\r"},
      {"two CRs: one belongs to the value", "ZEL=/a/\r\r\n", get_zel_root, "/a/\r"},
      {"empty value", "ZEL=\n", get_zel_root, ""},
      {"blanks and quotes belong to the value", "ZEL= \"/a/\"=x\n", get_zel_root, " \"/a/\"=x"},
      {"a blank in front is no key line", " ZEL=/a/\n", get_zel_root, "/zel/"},
      {"keys are case-sensitive", "zel=/a/\n", get_zel_root, "/zel/"},
      {"ZELDATA= is not ZEL=", "ZELDATA=/d/\nZEL=/z/\n", get_zel_root, "/z/"},
      {"ZEL= is not ZELDATA=", "ZEL=/z/\n", get_data_root, "/zeldata/"},
      {"first occurrence wins", "ZEL=/first/\nZEL=/second/\n", get_zel_root, "/first/"},
      {"missing key gives the default", "OTHER=1\n\n", get_data_root, "/zeldata/"},
      {"menu dir with page", "MENUDIR=/menu/\n", get_style_manager_page, "/menu/StyleManger.htm"},
      {"menu dir, pattern page", "MENUDIR=/menu/\n", get_pattern_manager_page, "/menu/PatternManager.htm"},
      {"empty menu dir", "MENUDIR=\n", get_style_manager_page, "StyleManger.htm"},
      {"empty menu dir, pattern page", "MENUDIR=\n", get_pattern_manager_page, "PatternManager.htm"},
      {"menu dir without final slash", "MENUDIR=/menu\n", get_style_manager_page, "/menuStyleManger.htm"},
      {"long value read whole", "LOOMDIR=/l/\nZEL=" + long_value + "\r\n", get_zel_root, long_value},
      {"a longer line is no key line", "ZEL=" + long_value + "v\r\nZEL=/b/\n", get_zel_root, "/b/"},
      {"an unended longer line is none either", "ZEL=" + long_value + "v", get_zel_root, "/zel/"},
      {"a long line's tail is no key line", std::string(300, 'x') + "ZEL=/tail/\n", get_zel_root, "/zel/"},
      {"key after a long line", std::string(5000, 'x') + "\nZEL=/b/\n", get_zel_root, "/b/"},
      // An editor's UTF-8 byte-order mark before the first line is no part of it.
      {"a byte-order mark before the first key", "\xEF\xBB\xBFZEL=/a/b/\r\n", get_zel_root, "/a/b/"},
      {"a byte-order mark, then another key", "\xEF\xBB\xBFZELDATA=/d/\nZEL=/z/\n", get_data_root, "/d/"},
      {"a byte-order mark alone", "\xEF\xBB\xBF", get_zel_root, "/zel/"},
      {"only the file's first mark is skipped", "ZEL=/a/\n\xEF\xBB\xBFZELDATA=/d/\n", get_data_root, "/zeldata/"},
      {"a mark inside the value stays", "ZEL=\xEF\xBB\xBF/a/\n", get_zel_root, "\xEF\xBB\xBF/a/"},
  };
  for (const ReaderCase& c : cases) {
    std::filesystem::remove_all(dir.path() / "ZEL_PATH.inf");
    if (c.settings) write_bytes(dir.path() / "ZEL_PATH.inf", *c.settings);
    EXPECT_EQ(c.reader(), c.expected) << c.name;
  }
}

TEST_F(SettingsReaders, ReadTheFileAfreshAtEveryCall) {
  write_bytes("ZEL_PATH.inf", "ZEL=/one/\n");
  EXPECT_EQ(get_zel_root(), "/one/");
  write_bytes("ZEL_PATH.inf", "ZEL=/two/\n");
  EXPECT_EQ(get_zel_root(), "/two/");
}

// None of these may block or be read without end. Each stands where the file would, so it is no
// missing file: the readers give their defaults and the fault says why they are not the file's.
TEST_F(SettingsReaders, ASettingsOrInfoFileThatIsNoRegularFileIsAFault) {
  const std::function<void(const char*)> makers[] = {
      [](const char* name) { std::filesystem::create_directory(name); },
#ifndef _WIN32  // FIFOs, and devices to link to
      [](const char* name) { ASSERT_EQ(::mkfifo(name, 0644), 0); },
      [](const char* name) { std::filesystem::create_symlink("/dev/zero", name); },
#endif
  };
  for (const auto& make : makers) {
    for (const char* name : {"ZEL_PATH.inf", "peluinfo.txt"}) {
      std::filesystem::remove_all(name);
      make(name);
    }
    EXPECT_EQ(get_zel_root(), "/zel/");
    EXPECT_EQ(get_pattern_manager_page(), "/PatternManager.htm");
    EXPECT_EQ(find_setting("ZEL="), std::nullopt);
    EXPECT_EQ(get_pelu_dir(), "/pelu/");
    EXPECT_EQ(settings_file_fault(), "is not a regular file");
    EXPECT_EQ(info_file_fault(), "is not a regular file");
    EXPECT_EQ(build_data_dirs(), "is not a regular file");
  }
}

#ifndef _WIN32
// A file that cannot be opened (root reads whatever the permissions say, so the seam's open is
// made to fail; system_faults_test meets a real one as another user): the fault names the reason,
// for a file read as it stands and for one read as UTF-16.
TEST_F(SettingsReaders, ASettingsFileThatCannotBeOpenedOrReadIsAFault) {
  struct Restore {
    ~Restore() { platform::system_calls() = platform::real_system_calls(); }
  } restore;
  write_bytes("ZEL_PATH.inf", "ZEL=/a/\n");
  platform::system_calls().openat = [](int, const char*, int, mode_t) {
    errno = EACCES;
    return -1;
  };
  EXPECT_EQ(settings_file_fault(), "cannot be read: Permission denied");
  EXPECT_EQ(build_data_dirs(), "cannot be read: Permission denied");
  EXPECT_EQ(get_zel_root(), "/zel/");
  // A UTF-16 file is read twice: its mark, then the whole; the second open failing is a fault too.
  write_bytes("ZEL_PATH.inf", std::string("\xFF\xFEZ\0", 4));
  static int opens;
  opens = 0;
  platform::system_calls().openat = [](int at, const char* path, int flags, mode_t mode) {
    if (++opens == 2) {
      errno = EIO;
      return -1;
    }
    return platform::real_system_calls().openat(at, path, flags, mode);
  };
  EXPECT_EQ(settings_file_fault(), "cannot be read: Input/output error");
  // Nothing at the path is the one case of no settings.
  platform::system_calls() = platform::real_system_calls();
  std::filesystem::remove("ZEL_PATH.inf");
  EXPECT_EQ(settings_file_fault(), "");
}
#endif

TEST_F(SettingsReaders, FindSettingTellsAFoundKeyFromADefault) {
  EXPECT_EQ(find_setting("ZEL="), std::nullopt);
  write_bytes("ZEL_PATH.inf", "ZEL=/zel/\r\nZELDATA=\n");
  EXPECT_EQ(find_setting("ZEL="), "/zel/");
  EXPECT_EQ(find_setting("QRDDIR="), std::nullopt);
}

// UTF-16 code units as a file holds them after the mark of their byte order.
std::string utf16(std::u16string_view text, bool big_endian) {
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  for (const char16_t unit : text) {
    const char high = static_cast<char>(unit >> 8);
    const char low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

TEST_F(SettingsReaders, Utf16WithItsMarkIsReadInTheNamesEncoding) {
  // e acute in the encoding of names: UTF-8 on POSIX, the code page (1252 under the tests) on Windows.
  const std::string e_acute = platform_is_windows ? "\xE9" : "\xC3\xA9";
  for (const bool big_endian : {false, true}) {
    write_bytes("ZEL_PATH.inf", utf16(u"QRDDIR=q/\nZEL=/caf\u00e9/\r\nZELDATA=/d/", big_endian));
    write_bytes("peluinfo.txt", utf16(u"/p\u00e9/\r\n/second/\r\n", big_endian));
    EXPECT_EQ(get_zel_root(), "/caf" + e_acute + "/") << big_endian;
    EXPECT_EQ(get_qrd_dir(), "q/") << big_endian;
    EXPECT_EQ(get_data_root(), "/d/") << big_endian;
    EXPECT_EQ(get_pelu_dir(), "/p" + e_acute + "/") << big_endian;
    EXPECT_EQ(settings_file_fault(), "") << big_endian;
    EXPECT_EQ(info_file_fault(), "") << big_endian;
  }
  // A mark alone is an empty file; a line longer than the bound is no key line, as in any file.
  write_bytes("ZEL_PATH.inf", utf16(u"", false));
  EXPECT_EQ(get_zel_root(), "/zel/");
  write_bytes("ZEL_PATH.inf", utf16(u"ZEL=" + std::u16string(max_settings_line, u'v') + u"\nZEL=/b/\n", false));
  EXPECT_EQ(get_zel_root(), "/b/");
}

TEST_F(SettingsReaders, Utf16ThatIsNoTextIsAFaultNotNoSettings) {
  const std::pair<std::string, std::string> cases[] = {
      {utf16(u"ZEL=/a/\n", false) + "Z", "is UTF-16 that ends in half a character"},
      {utf16(u"ZEL=/a/\xDC00\n", true),
       std::string("is UTF-16 holding U+DC00, which ") + names_encoding + " cannot hold"},
      {utf16(u"ZEL=/a/\n", false) + std::string(detail_max_utf16, 'x'), "is UTF-16 over 1048576 bytes"},
  };
  for (const auto& [bytes, fault] : cases) {
    write_bytes("ZEL_PATH.inf", bytes);
    write_bytes("peluinfo.txt", bytes);
    EXPECT_EQ(settings_file_fault(), fault);
    EXPECT_EQ(info_file_fault(), fault);
    EXPECT_EQ(get_zel_root(), "/zel/") << fault;  // the defaults, and the fault says why
    EXPECT_EQ(build_data_dirs(), fault);
  }
  std::filesystem::remove("ZEL_PATH.inf");
  EXPECT_EQ(settings_file_fault(), "");  // no file: no settings, no fault
}

TEST_F(SettingsReaders, InfoFileFirstLine) {
  const std::pair<std::optional<std::string>, std::string> cases[] = {
      {std::nullopt, "/pelu/"},
      {"", "/pelu/"},
      {"\r\n", ""},
      {"\n/second/\n", ""},
      {"/p/\r\n/second/\n", "/p/"},
      {"/p/", "/p/"},
      {std::string(300, 'p') + "\n", std::string(300, 'p')},
      {std::string(max_settings_line + 1, 'p') + "\n/second/\n", "/pelu/"},
      {"\xEF\xBB\xBF/p/\r\n", "/p/"},
      {"\xEF\xBB\xBF", "/pelu/"},
      {"\xEF\xBB\xBF\r\n", ""},
      {"\xEF\xBB\xBF\xEF\xBB\xBF/p/\n", "\xEF\xBB\xBF/p/"},
  };
  for (const auto& [content, expected] : cases) {
    std::filesystem::remove("peluinfo.txt");
    if (content) write_bytes("peluinfo.txt", *content);
    EXPECT_EQ(get_pelu_dir(), expected) << (content ? *content : "<no file>");
  }
}

TEST(ClimbPrefix, CountsEverySlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/zel/", ".."},    {"/", ""},      {"", ""},      {"zel", ""},
      {"/a/b/", "../.."}, {"/a/b", ".."}, {"/a/", ".."}, {"a//b///", "../../../.."},
  };
  for (const auto& [root, expected] : cases) EXPECT_EQ(climb_prefix(root), expected) << root;
}

TEST_F(SettingsReaders, RelativePathsJoinPrefixAndSetting) {
  EXPECT_EQ(get_relative_qrd_path(), ".../");
  EXPECT_EQ(get_relative_data_path(), "../zeldata/");
  write_bytes("ZEL_PATH.inf", "ZEL=/a/b/\nZELDATA=data/\nQRDDIR=/q/\n");
  EXPECT_EQ(get_relative_qrd_path(), "../../q/");
  EXPECT_EQ(get_relative_data_path(), "../..data/");
}

}  // namespace
}  // namespace zel
